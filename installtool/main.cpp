// The program's entry on this platform: the Qt application, the GUI dispatcher and the user at the
// screen, then WinMain.
#include <memory>

#include <QApplication>

#include <vcl.h>

#include "QtGuiDispatcher.h"
#include "QtUser.h"
#include "qInst_Tools.h"
#include "winsim/machine.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    SetProgramArguments(argc, argv);
    QtGuiDispatcher dispatcher;
    Application->SetDispatcher(&dispatcher);
    // Without a screen, boxes keep the machine's own answers and file dialogs are refused.
    if (QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal") {
        winsim::current_machine().set_user(std::make_shared<QtUser>());
    }
    std::string parameters;
    for (int i = 1; i < argc; ++i) {
        parameters += std::string(i > 1 ? " " : "") + argv[i];
    }
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, parameters.data(), SW_SHOWNORMAL);
    Application->SetDispatcher(nullptr);
    return result;
}
