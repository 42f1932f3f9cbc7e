#pragma once
// Product-model helpers shared by the settings, the install tool and the
// settings generator.

#include <string>

class TStringList;

// Model name of a product number; "Error" for a number without one.
const char* GetModelName(int productNumber);
// File name of the capture library of a product number; "Error" when none.
const char* GetCaptureDllName(int productNumber);
// Brand text of an OEM company code; "Error" for an unknown code.
const char* GetOemName(int oemCode);

// The folder of the running program, with its trailing "\".
std::string GetProgramFolder();

// The settings INI of the user's language beside the program, or
// drvInstall.ini beside it when that file is missing.
std::string GetLocalizedInstallIniPath();
// _qSetup.ini beside the program.
std::string GetSetupIniPath();

// Six digits yymmdd of a build date written as "Sep 21 2007".
std::string MakeBuildDateStamp(const char* buildDate);

// Clears the list and adds every piece of the text between separators,
// trimmed; the end of the text ends the last piece. Gives the list's count.
int SplitTrimmed(const std::string& text, TStringList* list, char separator);
