#include "VekApplication.h"
#include "fAbout.h"
#include "fMain.h"

#include <memory>

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    // The program's windows belong to main (the about box centres itself on the screen);
    // what lives inside a window belongs to the window.
    auto mainForm = std::make_unique<TfrmMain>();
    frmMain = mainForm.get();
    auto aboutBox = std::make_unique<TfrmAbout>();
    frmAbout = aboutBox.get();
    mainForm->show();
    const int result = app.exec();
    frmAbout = nullptr;
    aboutBox.reset();
    frmMain = nullptr;
    return result;
}
