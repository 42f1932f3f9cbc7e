// The program's entry on this platform: the Qt application, the GUI dispatcher and the user at the
// screen, then WinMain.
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>

#include <vcl.h>

#include "QtGuiDispatcher.h"
#include "QtUser.h"
#include "qInst_Tools.h"
#include "winsim/machine.h"

// Given by the leak sanitizer in the sanitized build only.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

int RunApplication(int argc, char* argv[])
{
    QApplication application(argc, argv);
    SetProgramArguments(argc, argv);
    QtGuiDispatcher dispatcher;
    Application->SetDispatcher(&dispatcher);
    // Without a screen nobody answers: boxes and forms are dismissed and file dialogs refused.
    if (QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal") {
        winsim::current_machine().set_user(std::make_shared<QtUser>());
    } else {
        winsim::current_machine().script().without_screen();
    }
    std::string parameters;
    for (int i = 1; i < argc; ++i) {
        parameters += std::string(i > 1 ? " " : "") + argv[i];
    }
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, parameters.data(), SW_SHOWNORMAL);
    Application->SetDispatcher(nullptr);
    winsim::current_machine().record_program_end(DWORD(result));
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    // The program installs on a machine; without one, a throwaway machine would take the changes.
    const char* machine = std::getenv("WINSIM_MACHINE");
    if (machine == nullptr || *machine == '\0') {
        std::cerr << "qInst_Tools: no machine: set WINSIM_MACHINE to a machine folder (winsim new DIR makes one)\n";
        return 1;
    }
    int result = RunApplication(argc, argv);
    // The run's registry and device changes last only once the machine is saved.
    if (!winsim::save_current_machine()) {
        result = 1;
    }
    // The sanitized build looks for leaks now, when the program's own objects are gone, not at exit,
    // where Qt's D-Bus thread ends in a race with the check.
    if (__lsan_do_leak_check) {
        __lsan_do_leak_check();
    }
    return result;
}
