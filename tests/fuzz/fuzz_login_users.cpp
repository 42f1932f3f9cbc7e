// Any bytes as the generator's login users on the machine (the value's type from the first byte,
// mostly REG_MULTI_SZ, its data the rest) and as one user entry: the users loaded are well formed,
// and a password is checked against each one cheap enough to hash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>
#include <winsim/builder.h>

#include "LoginUsers.h"

namespace {

const DWORD kTypes[] = {REG_MULTI_SZ, REG_MULTI_SZ, REG_MULTI_SZ, REG_SZ, REG_BINARY, REG_DWORD};
const int kCheapIterations = 64;

void CheckUser(const LoginUser& user)
{
    if (user.iterations < 1 || user.salt.empty() || user.hash.size() != 32) {
        std::abort();
    }
    if (user.iterations <= kCheapIterations) {
        IsLoginPassword(user, user.name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = winsim::MachineBuilder("xp32").make_current();
    if (size == 0) {
        return 0;
    }
    const std::vector<BYTE> value(data + 1, data + size);
    machine->registry().set_value(std::string("HKLM\\") + LoginUsersKey, LoginUsersValue,
                                  kTypes[data[0] % std::size(kTypes)], value);
    machine->log().clear();
    for (const LoginUser& user : LoadLoginUsers()) {
        CheckUser(user);
    }
    LoginUser user;
    if (ParseLoginUser(std::string(value.begin(), value.end()), &user)) {
        CheckUser(user);
    }
    return 0;
}
