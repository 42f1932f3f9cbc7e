#include "PerInfFile.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include <vcl/IniFiles.h>
#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "Ostools.h"
#include "SafeNames.h"

namespace {

const char ErrorText[] = "Error";
// A line, its terminating zero included, must fit the line buffer.
const size_t LineBufferSize = 4096;
// INF files are small; a larger file is not read.
const DWORD MaxInfFileSize = 16 * 1024 * 1024;

bool Is64BitCode(int osCode)
{
    return osCode == OsWinXP64 || osCode == OsVista64;
}

// The whole file, or nothing when it cannot be read or is too large.
std::optional<std::string> ReadFileBytes(const AnsiString& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        OutputDebugStringA(("PerInfFile: can't open " + path).c_str());
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE || size > MaxInfFileSize) {
        OutputDebugStringA(("PerInfFile: file too large " + path).c_str());
    } else {
        std::string buffer(size, '\0');
        DWORD read = 0;
        if (ReadFile(file, buffer.data(), size, &read, nullptr)) {
            buffer.resize(read);
            bytes = std::move(buffer);
        } else {
            OutputDebugStringA(("PerInfFile: can't read " + path).c_str());
        }
    }
    CloseHandle(file);
    return bytes;
}

// A UTF-16 code unit in the ANSI code page: Latin-1 passes, the rest is "?".
char ToAnsi(char16_t unit)
{
    return unit < 256 ? static_cast<char>(unit) : '?';
}

// A line of the file as text; the line ends at a zero as a C string does. A
// line that does not fit the line buffer becomes empty.
AnsiString LineText(std::string text, size_t bytes)
{
    if (bytes + 1 > LineBufferSize) {
        OutputDebugStringA("buffer too small");
        return "";
    }
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    return Trim(text);
}

// Every line of the file, trimmed; a last line without a line end counts.
std::vector<AnsiString> SplitFileLines(const std::string& bytes)
{
    std::vector<AnsiString> lines;
    const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (!utf16) {
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos) {
                end = bytes.size();
            }
            lines.push_back(LineText(bytes.substr(start, end - start), end - start));
            start = end + 1;
        }
        return lines;
    }
    std::string line;
    size_t units = 0;
    // Code units after the byte-order mark; a stray last byte is no unit.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == u'\n') {
            lines.push_back(LineText(line, units * 2 + 1));
            line.clear();
            units = 0;
        } else {
            line += ToAnsi(unit);
            ++units;
        }
    }
    if (units > 0) {
        lines.push_back(LineText(line, units * 2 + 1));
    }
    return lines;
}

// The text before a comment, trimmed.
AnsiString WithoutComment(const AnsiString& line)
{
    return Trim(line.substr(0, line.find(';')));
}

// The section header of a line (upper-cased and trimmed), or "" when the line
// is none: a header starts with "[" and ends with "]", a comment may follow.
AnsiString HeaderOf(const AnsiString& line)
{
    const AnsiString text = WithoutComment(line);
    return text.size() >= 2 && text.front() == '[' && text.back() == ']' ? text : "";
}

// The value of exactly four hexadecimal digits after the tag; 0 otherwise.
int32_t HexAfterTag(const AnsiString& idText, const char* tag)
{
    const size_t at = idText.find(tag);
    if (at == AnsiString::npos) {
        return 0;
    }
    const AnsiString digits = idText.substr(at + std::strlen(tag), 4);
    if (digits.size() != 4) {
        return 0;
    }
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return 0;
        }
    }
    return static_cast<int32_t>(std::stoi(digits, nullptr, 16));
}

// The piece by which two ids of the same vendor and product differ: the
// interface number, else the subsystem.
AnsiString DuplicatePiece(const char* idText)
{
    const AnsiString text = UpperCase(idText);
    size_t at = text.find("MI_");
    if (at != AnsiString::npos) {
        return text.substr(at, 5);
    }
    at = text.find("SUBSYS_");
    if (at != AnsiString::npos) {
        return text.substr(at, 16);
    }
    return "";
}

}  // namespace

PerInfFile::PerInfFile(int osCode, const AnsiString& path, const AnsiString& vidPidHwName,
                       const AnsiString& serviceName)
    : matched_{}, path_(path), vidPidHwName_(vidPidHwName), serviceName_(serviceName), osCode_(osCode)
{
    if (IsValid()) {
        Parse();
    }
}

PerInfFile::~PerInfFile() = default;

void PerInfFile::Parse()
{
    if (!FileExists(path_)) {
        return;
    }
    ids_.clear();
    idKeys_.clear();
    const std::optional<std::string> bytes = ReadFileBytes(path_);
    if (!bytes) {
        return;
    }

    TIniFile ini(path_);
    TStringList keys;
    ini.ReadSection("Manufacturer", &keys);
    AnsiString modelsName;
    for (int i = 0; i < keys.Count(); ++i) {
        const AnsiString value = ini.ReadString("Manufacturer", keys.Strings(i), ErrorText);
        if (!value.empty()) {
            TStringList pieces;
            SplitTrimmed(value, &pieces, ',');
            modelsName = pieces.Strings(0);
            break;
        }
    }

    if (!modelsName.empty()) {
        if (Is64BitCode(osCode_)) {
            modelsName += ".Ntamd64";
        }
        TStringList lines;
        ReadModelSectionLines(SplitFileLines(*bytes), modelsName, &lines);
        for (int i = 0; i < lines.Count(); ++i) {
            HARDWARE_ID id;
            if (ParseHardwareIdLine(lines.Strings(i), &id) && !IsDuplicate(id)) {
                AddHardwareId(id);
            }
        }
    }

    classGuid_ = ini.ReadString("Version", "ClassGUID", ErrorText);
}

void PerInfFile::ReadModelSectionLines(const std::vector<AnsiString>& lines, const AnsiString& modelsName,
                                       TStringList* out) const
{
    out->Clear();

    const AnsiString name = UpperCase(modelsName);
    const AnsiString decoration = Is64BitCode(osCode_) ? ".NTAMD64" : ".NTX86";
    AnsiString header = "[" + name + "]";
    if (name.find(decoration) == AnsiString::npos) {
        const AnsiString decorated = "[" + name + decoration + "]";
        if (HasDecoratedSection(decorated, lines)) {
            header = decorated;
        }
    }

    bool inSection = false;
    for (const AnsiString& raw : lines) {
        const AnsiString line = UpperCase(Trim(raw));
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!inSection) {
            inSection = HeaderOf(line) == header;
        } else if (!HeaderOf(line).empty()) {
            return;
        } else {
            out->Add(line);
        }
    }
}

bool PerInfFile::HasDecoratedSection(const AnsiString& header, const std::vector<AnsiString>& lines)
{
    const AnsiString wanted = UpperCase(header);
    for (const AnsiString& line : lines) {
        if (HeaderOf(UpperCase(line)) == wanted) {
            return true;
        }
    }
    return false;
}

bool PerInfFile::ParseHardwareIdLine(const AnsiString& line, HARDWARE_ID* id)
{
    std::memset(id, 0, sizeof *id);

    struct Tag {
        const char* tag;
        int32_t bus;
        const char* vendorTag;
        const char* productTag;
    };
    static const Tag Tags[] = {
        {"USB\\", HwBusUsb, "VID_", "PID_"},
        {"PCI\\", HwBusPci, "VEN_", "DEV_"},
        {"AVSTREAM\\", HwBusStream, nullptr, nullptr},
        {"STREAM\\", HwBusStream, nullptr, nullptr},
    };
    for (const Tag& tag : Tags) {
        const size_t at = line.find(tag.tag);
        if (at == AnsiString::npos) {
            continue;
        }
        // The id ends at the next id or at a comment; a ";" in the
        // description before it is text.
        const size_t end = line.find_first_of(",;", at);
        const AnsiString idText = Trim(line.substr(at, end == AnsiString::npos ? AnsiString::npos : end - at));
        id->BusType = tag.bus;
        if (tag.vendorTag != nullptr) {
            id->VendorId = HexAfterTag(idText, tag.vendorTag);
            id->ProductId = HexAfterTag(idText, tag.productTag);
        }
        std::memcpy(id->HardwareId, idText.data(), std::min(idText.size(), HardwareIdTextSize - 1));
        return true;
    }
    return false;
}

PerInfFile::IdKey PerInfFile::KeyOf(const HARDWARE_ID& id)
{
    return {id.VendorId, id.ProductId, DuplicatePiece(id.HardwareId)};
}

// An earlier record with the same vendor and product ids and the same piece makes a duplicate.
bool PerInfFile::IsDuplicate(const HARDWARE_ID& id) const
{
    return idKeys_.count(KeyOf(id)) != 0;
}

void PerInfFile::AddHardwareId(const HARDWARE_ID& id)
{
    ids_.push_back(id);
    idKeys_.insert(KeyOf(id));
}

bool PerInfFile::IsValid() const
{
    return !path_.empty() && FileExists(path_);
}

int PerInfFile::GetHardwareIdCount() const
{
    return static_cast<int>(ids_.size());
}

const HARDWARE_ID* PerInfFile::GetHardwareIdAt(int index) const
{
    return index >= 0 && index < GetHardwareIdCount() ? &ids_[index] : nullptr;
}

const std::vector<HARDWARE_ID>& PerInfFile::GetHardwareIds() const
{
    return ids_;
}

void PerInfFile::FillIdList(TStringList* list) const
{
    list->Clear();
    for (const HARDWARE_ID& id : ids_) {
        list->Add(id.HardwareId);
    }
}

const HARDWARE_ID* PerInfFile::GetMatchedHardwareId() const
{
    return &matched_;
}

void PerInfFile::SetMatchedHardwareId(const HARDWARE_ID* id)
{
    if (id != nullptr) {
        matched_ = *id;
    } else {
        std::memset(&matched_, 0, sizeof matched_);
    }
}

AnsiString PerInfFile::GetInfPath() const
{
    return path_;
}

void PerInfFile::SetPath(const AnsiString& path)
{
    if (UpperCase(path) != UpperCase(path_)) {
        path_ = path;
        Parse();
    }
}

void PerInfFile::SetFileNameInFolder(const AnsiString& fileName)
{
    if (!IsPlainFileName(fileName)) {
        OutputDebugStringA(("PerInfFile: refused INF name " + fileName).c_str());
        return;
    }
    SetPath(ExtractFilePath(path_) + fileName);
}

AnsiString PerInfFile::GetClassGuid() const
{
    return classGuid_;
}

AnsiString PerInfFile::GetVidPidHwName() const
{
    return vidPidHwName_;
}

void PerInfFile::SetVidPidHwName(const AnsiString& text)
{
    vidPidHwName_ = text;
}

AnsiString PerInfFile::GetServiceName() const
{
    return serviceName_;
}

void PerInfFile::SetServiceName(const AnsiString& text)
{
    serviceName_ = text;
}

bool PerInfFile::MatchesFilter(const HARDWARE_ID* id) const
{
    if (vidPidHwName_.empty()) {
        return true;
    }
    if (id == nullptr) {
        return false;
    }
    const AnsiString text = UpperCase(AnsiString(id->HardwareId, strnlen(id->HardwareId, HardwareIdTextSize)));
    std::string vid, pid, subsys, mi;
    SplitHardwareId(vidPidHwName_, vid, pid, subsys, mi);
    const auto contains = [&text](const std::string& part) {
        return !part.empty() && text.find(part) != AnsiString::npos;
    };
    return contains(vid) && contains(pid) && (subsys.empty() || contains(subsys)) && (mi.empty() || contains(mi));
}
