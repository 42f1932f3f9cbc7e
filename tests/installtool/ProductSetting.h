// Products for the present-device and install-thread tests: settings on the defaults of product
// 925 with the given values, INF files looked up in C:\Tools\inf.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "HwSettingIO.h"
#include "ParamId.h"

inline std::unique_ptr<HwSettingIO> ProductSettings(int deviceId, const std::vector<std::pair<int32_t, const char*>>& values)
{
    auto settings = std::make_unique<HwSettingIO>(925, deviceId);
    settings->SetString(ParamId::InstallDriver, std::to_string(deviceId).c_str());
    settings->SetString(ParamId::driverXPPath32, "inf");
    for (const auto& [id, text] : values) {
        settings->SetString(id, text);
    }
    return settings;
}

// The running version (XP 32-bit) takes the INF files in these slots, in slot order.
inline std::vector<std::pair<int32_t, const char*>> XpInfSlots(const std::vector<const char*>& fileNames)
{
    std::vector<std::pair<int32_t, const char*>> values;
    for (size_t slot = 0; slot < fileNames.size(); ++slot) {
        if (fileNames[slot] != nullptr) {
            values.emplace_back(ParamId::InfFileNameXp32_0 + int32_t(slot), fileNames[slot]);
        }
    }
    return values;
}
