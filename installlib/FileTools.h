#pragma once
// Forced deletion of files and the INF tests behind the INF clean-ups.

#include <windows.h>

#include "HardwareId.h"

class SecurityTools;
class TStringList;

class FileTools {
public:
    explicit FileTools(SecurityTools* security);  // not owned

    // Gives the user full access, clears read-only and deletes; true when the
    // file is gone (also when it was never there).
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
    // The lines of one section, trimmed and upper-cased, comments and empty
    // lines left out.
    void ReadInfSectionLines(const char* infPath, const char* sectionName, TStringList& out);

private:
    SecurityTools* security_;
};
