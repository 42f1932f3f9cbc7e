#include "InfRemovalSteps.h"

#include <string>
#include <vector>

#include <vcl/SysUtils.h>

#include "InfSlotWalk.h"
#include "WholeFile.h"
#include "WindowsFolder.h"
#include "install_Thread.h"
#include "qInstallDll.h"

namespace {

std::string ReadFileOrEmpty(const std::string& path)
{
    try {
        return ReadWholeFile(path);
    } catch (const Exception&) {
        return std::string();
    }
}

// The oem*.inf files of the INF folder that are copies of this INF (the store copies it unchanged).
std::vector<AnsiString> StagedCopiesOf(const AnsiString& infPath)
{
    std::vector<AnsiString> names;
    const std::string text = ReadFileOrEmpty(infPath);
    const AnsiString folder = UnderWindowsFolder("\\inf\\");
    if (text.empty() || folder.empty()) {
        return names;
    }
    WIN32_FIND_DATAA found = {};
    HANDLE find = FindFirstFileA((folder + "oem*.inf").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ReadFileOrEmpty(folder + found.cFileName) == text) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

}  // namespace

bool InstallThread::RunInfRemovalSteps(PerInfFile* inf, const InfRemovalVariant& variant)
{
    const AnsiString path = inf->GetInfPath();
    if (ExtractFileName(path).empty() || !FileExists(path)) {
        return true;
    }
    std::vector<HARDWARE_ID> records;
    if (variant.matchFirst) {
        records.push_back(MatchInf(inf));
    } else {
        records = inf->GetHardwareIds();
    }
    ReportProgress("Removing WDM driver.", variant.firstPercent);
    const AnsiString service = variant.serviceFromInf ? inf->GetServiceName() : AnsiString();
    bool removed = true;
    for (const HARDWARE_ID& record : records) {
        if (variant.testFilter && !inf->MatchesFilter(&record)) {
            continue;
        }
        if (!RemoveDevice(path, record, service, variant)) {
            removed = false;
        }
    }
    return removed;
}

bool InstallThread::RemoveDevice(const AnsiString& infPath, const HARDWARE_ID& record, const AnsiString& service,
                                 const InfRemovalVariant& variant)
{
    QInstallDll_UninstallByID(infPath.c_str(), &record, service.c_str(), 0);
    ReportProgress("Check Device status.", 60);
    if (QInstallDll_IsDeviceInstalled(&record)) {
        return false;  // still in use: its INF copies stay
    }
    ReportProgress("Unregistering Driver Service.", 70);
    if (variant.pauseAfterService) {
        Sleep(500);
    }
    ReportProgress("Deleting INF files.", 90);
    if (variant.removeStagedCopy) {
        for (const AnsiString& oemName : StagedCopiesOf(infPath)) {
            QInstallDll_UnInstallINF(oemName.c_str(), 1);
        }
    }
    QInstallDll_DelInfFile(&record, 1);
    ReportProgress("Unistall complete", 100);
    Sleep(100);
    return true;
}

bool InstallThread::RemoveInfSlots(const InfRemovalVariant& variant, bool makeCurrent)
{
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = makeCurrent ? Setting->GetInfFile(OsCode, i) : Setting->PeekInfFile(OsCode, i);
        if (inf == nullptr) {
            return true;  // past the last filled slot
        }
        if (!inf->IsValid() || !RunInfRemovalSteps(inf, variant)) {
            return false;
        }
    }
    return true;
}

void InstallThread::RemoveInfDrivers(PerInfFile* inf, bool onlyFilterIds)
{
    const AnsiString path = inf->GetInfPath();
    for (const HARDWARE_ID& id : inf->GetHardwareIds()) {
        if (onlyFilterIds && !inf->MatchesFilter(&id)) {
            continue;
        }
        QInstallDll_UninstallByID(path.c_str(), &id, "", 0);
        QInstallDll_DelInfFile(&id, 1);
    }
}
