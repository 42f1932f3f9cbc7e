#include "PcHwStatus.h"

#include <cstring>
#include <string>

#include <windows.h>

#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

#include "CmdLineParam.h"
#include "InstallGlobal.h"
#include "Ostools.h"
#include "ParamId.h"

namespace {

constexpr int MaxInfPositions = 10;
constexpr int OemBoxProduct = 235;

struct IdParts {
    std::string vid, pid, subsys, mi;
};

IdParts Split(const std::string& text)
{
    IdParts parts;
    SplitHardwareId(text, parts.vid, parts.pid, parts.subsys, parts.mi);
    return parts;
}

std::string UpperText(const HARDWARE_ID& record)
{
    return UpperCase(std::string(record.HardwareId, strnlen(record.HardwareId, sizeof(record.HardwareId))));
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Same bus and, but for stream ids, the same vendor and product id.
bool SameDevice(const HARDWARE_ID& a, const HARDWARE_ID& b)
{
    if (a.BusType != b.BusType) {
        return false;
    }
    return a.BusType == HwBusStream || (a.VendorId == b.VendorId && a.ProductId == b.ProductId);
}

// "...&REV_rrrr&MI_01" becomes "...&MI_01".
std::string WithoutRevisionBeforeInterface(std::string text)
{
    const size_t rev = text.find("REV_");
    const size_t mi = text.find("MI_");
    if (rev != std::string::npos && mi != std::string::npos && rev < mi) {
        text.erase(rev, mi - rev);
    }
    return text;
}

// The text holds the filter whole, or its VID_ and PID_ parts and those of its SUBSYS_ and MI_
// parts that it has.
bool PassesFilter(const std::string& text, const std::string& filter, const IdParts& parts)
{
    if (Contains(text, filter)) {
        return true;
    }
    return Contains(text, parts.vid) && Contains(text, parts.pid) &&
           (parts.subsys.empty() || Contains(text, parts.subsys)) && (parts.mi.empty() || Contains(text, parts.mi));
}

// Taken over the best candidate so far when the device's id has a part (SUBSYS_, MI_, REV_) that
// the best lacks, or when there is no best yet.
bool IsBetterFieldMatch(const std::string& device, const std::string& best)
{
    for (const char* part : {"SUBSYS_", "MI_", "REV_"}) {
        if (Contains(device, part) && !Contains(best, part)) {
            return true;
        }
    }
    return best.empty();
}

}  // namespace

PcHwStatus::PcHwStatus() : silent_(CmdLineParam::IsSilent() ? 1 : 0)
{
    Refresh();
}

PcHwStatus::~PcHwStatus() = default;

void PcHwStatus::Refresh()
{
    ThreadMutexGuard guard(&lock_);
    present_.clear();
    TStringList ids;
    ScanPresentHardwareIds(ids);
    for (int i = 0; i < ids.Count(); ++i) {
        HARDWARE_ID record = {};
        strncpy(record.HardwareId, ids.Strings(i).c_str(), sizeof(record.HardwareId) - 1);
        if (ParsePresentHardwareId(record.HardwareId, &record)) {
            present_.push_back(record);
            OutputDebugStringA(record.HardwareId);
        }
    }
}

bool PcHwStatus::IsSilent() const
{
    return silent_ != 0;
}

int PcHwStatus::IsPresent(const HARDWARE_ID& record)
{
    if (record.VendorId == 0 || record.ProductId == 0) {
        return 0;
    }
    std::string wanted = UpperText(record);
    const size_t mi = wanted.find("&MI_");
    if (mi != std::string::npos) {
        wanted.erase(mi);
    }
    ThreadMutexGuard guard(&lock_);
    for (const HARDWARE_ID& device : present_) {
        if (SameDevice(device, record) && Contains(UpperText(device), wanted)) {
            return 1;
        }
    }
    return 0;
}

int PcHwStatus::IsInfPresent(PerInfFile* inf)
{
    ThreadMutexGuard guard(&lock_);
    for (const HARDWARE_ID& device : present_) {
        const std::string text = WithoutRevisionBeforeInterface(UpperText(device));
        for (const HARDWARE_ID& id : inf->GetHardwareIds()) {
            if (SameDevice(device, id) && Contains(text, UpperText(id))) {
                return 1;
            }
        }
    }
    return 0;
}

void PcHwStatus::CollectInfMatches(PerInfFile* inf, std::vector<HARDWARE_ID>& out)
{
    ThreadMutexGuard guard(&lock_);
    out.clear();
    for (const HARDWARE_ID& device : present_) {
        const std::string text = UpperText(device);
        for (const HARDWARE_ID& id : inf->GetHardwareIds()) {
            const IdParts parts = Split(UpperText(id));
            // An id without VID_/PID_ (a stream id) names no USB or PCI device.
            if (parts.vid.empty() || parts.pid.empty()) {
                continue;
            }
            if (Contains(text, parts.vid) && Contains(text, parts.pid) &&
                (parts.subsys.empty() || Contains(text, parts.subsys)) &&
                (parts.mi.empty() || Contains(text, parts.mi))) {
                out.push_back(device);
                break;
            }
        }
    }
}

int PcHwStatus::FindBestMatch(PerInfFile* inf, HARDWARE_ID* out)
{
    ThreadMutexGuard guard(&lock_);
    *out = {};
    const std::string filter = UpperCase(inf->GetVidPidHwName());
    std::vector<HARDWARE_ID> candidates;
    std::vector<HARDWARE_ID> matches;
    if (filter.empty()) {
        candidates = inf->GetHardwareIds();
        CollectInfMatches(inf, matches);
    } else {
        const IdParts filterParts = Split(filter);
        for (const HARDWARE_ID& device : present_) {
            if (PassesFilter(UpperText(device), filter, filterParts)) {
                matches.push_back(device);
            }
        }
        for (const HARDWARE_ID& id : inf->GetHardwareIds()) {
            if (PassesFilter(UpperText(id), filter, filterParts)) {
                candidates.push_back(id);
            }
        }
    }

    if (!candidates.empty() && matches.empty()) {
        *out = candidates.front();
        return 1;
    }
    HARDWARE_ID best = {};
    for (const HARDWARE_ID& device : matches) {
        const std::string deviceText = UpperText(device);
        const IdParts d = Split(deviceText);
        for (const HARDWARE_ID& candidate : candidates) {
            const std::string candidateText = UpperText(candidate);
            const std::string bestText = UpperText(best);
            if (Contains(deviceText, candidateText)) {
                if (candidateText.size() > bestText.size()) {
                    best = candidate;
                }
                continue;
            }
            const IdParts k = Split(candidateText);
            const bool fieldsAgree = d.vid == k.vid && d.pid == k.pid && (d.subsys.empty() || d.subsys == k.subsys) &&
                                     (d.mi.empty() || d.mi == k.mi);
            if (fieldsAgree && IsBetterFieldMatch(deviceText, bestText)) {
                best = candidate;
            }
        }
    }
    *out = best;
    return 1;
}

int PcHwStatus::IsProductPresent(ApDrvInstall_HwSetting* setting)
{
    ThreadMutexGuard guard(&lock_);
    for (int position = 0; position < MaxInfPositions; ++position) {
        PerInfFile* inf = setting->PeekInfFile(GetOsCode(), position);
        if (inf == nullptr) {
            return 0;
        }
        if (IsInfPresent(inf)) {
            setting->SetCurrentInfFile(inf);
            ApplyOemProductName(setting);
            return 1;
        }
    }
    return 0;
}

int PcHwStatus::IsSettingPresent(HwSettingIO* setting)
{
    ApDrvInstall_HwSetting view(setting);
    return IsProductPresent(&view);
}

bool PcHwStatus::ApplyOemProductName(ApDrvInstall_HwSetting* setting)
{
    if (setting->GetInt(ParamId::InstallDriver, 0) != OemBoxProduct) {
        return false;
    }
    ThreadMutexGuard guard(&lock_);
    for (const HARDWARE_ID& device : present_) {
        if (device.VendorId != OemUsbVendorId) {
            continue;
        }
        if (device.ProductId == OemUsbProductIdA) {
            setting->SetString(ParamId::OemProductName, "HX-QMRS4/USB2");
            return true;
        }
        if (device.ProductId == OemUsbProductIdB) {
            setting->SetString(ParamId::OemProductName, "HX-KJD/NW");
            return true;
        }
    }
    return false;
}

int PcHwStatus::IsCompositePresent(HARDWARE_ID record)
{
    const std::string wanted = UpperText(record);
    const size_t mi = wanted.find("MI_");
    // The device's own id: the text before the "&" in front of "MI_".
    const std::string device = mi != std::string::npos && mi > 0 ? wanted.substr(0, mi - 1) : std::string();
    if (device.empty()) {
        MessageBoxA(nullptr, "Check Program or Ini File", "Error",
                    MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST);
        return 0;
    }
    ThreadMutexGuard guard(&lock_);
    bool interfacePresent = false;
    bool devicePresent = false;
    for (const HARDWARE_ID& present : present_) {
        const std::string text = UpperText(present);
        interfacePresent = interfacePresent || Contains(text, wanted);
        devicePresent = devicePresent || Contains(text, device);
    }
    return interfacePresent && devicePresent ? 1 : 0;
}
