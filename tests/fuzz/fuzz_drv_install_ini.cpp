// Any bytes as drvInstall.ini in the program's folder: the products are loaded, one is selected,
// and every product's install view is built and asked for its INF files, prompts and methods.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <winsim/builder.h>

#include "ApDrvInstall_HwSetting.h"
#include "Ostools.h"
#include "TavikApIni.h"

namespace {

// Every box is answered with its first button; file dialogs are cancelled.
class FirstButtonUser : public winsim::User {
public:
    int message_box(winsim::Machine&, const winsim::MessageBoxCall& call) override
    {
        return winsim::message_box_buttons(call.flags).front();
    }
    winsim::FileDialogAnswer open_file(winsim::Machine&, const winsim::FileDialogCall&) override
    {
        return {winsim::FileDialogAnswer::Kind::cancelled, {}};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = [] {
        auto built = winsim::MachineBuilder("xp32").program("C:\\Tool\\qInst_Tools.exe").make_current();
        built->set_user(std::make_shared<FirstButtonUser>());
        return built;
    }();
    machine->files().write("C:\\Tool\\drvInstall.ini", std::string(reinterpret_cast<const char*>(data), size));
    machine->log().clear();

    TavikApIni products(1);
    std::vector<HwSettingIO*> all(products.GetAll(nullptr));
    products.GetAll(all.data());
    for (HwSettingIO* product : all) {
        products.Select(product->GetName());
        ApDrvInstall_HwSetting view(product);
        for (int osCode : {int(OsWin2000), int(OsWinXP32), int(OsWinXP64), int(OsVista32), int(OsVista64), -1}) {
            for (int i = 0; i < view.GetHardwareIdCount(osCode); ++i) {
                view.GetHardwareIdAt(osCode, i);
            }
            for (int position = -1; view.GetInfFile(osCode, position) != nullptr && position < 8; ++position) {
            }
            view.GetDriverFolder(osCode);
            view.GetCodecSetupName(osCode);
            view.GetInstallMethod(osCode);
        }
        view.GetConnectPrompt();
        view.GetDisconnectPrompt();
        view.GetProductName();
    }
    return 0;
}
