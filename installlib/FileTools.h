#pragma once
// Forced deletion of files and the INF tests behind the INF clean-ups.

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include <vcl/SysUtils.h>

#include "HardwareId.h"

class SecurityTools;
class TStringList;

class FileTools {
public:
    explicit FileTools(SecurityTools* security);  // not owned

    // Gives the user full access, clears read-only and deletes; true when the
    // file is gone (also when it was never there). A deleted OEM INF file's
    // services are remembered (RememberRemovedPackage).
    bool ForceDeleteFile(const char* path);
    // Some line of the file holds the text, letter case ignored. An empty
    // text or an unreadable file never matches.
    bool FileContainsText(const char* text, const char* path);
    // Force-deletes every listed file below 128 KiB that holds the text.
    void DeleteFilesContainingText(const TStringList& paths, const char* text);
    // A line of the INF's model section names one of the devices (same bus
    // kind, vendor and product).
    bool InfMatchesDevices(const HARDWARE_ID* devices, int count, const char* infPath);
    // A line of the INF installs the service: "AddService = <name>, ...".
    bool InfAddsService(const char* infPath, const char* serviceName);
    // The services the INF installs, upper-cased, in INF order.
    std::vector<AnsiString> InfAddedServices(const char* infPath);
    // The services of a driver package (an OEM INF file); none for any other file.
    std::vector<AnsiString> PackageAddedServices(const std::string& path);
    // A driver package (oem*.inf) was removed: its services stay known as
    // drivers that a package installed (RemovedPackageAddedService).
    void RememberRemovedPackage(const std::vector<AnsiString>& services);
    bool RemovedPackageAddedService(const char* serviceName) const;
    // A driver package copied in by an installation: oem<something>.inf.
    static bool IsOemInfFile(const std::string& path);
    // The lines of one section, trimmed and upper-cased, comments and empty
    // lines left out.
    void ReadInfSectionLines(const char* infPath, const char* sectionName, TStringList& out);

private:
    SecurityTools* security_;
    mutable std::mutex removedMutex_;
    std::vector<AnsiString> removedPackageServices_;
};
