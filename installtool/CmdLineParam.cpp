#include "CmdLineParam.h"

#include <windows.h>

#include <vcl.h>

namespace {

// The state of the process, in one place.
struct CmdLineState {
    std::string tokens[CmdLineParam::MaxTokens];
    int tokenCount = 0;
    int autoInstall = 0;
    int autoUninstall = 0;
    int deviceId = 0;
    int disableUninstallButton = 0;
    int fromInstaller = 0;
    int silent = 0;
    int unknownNumber = 0;  // a number that is neither 0, 1 nor a device id
};

CmdLineState state;

void WriteBanner(const std::string& text)
{
    const char* const banner = "***************qInst_Tools.exe****************";
    OutputDebugStringA(banner);
    OutputDebugStringA(text.c_str());
    OutputDebugStringA(banner);
}

struct Switch {
    const char* name;
    int CmdLineState::*flag;
};

const Switch kSwitches[] = {
    {"/dbtn2", &CmdLineState::disableUninstallButton},
    {"/installshield", &CmdLineState::fromInstaller},
    {"/s", &CmdLineState::silent},
};

// A token that reads as an integer, also one too large for 32 bits.
bool IsNumber(const AnsiString& token)
{
    if (StrToIntDef(token, -1) != -1 || StrToIntDef(token, 0) != 0) {
        return true;
    }
    const size_t sign = token[0] == '+' || token[0] == '-' ? 1 : 0;
    return token.size() > sign && token.find_first_not_of("0123456789", sign) == AnsiString::npos;
}

}  // namespace

void CmdLineParam::Parse(const std::string& text)
{
    WriteBanner(text);
    state = CmdLineState();

    AnsiString rest = Trim(text);
    while (!rest.empty() && state.tokenCount < MaxTokens) {
        const size_t blank = rest.find(' ');
        if (blank == AnsiString::npos) {
            state.tokens[state.tokenCount++] = rest;
            rest.clear();
        } else {
            state.tokens[state.tokenCount++] = rest.substr(0, blank);
            rest = Trim(rest.substr(blank + 1));
        }
    }

    for (int i = 0; i < MaxTokens && !state.tokens[i].empty(); ++i) {
        const int value = StrToIntDef(state.tokens[i], -1);
        if (value >= 100 && value <= 4999) {
            state.deviceId = value;
        } else if (value == 1) {
            state.autoInstall = 1;
        } else if (value == 0) {
            state.autoUninstall = 1;
        } else if (IsNumber(state.tokens[i])) {
            state.unknownNumber = 1;
        } else {
            const AnsiString word = LowerCase(state.tokens[i]);
            for (const Switch& known : kSwitches) {
                if (word == known.name) {
                    state.*known.flag = 1;
                }
            }
        }
    }
}

bool CmdLineParam::HasTokens() { return state.tokenCount > 0; }
bool CmdLineParam::IsAutoInstall() { return state.autoInstall != 0; }
bool CmdLineParam::IsAutoUninstall() { return state.autoUninstall != 0; }
int CmdLineParam::GetDeviceId() { return state.deviceId; }
bool CmdLineParam::IsFromInstallShield() { return state.fromInstaller != 0; }
bool CmdLineParam::IsSilent() { return state.silent != 0; }
int CmdLineParam::GetTokenCount() { return state.tokenCount; }
bool CmdLineParam::IsUninstallButtonDisabled() { return state.disableUninstallButton != 0; }
bool CmdLineParam::HasUnknownNumber() { return state.unknownNumber != 0; }

std::string CmdLineParam::GetToken(int index)
{
    return index >= 0 && index < state.tokenCount ? state.tokens[index] : std::string();
}
