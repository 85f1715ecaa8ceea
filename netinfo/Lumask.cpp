#include "VekApplication.h"
#include "fMain.h"

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
