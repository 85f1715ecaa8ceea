// Ostrel, the chat server: one window that serves the chat from the moment it is shown.
#include "VekApplication.h"
#include "fAbout.h"
#include "fOstrel.h"

#include <memory>

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    // The program's windows belong to main (the about box centres itself on the screen);
    // what lives inside a window belongs to the window.
    auto mainWindow = std::make_unique<TfrmMain>();
    frmMain = mainWindow.get();
    auto aboutBox = std::make_unique<TfrmAbout>();
    frmAbout = aboutBox.get();
    frmMain->show();
    const int result = app.exec();
    frmAbout = nullptr;
    aboutBox.reset();
    frmMain = nullptr;
    return result;
}
