#include "FileTools.h"
#include "RegKeyTools.h"


#include <vcl/Classes.h>
#include <vcl/IniFiles.h>
#include <vcl/SysUtils.h>

#include "EntryPoints.h"
#include "InstallGlobal.h"
#include "SecurityTools.h"

namespace {

constexpr long long TextSearchSizeLimit = 0x20000;  // larger files are not searched

// The file's size in bytes, -1 when it cannot be opened.
long long FileSizeOf(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    return (static_cast<long long>(high) << 32) | low;
}

// The file's lines, or false when it cannot be read.
bool LoadLines(const char* path, TStringList& lines)
{
    try {
        lines.LoadFromFile(path);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A trimmed line of the form "[name]", optionally followed by a comment.
bool IsSectionHeader(const AnsiString& line)
{
    return !line.empty() && line[0] == '[' && line.find(']') != AnsiString::npos;
}

AnsiString SectionNameOf(const AnsiString& header)
{
    return header.substr(1, header.find(']') - 1);
}

}  // namespace

FileTools::FileTools(SecurityTools* security) : security_(security) {}

bool FileTools::ForceDeleteFile(const char* path)
{
    const std::vector<AnsiString> services = PackageAddedServices(path);
    // Give the user full access first; a file that refuses it is still tried.
    BYTE* oldDescriptor = nullptr;
    PACL newAcl = nullptr;
    DWORD size = 0;
    if (BoundApi.GetFileSecurityA &&
        (BoundApi.GetFileSecurityA(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size) ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER) &&
        size > 0) {
        oldDescriptor = static_cast<BYTE*>(LocalAlloc(LPTR, size));
        if (oldDescriptor != nullptr &&
            BoundApi.GetFileSecurityA(path, DACL_SECURITY_INFORMATION, oldDescriptor, size, &size)) {
            SECURITY_DESCRIPTOR newDescriptor = {};
            if (security_->AddUserAccessToDacl(&newDescriptor, oldDescriptor, GENERIC_ALL, &newAcl))
                SetFileSecurityA(path, DACL_SECURITY_INFORMATION, &newDescriptor);
        }
    }

    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);

    bool gone = DeleteFileA(path) != FALSE;
    if (!gone) {
        const DWORD error = GetLastError();
        gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }

    if (oldDescriptor != nullptr)
        LocalFree(oldDescriptor);
    if (newAcl != nullptr)
        LocalFree(newAcl);
    if (gone)
        RememberProductServices(services);
    return gone;
}

bool FileTools::FileContainsText(const char* text, const char* path)
{
    const AnsiString wanted = UpperCase(text);
    if (wanted.empty())
        return false;
    TStringList lines;
    if (!LoadLines(path, lines))
        return false;
    for (int i = 0; i < lines.Count(); ++i) {
        if (UpperCase(lines.Strings(i)).find(wanted) != AnsiString::npos)
            return true;
    }
    return false;
}

void FileTools::DeleteFilesContainingText(const TStringList& paths, const char* text)
{
    for (int i = 0; i < paths.Count(); ++i) {
        const AnsiString path = UpperCase(paths.Strings(i));
        const long long size = FileSizeOf(path.c_str());
        if (size < TextSearchSizeLimit && FileContainsText(text, path.c_str()))
            ForceDeleteFile(path.c_str());
    }
}

std::vector<AnsiString> FileTools::InfAddedServices(const char* infPath)
{
    std::vector<AnsiString> services;
    TStringList lines;
    if (!LoadLines(infPath, lines))
        return services;
    for (int i = 0; i < lines.Count(); ++i) {
        AnsiString line = UpperCase(Trim(lines.Strings(i)));
        line = Trim(line.substr(0, line.find(';')));
        const size_t equals = line.find('=');
        if (equals == AnsiString::npos || Trim(line.substr(0, equals)) != "ADDSERVICE")
            continue;
        const AnsiString values = line.substr(equals + 1);
        const AnsiString name = Trim(values.substr(0, values.find(',')));
        if (!name.empty())
            services.push_back(name);
    }
    return services;
}

std::vector<AnsiString> FileTools::PackageAddedServices(const std::string& path)
{
    return IsOemInfFile(path) ? InfAddedServices(path.c_str()) : std::vector<AnsiString>();
}

void FileTools::RememberProductInf(const char* infPath)
{
    RememberProductServices(InfAddedServices(infPath));
}

void FileTools::RememberProductServices(const std::vector<AnsiString>& services)
{
    std::lock_guard guard(productMutex_);
    productServices_.insert(services.begin(), services.end());
}

bool FileTools::IsProductService(const char* serviceName) const
{
    std::lock_guard guard(productMutex_);
    return productServices_.count(UpperCase(serviceName)) > 0;
}

bool FileTools::IsOemInfFile(const std::string& path)
{
    const std::string name = UpperCase(ExtractFileName(path));
    return name.size() > 7 && name.compare(0, 3, "OEM") == 0 && name.compare(name.size() - 4, 4, ".INF") == 0;
}

bool FileTools::InfMatchesDevices(const HARDWARE_ID* devices, int count, const char* infPath)
{
    TIniFile inf(infPath);
    TStringList manufacturers;
    inf.ReadSection("Manufacturer", &manufacturers);

    // The first manufacturer's models section; a decorated value such as
    // "Models,NTx86" names the section "Models" and its decorated forms.
    AnsiString models;
    for (int i = 0; i < manufacturers.Count() && models.empty(); ++i) {
        const AnsiString value = inf.ReadString("Manufacturer", manufacturers.Strings(i), "Error");
        models = Trim(value.substr(0, value.find(',')));
    }
    if (models.empty())
        return false;

    TStringList lines;
    ReadInfSectionLines(infPath, models.c_str(), lines);
    for (int i = 0; i < lines.Count(); ++i) {
        HARDWARE_ID parsed = {};
        if (!ParseInfLine(lines.Strings(i).c_str(), &parsed))
            continue;
        for (int d = 0; d < count; ++d) {
            // Ids compare as whole fields: PID_92511 is not PID_9251. An id without them (a
            // stream id) matches by its bus alone.
            const bool tagged = parsed.VendorId != 0 || parsed.ProductId != 0;
            if (parsed.BusType == devices[d].BusType && parsed.VendorId == devices[d].VendorId &&
                parsed.ProductId == devices[d].ProductId &&
                (!tagged ||
                 RegKeyTools::NameHasVendorAndProduct(parsed.HardwareId, devices[d].VendorId, devices[d].ProductId)))
                return true;
        }
    }
    return false;
}

void FileTools::ReadInfSectionLines(const char* infPath, const char* sectionName, TStringList& out)
{
    TStringList lines;
    if (!LoadLines(infPath, lines))
        return;
    const AnsiString wanted = UpperCase(sectionName);
    bool inSection = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const AnsiString line = UpperCase(Trim(lines.Strings(i)));
        if (line.empty() || line[0] == ';')
            continue;
        if (IsSectionHeader(line)) {
            if (inSection)
                return;
            inSection = SectionNameOf(line).find(wanted) != AnsiString::npos;
            continue;
        }
        if (inSection)
            out.Add(line);
    }
}
