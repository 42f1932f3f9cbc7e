// Runs product threads the way the main window does, against an XP machine: the job's form
// rescans the product's device list when a thread asks for a view refresh, and the scripted user
// answers the prompts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "DeviceMachine.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "PcHwStatus.h"
#include "ProductSetting.h"

class ProductThreadTest : public DeviceMachineTest {
protected:
    void TearDown() override
    {
        job_.reset();
        DeviceMachineTest::TearDown();
    }

    // A product of this device id from these values, with a fresh job whose form rescans its device list.
    void UseProduct(int deviceId, const std::vector<std::pair<int32_t, const char*>>& values)
    {
        settings_ = ProductSettings(deviceId, values);
        setting_ = std::make_unique<ApDrvInstall_HwSetting>(settings_.get());
        status_ = std::make_unique<PcHwStatus>();
        job_.reset();  // the earlier job's window goes first
        job_ = std::make_unique<InstallJob>(status_.get());
    }

    // The product of this device id with install method 3 on XP 32-bit; INF files in C:\Tools\inf.
    void MakeProduct(int deviceId, std::vector<std::pair<int32_t, const char*>> values)
    {
        values.emplace_back(ParamId::DrvInstallType_XP32, "3");
        UseProduct(deviceId, values);
    }

    // Runs a fresh job of this class to its end.
    template <class Job>
    void Run()
    {
        job_->Run(std::make_unique<Job>(false, setting_.get(), &needReboot_, status_.get()));
    }
public:
    using MakeThread = std::unique_ptr<InstallThread> (*)(ApDrvInstall_HwSetting*, int*, PcHwStatus*);

protected:
    void Run(MakeThread make) { job_->Run(make(setting_.get(), &needReboot_, status_.get())); }

    std::vector<Report> Reports() { return job_->Reports(); }
    const INSTALL_STATUS& Final() { return job_->Final(); }

    // The prompts shown, by text.
    std::vector<std::string> Prompts()
    {
        std::vector<std::string> texts;
        for (const winsim::MessageBoxRecord& box : machine().message_boxes()) {
            if (box.call.caption == "Message") {
                EXPECT_EQ(box.call.flags, UINT(MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST));
                texts.push_back(box.call.text);
            }
        }
        return texts;
    }

    bool Exists(const std::string& path) { return machine().files().exists(path); }
    bool Running(DWORD processId) { return machine().processes().find(processId)->running(); }

    std::unique_ptr<HwSettingIO> settings_;
    std::unique_ptr<ApDrvInstall_HwSetting> setting_;
    std::unique_ptr<PcHwStatus> status_;
    std::unique_ptr<InstallJob> job_;  // made with the product, once the machine is current
    int needReboot_ = 0;
};

// An action for a scripted answer: the user pulls the USB device (vendor 1E3B) of this product id.
inline std::function<void(winsim::Machine&)> UnplugUsb(WORD productId)
{
    return [productId](winsim::Machine& machine) {
        auto lock = machine.lock();
        const std::string prefix = UpperCase("USB\\VID_1E3B&PID_" + IntToHex(productId, 4) + "\\");
        for (const winsim::DevNode& node : machine.devices().nodes()) {
            if (node.present && UpperCase(node.device.instance_id).rfind(prefix, 0) == 0) {
                machine.devices().unplug(machine, node.device.instance_id);
                return;
            }
        }
        ADD_FAILURE() << "no device " << prefix;
    };
}
