#include "LoginUsers.h"

#include <windows.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>

#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr size_t HashLength = 32;
constexpr int MaxIterations = 10000000;

// The shipped users.
const char* const DefaultLoginUsers[] = {
    "Tavik:100000:b9115af767e42c3c2017fe99eb5e8f75:707dbb86cd8a8ee71f6667605fd4059e8f569c7eb7d1ccf529825dc7b476f6b7",
    "Vemk:100000:6ed45e3cc13db6e3214a811c6577758d:29e6030debaaf39aa405d4a81f5599f90268d64aa6f7aa507180feb3c30e237b",
    "Kaz:100000:2fe1749366c61e3bbb8f71e88dcb96db:2c7c06f0fcd1df19248259d56435ba99e4ed657a4d2aae2dfa3021daa4a61517",
    "Qov:100000:ed3c4bf040b783097b4766b489c21cfc:d6c486680dc031ef708b3e6b7f280a2466ca7241368d9d26817f0258c4cc68cd",
    "Mordo:100000:6c7c591bae4e89ae986865cde3ec1e6e:380ce818263224e8a7f33bee00030d7bb84b8d6bdffbb5e8b073b69760c0df07",
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool ParseHex(const AnsiString& text, std::vector<uint8_t>* bytes)
{
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// The strings of the machine's value; false when the value is not set. A value that is set but
// cannot be read, or is of another type, lists nobody.
bool ReadMachineList(std::vector<AnsiString>* entries)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, LoginUsersKey, 0, KEY_READ, &key);
    DWORD type = 0;
    std::vector<char> data;
    if (status == ERROR_SUCCESS) {
        DWORD size = 0;
        status = RegQueryValueExA(key, LoginUsersValue, nullptr, &type, nullptr, &size);
        data.assign(size + 2, '\0');  // room for the terminators a value may lack
        if (status == ERROR_SUCCESS && type == REG_MULTI_SZ) {
            status = RegQueryValueExA(key, LoginUsersValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        }
        RegCloseKey(key);
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (status != ERROR_SUCCESS) {
        OutputDebugStringA(Format("The machine's login users cannot be read (error %d); nobody can log in\n",
                                  static_cast<int>(status))
                               .c_str());
        return true;
    }
    if (type != REG_MULTI_SZ) {
        OutputDebugStringA("The machine's login users are not a REG_MULTI_SZ value; nobody can log in\n");
        return true;
    }
    for (const char* entry = data.data(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        entries->push_back(entry);
    }
    return true;
}

}  // namespace

bool ParseLoginUser(const AnsiString& entry, LoginUser* user)
{
    // The name may hold colons: the three fixed fields are taken from the end.
    const size_t hashColon = entry.rfind(':');
    if (hashColon == AnsiString::npos || hashColon == 0) {
        return false;
    }
    const size_t saltColon = entry.rfind(':', hashColon - 1);
    if (saltColon == AnsiString::npos || saltColon == 0) {
        return false;
    }
    const size_t iterationsColon = entry.rfind(':', saltColon - 1);
    if (iterationsColon == AnsiString::npos || iterationsColon == 0) {
        return false;
    }
    LoginUser parsed;
    parsed.name = entry.substr(0, iterationsColon);
    parsed.iterations = StrToIntDef(entry.substr(iterationsColon + 1, saltColon - iterationsColon - 1), 0);
    if (parsed.iterations < 1 || parsed.iterations > MaxIterations ||
        !ParseHex(entry.substr(saltColon + 1, hashColon - saltColon - 1), &parsed.salt) ||
        !ParseHex(entry.substr(hashColon + 1), &parsed.hash) || parsed.hash.size() != HashLength) {
        return false;
    }
    *user = std::move(parsed);
    return true;
}

std::vector<LoginUser> LoadLoginUsers()
{
    std::vector<AnsiString> entries;
    if (!ReadMachineList(&entries)) {
        entries.assign(std::begin(DefaultLoginUsers), std::end(DefaultLoginUsers));
    }
    std::vector<LoginUser> users;
    for (size_t i = 0; i < entries.size(); ++i) {
        LoginUser user;
        if (ParseLoginUser(entries[i], &user)) {
            users.push_back(std::move(user));
        } else {
            OutputDebugStringA(Format("Login user %zu of the machine's list is malformed; skipped\n", i).c_str());
        }
    }
    return users;
}

std::vector<uint8_t> HashLoginPassword(const AnsiString& password, const std::vector<uint8_t>& salt, int iterations)
{
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, QByteArray(password.data(), static_cast<qsizetype>(password.size())),
        QByteArray(reinterpret_cast<const char*>(salt.data()), static_cast<qsizetype>(salt.size())), iterations,
        HashLength);
    return std::vector<uint8_t>(key.begin(), key.end());
}

bool IsLoginPassword(const LoginUser& user, const AnsiString& password)
{
    const std::vector<uint8_t> hash = HashLoginPassword(password, user.salt, user.iterations);
    if (hash.size() != user.hash.size()) {
        return false;
    }
    uint8_t difference = 0;
    for (size_t i = 0; i < hash.size(); ++i) {
        difference |= static_cast<uint8_t>(hash[i] ^ user.hash[i]);
    }
    return difference == 0;
}
