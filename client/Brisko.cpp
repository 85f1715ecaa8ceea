#include "VekApplication.h"
#include "fBrisko.h"

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
