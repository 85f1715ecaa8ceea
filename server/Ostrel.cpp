#include "VekApplication.h"
#include "fOstrel.h"

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
