// The tool's command-line state: parsed once at start-up, read by every part of the run.
#pragma once

#include <string>

class CmdLineParam {
public:
    static const int MaxTokens = 10;

    // Splits the text at blanks into at most ten tokens and sets the flags and the device id.
    static void Parse(const std::string& text);

    static bool HasTokens();
    static bool IsAutoInstall();
    static bool IsAutoUninstall();
    // The last token from 100 to 4999; 0 when there was none.
    static int GetDeviceId();
    static bool IsFromInstallShield();
    static bool IsSilent();

    static int GetTokenCount();
    static std::string GetToken(int index);  // "" past the count
    // Set by "/dbtn2"; nothing reads it further.
    static bool IsUninstallButtonDisabled();
    // A token was a number that is neither 0, 1 nor a device id (99, 5000, -3): the run cannot
    // tell which product or job was meant.
    static bool HasUnknownNumber();
};
