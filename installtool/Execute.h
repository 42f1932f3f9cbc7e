// Starting outside programs: without waiting, waiting while the calling thread handles its
// messages, or under another user's account.
#pragma once

#include <windows.h>

#include <string>

// Starts the command line without waiting.
void LaunchProcess(const std::string& commandLine);
// The started process's handle (the caller closes it); null after the error box on failure.
HANDLE StartProcess(const std::string& commandLine);
void ShowLaunchError(HWND owner, const std::string& caption, const std::string& commandLine, DWORD errorCode);

// Start the program and wait for its end; gives its exit code, or STILL_ACTIVE (259) when it could not
// be started. *running is 1 while it runs and 0 after. Meanwhile the calling thread's messages are
// handled: with pumpTime 0 all along, else only during the first pumpTime milliseconds.
DWORD RunAndWait(const std::string& commandLine, int* running, int pumpTime);
// The same for a program path, put in double quotes, and its arguments.
DWORD RunQuotedAndWait(const std::string& programPath, const std::string& arguments, int* running, int pumpTime);

// Runs the program under the account and waits for its end without handling messages; false when
// the logon or the start fails. *exitCode (when given) receives the program's exit code.
bool RunAsUserAndWait(const std::string& applicationPath, const std::string& commandLine, const std::string& domain,
                      const std::string& userName, const std::string& password, DWORD* exitCode = nullptr);
