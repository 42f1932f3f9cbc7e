#include "SettingDbArchive.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Members beyond this size are not settings databases.
constexpr zip_uint64_t MaxMemberSize = 64u * 1024 * 1024;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using MemberPtr = std::unique_ptr<zip_file_t, MemberCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

[[noreturn]] void Fail(const std::string& what, int zipError)
{
    zip_error_t error;
    zip_error_init_with_code(&error, zipError);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ESettingDbError("The settings database archive " + what + ": " + reason);
}

// A wrong password shows at open in most cases, otherwise as broken
// compressed data or a wrong checksum once the member is read.
bool IsWrongPassword(int zipError)
{
    return zipError == ZIP_ER_WRONGPASSWD || zipError == ZIP_ER_NOPASSWD || zipError == ZIP_ER_ZLIB ||
           zipError == ZIP_ER_CRC;
}

[[noreturn]] void FailReading(int zipError)
{
    if (IsWrongPassword(zipError)) {
        throw ESettingDbError("The settings database archive cannot be read: wrong password");
    }
    Fail("is damaged", zipError);
}

}  // namespace

std::optional<std::string> ReadArchiveMember(const std::string& archive, const char* memberName,
                                             const std::string& password)
{
    // libzip takes an empty file for an empty archive.
    if (archive.empty()) {
        Fail("is damaged", ZIP_ER_NOZIP);
    }
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(archive.data(), archive.size(), 0, &error));
    if (!source) {
        Fail("cannot be read", zip_error_code_zip(&error));
    }
    ArchivePtr zip(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        Fail("is damaged", zip_error_code_zip(&error));
    }
    source.release();  // the archive owns it now

    const zip_int64_t index = zip_name_locate(zip.get(), memberName, ZIP_FL_NOCASE);
    if (index < 0) {
        return std::nullopt;
    }
    // libzip leaks its reader when it opens a member whose encryption method it cannot decode, so
    // such a member is refused before it is opened.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &stat) < 0) {
        FailReading(zip_error_code_zip(zip_get_error(zip.get())));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE &&
        !zip_encryption_method_supported(stat.encryption_method, 0)) {
        Fail("is damaged", ZIP_ER_ENCRNOTSUPP);
    }
    MemberPtr member(zip_fopen_index_encrypted(zip.get(), static_cast<zip_uint64_t>(index), 0, password.c_str()));
    if (!member) {
        FailReading(zip_error_code_zip(zip_get_error(zip.get())));
    }

    std::string text;
    char buffer[16384];
    for (;;) {
        const zip_int64_t count = zip_fread(member.get(), buffer, sizeof buffer);
        if (count < 0) {
            FailReading(zip_error_code_zip(zip_file_get_error(member.get())));
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > MaxMemberSize) {
            throw ESettingDbError("The settings database archive is damaged: its member is too large");
        }
    }
    return text;
}

std::string WriteArchiveMember(const std::string& archive, const char* memberName, const std::string& text,
                               const std::string& password)
{
    // The buffer source frees its first buffer once it is rewritten, so it
    // gets a copy of its own.
    void* copy = nullptr;
    if (!archive.empty()) {
        copy = std::malloc(archive.size());
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, archive.data(), archive.size());
    }
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(copy, archive.size(), 1, &error));
    if (!source) {
        std::free(copy);
        Fail("cannot be written", zip_error_code_zip(&error));
    }
    // Kept after the archive closes: the new archive is read back from it.
    zip_source_keep(source.get());
    ArchivePtr zip(zip_open_from_source(source.get(), ZIP_CREATE, &error));
    if (!zip) {
        zip_source_free(source.get());  // the reference the archive did not take
        Fail("is damaged", zip_error_code_zip(&error));
    }

    // A member of the same name in other letter case is replaced too, as a
    // reader would take it for ours.
    zip_source_t* data = zip_source_buffer(zip.get(), text.data(), text.size(), 0);
    zip_int64_t index = zip_name_locate(zip.get(), memberName, ZIP_FL_NOCASE);
    if (data == nullptr) {
        index = -1;
    } else if (index >= 0) {
        index = zip_file_replace(zip.get(), static_cast<zip_uint64_t>(index), data, 0) == 0 ? index : -1;
    } else {
        index = zip_file_add(zip.get(), memberName, data, 0);
    }
    if (index < 0) {
        zip_source_free(data);
        Fail("cannot be written", zip_error_code_zip(zip_get_error(zip.get())));
    }
    const zip_uint64_t member = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip.get(), member, ZIP_CM_DEFLATE, 1) < 0 ||
        zip_file_set_encryption(zip.get(), member, ZIP_EM_TRAD_PKWARE, password.c_str()) < 0 ||
        zip_close(zip.get()) < 0) {
        Fail("cannot be written", zip_error_code_zip(zip_get_error(zip.get())));
    }
    zip.release();  // closed

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source.get(), &stat) < 0 || zip_source_open(source.get()) < 0) {
        Fail("cannot be written", zip_error_code_zip(zip_source_error(source.get())));
    }
    std::string written(static_cast<size_t>(stat.size), '\0');
    const zip_int64_t count = zip_source_read(source.get(), written.data(), written.size());
    zip_source_close(source.get());
    if (count != static_cast<zip_int64_t>(written.size())) {
        Fail("cannot be written", zip_error_code_zip(zip_source_error(source.get())));
    }
    return written;
}
