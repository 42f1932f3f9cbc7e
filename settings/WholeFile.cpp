#include "WholeFile.h"

#include <windows.h>

#include <algorithm>

#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

namespace {

// Reads and writes go in pieces of this size.
constexpr DWORD ChunkSize = 1u << 20;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now so that a failing close is seen.
    bool Close()
    {
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE handle_;
};

AnsiString Reason()
{
    return SysErrorMessage(GetLastError());
}

}  // namespace

std::string ReadWholeFile(const std::string& path)
{
    FileHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        throw EFOpenError("Cannot open file \"" + path + "\". " + Reason());
    }
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file.Get(), &sizeHigh);
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        throw EReadError("Cannot read file \"" + path + "\". " + Reason());
    }
    if (sizeHigh != 0) {
        throw EReadError("Cannot read file \"" + path + "\". It is too large.");
    }
    std::string bytes(size, '\0');
    DWORD done = 0;
    while (done < size) {
        DWORD read = 0;
        const DWORD wanted = std::min(ChunkSize, size - done);
        if (!ReadFile(file.Get(), bytes.data() + done, wanted, &read, nullptr)) {
            throw EReadError("Cannot read file \"" + path + "\". " + Reason());
        }
        if (read == 0) {
            bytes.resize(done);  // the file got shorter
            break;
        }
        done += read;
    }
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    FileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        throw EFCreateError("Cannot create file \"" + path + "\". " + Reason());
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(ChunkSize, bytes.size() - done));
        if (!WriteFile(file.Get(), bytes.data() + done, wanted, &written, nullptr) || written == 0) {
            throw EWriteError("Cannot write file \"" + path + "\". " + Reason());
        }
        done += written;
    }
    if (!file.Close()) {
        throw EWriteError("Cannot write file \"" + path + "\". " + Reason());
    }
}

void ReplaceWholeFile(const std::string& path, const std::string& bytes)
{
    const std::string newPath = path + ".new";
    try {
        WriteWholeFile(newPath, bytes);
    } catch (const EFCreateError&) {
        throw;  // not created: nothing of ours to remove
    } catch (const Exception&) {
        DeleteFileA(newPath.c_str());
        throw;
    }
    if (!MoveFileExA(newPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const AnsiString reason = Reason();
        DeleteFileA(newPath.c_str());
        throw EWriteError("Cannot write file \"" + path + "\". " + reason);
    }
}
