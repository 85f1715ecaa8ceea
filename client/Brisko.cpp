#include "VekApplication.h"
#include "fAbout.h"
#include "fBrisko.h"
#include "fLoginToServer.h"

#include <memory>

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    auto mainWindow = std::make_unique<Brisko::TfrmMain>();
    Brisko::frmMain = mainWindow.get();
    auto loginDialog = std::make_unique<TfrmLoginToServer>();
    frmLoginToServer = loginDialog.get();
    auto aboutBox = std::make_unique<TfrmAbout>();
    frmAbout = aboutBox.get();
    mainWindow->show();
    const int result = app.exec();
    // The main window goes first, so that closing its connection still finds the others.
    mainWindow.reset();
    Brisko::frmMain = nullptr;
    frmAbout = nullptr;
    frmLoginToServer = nullptr;
    return result;
}
