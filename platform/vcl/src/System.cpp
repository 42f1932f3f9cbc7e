#include "vcl/System.h"

#include <vector>

#include <windows.h>

namespace {

std::vector<AnsiString>& arguments() {
    static std::vector<AnsiString> list;
    return list;
}

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

}  // namespace

void SetProgramArguments(int argc, const char* const* argv)
{
    arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int ParamCount() { return int(arguments().size()); }

AnsiString ParamStr(int index)
{
    if (index == 0) {
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        return AnsiString(path, length < MAX_PATH ? length : 0);
    }
    if (index < 0 || index > ParamCount()) {
        return "";
    }
    return arguments()[index - 1];
}

AnsiString CmdLine()
{
    AnsiString line = Quoted(ParamStr(0));
    for (const AnsiString& argument : arguments()) {
        const bool needsQuotes = argument.empty() || argument.find(' ') != AnsiString::npos;
        line += " " + (needsQuotes ? Quoted(argument) : argument);
    }
    return line;
}
