#include "PlugInWait.h"

#include "InfSlotWalk.h"

namespace {

constexpr int SettlePasses = 14;
constexpr int SettleMatchPasses = 13;
constexpr DWORD SettleWaitMs = 2000;
constexpr DWORD PlugInLookWaitMs = 1000;

}  // namespace

HARDWARE_ID PlugInWait::Settle(PerInfFile* inf)
{
    HARDWARE_ID record = {};
    for (int pass = 1; pass <= SettlePasses; ++pass) {
        Sleep(SettleWaitMs);
        thread_.RefreshDevices();
        if (pass <= SettleMatchPasses) {
            record = {};
            thread_.HwStatus->FindBestMatch(inf, &record);
            if (record.VendorId != 0) {
                break;
            }
        }
    }
    return record;
}

bool PlugInWait::ForInf(PerInfFile* inf)
{
    return Until([&] { return MatchPresent(inf, true); });
}

bool PlugInWait::ForFirstTwoInfs()
{
    const auto present = [this](int position) {
        PerInfFile* inf = thread_.Setting->PeekInfFile(-1, position);
        return inf != nullptr && MatchPresent(inf, false);
    };
    return Until([&] { return present(0) || present(1); });
}

bool PlugInWait::ForAnyInfSlot()
{
    return Until([this] {
        for (int i = 0; i < InfSlotCount; ++i) {
            PerInfFile* inf = thread_.Setting->GetInfFile(thread_.OsCode, i);
            if (inf == nullptr) {
                return false;
            }
            if (MatchPresent(inf, false)) {
                return true;
            }
        }
        return false;
    });
}

bool PlugInWait::Until(const std::function<bool()>& devicePresent)
{
    for (;;) {
        thread_.RefreshDevices();
        Sleep(PlugInLookWaitMs);
        if (devicePresent()) {
            return true;
        }
        if (!thread_.AskForDevice()) {
            return false;
        }
    }
}

bool PlugInWait::MatchPresent(PerInfFile* inf, bool store)
{
    HARDWARE_ID record = {};
    if (store) {
        record = thread_.MatchInf(inf);
    } else {
        thread_.HwStatus->FindBestMatch(inf, &record);
    }
    return thread_.HwStatus->IsPresent(record) == 1;
}
