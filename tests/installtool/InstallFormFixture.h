// A machine with a drvInstall.ini of USB products for the main window's tests, the GUI queue
// handed to the Qt loop, and a helper that answers the completion dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <vcl.h>

#include "DeviceMachine.h"
#include "QtGuiDispatcher.h"
#include "completeMsgForm.h"
#include "installToolMain.h"

struct FormProduct {
    FormProduct(std::string section, int deviceId, WORD productId, int enabled = 1, int selected = 0,
                std::string extra = {})
        : section(std::move(section)), deviceId(deviceId), productId(productId), enabled(enabled),
          selected(selected), extra(std::move(extra))
    {
    }

    std::string section;
    int deviceId;
    WORD productId;     // USB 1E3B:productId
    int enabled;        // bEnableType
    int selected;       // bInstallDrvSelected
    std::string extra;  // further lines "Key=Value\r\n"
    int method = 3;     // the install method of every Windows version
};

inline std::string UsbId(WORD productId)
{
    char text[64];
    std::snprintf(text, sizeof(text), "USB\\VID_1E3B&PID_%04X", unsigned(productId));
    return text;
}

struct WindowsKeys {
    const char* folder;
    const char* method;
    const char* infSlot;   // the slot number follows
    const char* idFilter;  // the slot number follows
};

inline const WindowsKeys VersionKeys[] = {
    {"driverXPPath32", "DrvInstallType_XP32", "InfFileNameXp32_", "VidPidHwNameXp32_"},
    {"driverXPPath64", "DrvInstallType_XP64", "InfFileNameXp64_", "VidPidHwNameXp64_"},
    {"driver2000Path", "DrvInstallType_XP2K", "InfFileName2K_", "VidPidHwName2K_"},
    {"driverPathVista32", "DrvInstallType_Vista32", "InfFileNameVista32_", "VidPidHwNameVista32_"},
    {"driverPathVista64", "DrvInstallType_Vista64", "InfFileNameVista64_", "VidPidHwNameVista64_"},
};

// The INF file name of this slot for every Windows version.
inline std::string InfSlotLines(int slot, const std::string& fileName)
{
    std::string text;
    for (const WindowsKeys& keys : VersionKeys) {
        text += std::string(keys.infSlot) + std::to_string(slot) + "=" + fileName + "\r\n";
    }
    return text;
}

inline std::string ProductIni(const std::vector<FormProduct>& products)
{
    std::string text;
    for (const FormProduct& p : products) {
        const std::string id = std::to_string(p.deviceId);
        text += "[" + p.section + "]\r\nQ_HardwareID=" + id + "\r\nInstallDriver=" + id +
                "\r\nOemProductName=Tavik " + p.section + "\r\nbEnableType=" + std::to_string(p.enabled) +
                "\r\nbInstallDrvSelected=" + std::to_string(p.selected) + "\r\n";
        // The same driver for every Windows version.
        for (const WindowsKeys& keys : VersionKeys) {
            text += std::string(keys.folder) + "=inf\\" + p.section + "\r\n" + keys.method + "=" +
                    std::to_string(p.method) + "\r\n" + keys.infSlot +
                    "0=" + p.section + ".inf\r\n" + keys.idFilter + "0=" + UsbId(p.productId).substr(4) + "\r\n";
        }
        text += "driver98Path=inf\\" + p.section + "\r\n";  // Vista 32-bit's folder
        text += p.extra + "\r\n";
    }
    return text;
}


// Pulls out the USB device 1E3B:productId; false when none is plugged.
inline bool Unplug(winsim::Machine& machine, WORD productId)
{
    auto lock = machine.lock();
    const std::string prefix = UsbId(productId) + "\\";
    for (const winsim::DevNode& node : machine.devices().nodes()) {
        if (node.present && node.device.instance_id.rfind(prefix, 0) == 0) {
            return machine.devices().unplug(machine, node.device.instance_id);
        }
    }
    return false;
}

class InstallFormTest : public DeviceMachineTest {
protected:
    void TearDown() override
    {
        Application->SetDispatcher(nullptr);
        DeviceMachineTest::TearDown();
    }

    // The products' INI and INF files on an XP machine, with the given products' devices plugged;
    // `iniTail` ends drvInstall.ini; the tool runs with these parameters.
    winsim::Machine& UseProducts(const std::vector<FormProduct>& products, const std::vector<WORD>& plugged = {},
                                 winsim::MachineBuilder builder = winsim::MachineBuilder("xp32"),
                                 std::vector<const char*> parameters = {}, const std::string& iniTail = {})
    {
        builder.file(ToolFolder + "drvInstall.ini", ProductIni(products) + iniTail);
        for (const FormProduct& p : products) {
            const std::string folder = ToolFolder + "inf\\" + p.section + "\\";
            builder.file(folder + p.section + ".inf", Inf({UsbId(p.productId)})).file(folder + "tvdrv.sys", "driver");
        }
        for (WORD productId : plugged) {
            builder.usb_device(Usb(0x1E3B, productId));
        }
        return UseMachine(std::move(builder), std::move(parameters));
    }

    // The machine the builder makes, current for the tool run with these parameters.
    winsim::Machine& UseMachine(winsim::MachineBuilder builder, std::vector<const char*> parameters = {})
    {
        winsim::Machine& made = Use(std::move(builder), std::move(parameters));
        Application->SetDispatcher(&Dispatcher());  // the wake belongs to the new machine's desktop
        return made;
    }

    void Plug(WORD productId)
    {
        auto lock = machine().lock();
        machine().devices().plug_usb(machine(), Usb(0x1E3B, productId));
    }

    // Every completion dialog shown from now on is read and closed with OK.
    void AnswerCompleteForms()
    {
        auto* timer = new QTimer;
        timers_.emplace_back(timer);
        QObject::connect(timer, &QTimer::timeout, [this] {
            auto* form = qobject_cast<TinstallCompleteForm*>(QApplication::activeModalWidget());
            if (form != nullptr && form->isVisible()) {
                completeTexts_.push_back(form->completeMsgStaticText->text().toStdString());
                form->okButton->click();
            }
        });
        timer->start(20);
    }

    std::vector<std::string> completeTexts_;

private:
    // One for the whole run: a wake queued in the Qt loop may run after the test has ended.
    static QtGuiDispatcher& Dispatcher()
    {
        static QtGuiDispatcher dispatcher;
        return dispatcher;
    }

    std::vector<std::unique_ptr<QTimer>> timers_;
};
