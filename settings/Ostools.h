#pragma once
// Questions about the running Windows, restart, and the WOW64 file-system
// redirection of a 32-bit process.

// OS codes: one integer per Windows version.
enum : int {
    OsWin95 = 95,
    OsWin98 = 98,
    OsWin98SE = 982,
    OsWinMe = 982000,
    OsWinNT4 = 351,
    OsWin2000 = 2000,
    OsWinXP32 = 20005,
    OsWinXP64 = 200052,  // every version 5.2, always 64-bit
    OsVista32 = 200632,
    OsVista64 = 200664,
    OsOther = 1000,  // Windows 7 and later too
};

// Computed on the first call and kept until ResetOsCache.
int GetOsCode();
// *bits receives 64 or 32.
int GetOsCodeAndBits(int* bits);
// For tests that change the machine: the next calls compute the version and
// look up the WOW64 entry points again; the redirection counts as on.
void ResetOsCache();

bool IsMediaCenter();
bool IsUacEnabled();
void RebootComputer();

void LoadWow64Functions();
// True when this call turned the redirection off.
bool myWow64DisableWow64FsRedirection();
void myGetSystemWow64DirectoryA(char* buffer, unsigned size);
// Turns the redirection on again after a successful disable.
void myWow64RevertWow64FsRedirection();
