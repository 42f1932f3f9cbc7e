#pragma once
// One driver INF file of a product: the hardware ids of its model section,
// its class GUID, the present device matched to it, and the filter and
// service name that the product's settings attach to it.
//
// The Manufacturer and Version sections are read through the profile
// functions; the model section by a scan of the file's bytes, ANSI or
// UTF-16LE with a byte-order mark. The OS code picks the decorated model
// section (".NTx86" or ".NTamd64").

#include <set>
#include <tuple>
#include <vector>

#include <vcl/Classes.h>

#include "HardwareId.h"

class PerInfFile {
public:
    // Parses at once when the path names an existing file.
    PerInfFile(int osCode, const AnsiString& path, const AnsiString& vidPidHwName, const AnsiString& serviceName);
    PerInfFile(const PerInfFile&) = delete;
    PerInfFile& operator=(const PerInfFile&) = delete;
    virtual ~PerInfFile();

    // Reads the ids and the class GUID again; a missing file changes nothing.
    void Parse();
    // The path names an existing file (looked at on every call).
    bool IsValid() const;

    int GetHardwareIdCount() const;
    // Null when the index is out of range.
    const HARDWARE_ID* GetHardwareIdAt(int index) const;
    const std::vector<HARDWARE_ID>& GetHardwareIds() const;
    // Clears the list, then adds the id text of every record.
    void FillIdList(TStringList* list) const;

    const HARDWARE_ID* GetMatchedHardwareId() const;
    // Copies the record; null zeroes it.
    void SetMatchedHardwareId(const HARDWARE_ID* id);

    AnsiString GetInfPath() const;
    // Takes the path and parses again when it differs, without regard to case.
    void SetPath(const AnsiString& path);
    // The named file in the folder of the current path; a name that is not a
    // plain file name is refused.
    void SetFileNameInFolder(const AnsiString& fileName);

    // ClassGUID of section Version as written, "Error" when the key is missing.
    AnsiString GetClassGuid() const;
    AnsiString GetVidPidHwName() const;
    void SetVidPidHwName(const AnsiString& text);
    AnsiString GetServiceName() const;
    void SetServiceName(const AnsiString& text);

    // True when the record's id holds every tagged part of the filter
    // (VID_/VEN_ and PID_/DEV_ required, SUBSYS_ and MI_ when given); an
    // empty filter matches every record.
    bool MatchesFilter(const HARDWARE_ID* id) const;

    // A model line, upper-cased and trimmed, as a record: bus kind from the
    // "USB\", "PCI\", "AVSTREAM\" or "STREAM\" tag, the id text from the tag
    // to the first comma or comment. False for a line without a tag.
    static bool ParseHardwareIdLine(const AnsiString& line, HARDWARE_ID* id);

private:
    // The lines of the models section, upper-cased and trimmed, without comments.
    void ReadModelSectionLines(const std::vector<AnsiString>& lines, const AnsiString& modelsName,
                               TStringList* out) const;
    static bool HasDecoratedSection(const AnsiString& header, const std::vector<AnsiString>& lines);
    bool IsDuplicate(const HARDWARE_ID& id) const;
    void AddHardwareId(const HARDWARE_ID& id);

    // What tells the records apart: vendor id, product id and the interface or subsystem piece.
    using IdKey = std::tuple<int32_t, int32_t, AnsiString>;
    static IdKey KeyOf(const HARDWARE_ID& id);

    std::vector<HARDWARE_ID> ids_;
    std::set<IdKey> idKeys_;  // the key of every record in ids_
    HARDWARE_ID matched_;
    AnsiString path_;
    AnsiString classGuid_;
    AnsiString vidPidHwName_;
    AnsiString serviceName_;
    int osCode_;
};
