#pragma once
// Forced deletion of files and the INF tests behind the INF clean-ups.

#include <windows.h>

#include <mutex>
#include <set>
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
    // services are remembered as the product's (RememberProductServices).
    bool ForceDeleteFile(const char* path);
    // Some line of the file holds the text, letter case ignored. An empty
    // text or an unreadable file never matches.
    bool FileContainsText(const char* text, const char* path);
    // Force-deletes every listed file below 128 KiB that holds the text.
    void DeleteFilesContainingText(const TStringList& paths, const char* text);
    // A line of the INF's model section names one of the devices (same bus
    // kind, vendor and product).
    bool InfMatchesDevices(const HARDWARE_ID* devices, int count, const char* infPath);
    // The services the INF installs ("AddService = <name>, ..."), upper-cased,
    // in INF order.
    std::vector<AnsiString> InfAddedServices(const char* infPath);
    // The services of a driver package (an OEM INF file); none for any other file.
    std::vector<AnsiString> PackageAddedServices(const std::string& path);
    // The product's own drivers: the services that the INF files its calls
    // named add (RememberProductInf), and those of the driver packages
    // (oem*.inf) that the library removed for it (RememberProductServices).
    void RememberProductInf(const char* infPath);
    void RememberProductServices(const std::vector<AnsiString>& services);
    bool IsProductService(const char* serviceName) const;
    // A driver package copied in by an installation: oem<something>.inf.
    static bool IsOemInfFile(const std::string& path);
    // The lines of one section, trimmed and upper-cased, comments and empty
    // lines left out.
    void ReadInfSectionLines(const char* infPath, const char* sectionName, TStringList& out);

private:
    SecurityTools* security_;
    mutable std::mutex productMutex_;
    std::set<AnsiString> productServices_;  // upper-cased
};
