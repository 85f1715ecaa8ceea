#include "VekApplication.h"
#include "fAbout.h"
#include "fMain.h"

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TfrmMain mainForm;
    frmMain = &mainForm;
    TfrmAbout aboutBox(&mainForm);
    frmAbout = &aboutBox;
    mainForm.show();
    const int result = app.exec();
    frmAbout = nullptr;
    frmMain = nullptr;
    return result;
}
