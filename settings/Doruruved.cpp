#include "Doruruved.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

namespace {

const char ErrorText[] = "Error";

struct NumberName {
    int number;
    const char* name;
};

struct NumbersName {
    std::vector<int> numbers;
    const char* name;
};

const NumberName ModelNames[] = {
    {111, "WDH314"},   {112, "WDH314Pro"}, {222, "WDH314_PCI"}, {235, "WDH235"}, {237, "FYQ237"},
    {238, "FYQ238"},   {301, "HZ468"},     {302, "QF468D"},     {420, "QF420"},  {452, "XN452"},
    {459, "QF459"},    {461, "QF461"},     {481, "QF481"},      {517, "XN517"},  {536, "QF53X"},
    {608, "WDH725"},   {652, "FYQ652"},    {654, "KEX65x"},     {725, "FYQ725"}, {731, "JWL731"},
    {735, "XN735"},    {743, "XN743"},     {745, "XN745"},      {759, "WDH759"}, {814, "XN814"},
    {836, "XN836"},    {842, "HZ842"},     {846, "QF846"},      {850, "KEXxxx"}, {855, "ZD_VGA"},
    {914, "RV914"},    {925, "XN925"},     {926, "QF926"},      {957, "WDH957"}, {962, "WDH962"},
    {1000, "Dummy"},   {4681, "XN468"},    {7451, "HZ745"},     {7591, "HZ759"},
};

const NumbersName CaptureDllNames[] = {
    {{235, 652, 850, 855}, "kvCapture.dll"},
    {{111, 112, 222}, "wdh314Src.dll"},
    {{237, 238, 608, 725, 759, 957}, "wdh957.dll"},
    {{301}, "Hz468.dll"},
    {{302, 420, 452, 459, 461, 481, 536, 743, 814, 836, 842, 846, 914, 925, 926}, "Bda_RN.dll"},
    {{517}, "xn517Dll.dll"},
    {{731, 735}, "basaltDll.dll"},
    {{745}, "xn745Dll.dll"},
    {{962, 7591}, "Hz759.dll"},
    {{654}, "Kex65xDll.dll"},
    {{4681}, "Xn468.dll"},
    {{7451}, "HZ745.dll"},
};

const NumberName OemNames[] = {
    {1, "ZuMarka"}, {2, "Tavik"}, {3, "Gravlin"},   {5, "Solvane"}, {7, "TKR47"},  {9, "Vessko"},  {11, "Ruvon"},
    {13, "ZVQ"},    {14, "Quorvell"}, {15, "Fentry"}, {16, "Oblo"},  {17, "Sefami"}, {18, "Tarvon"},
};

// Settings INI file names by the user's locale id.
const NumbersName LocalizedIniNames[] = {
    {{1028, 3076}, "drvInstall.cht"},
    {{2052}, "drvInstall.chs"},
    {{1041}, "drvInstall.jpn"},
    {{1036, 2060, 3084, 4108, 5132, 6156}, "drvInstall.FRA"},
    {{1031, 2055, 3079, 4103, 5127}, "drvInstall.DEU"},
    {{1040, 2064}, "drvInstall.ITA"},
    {{1043, 2067}, "drvInstall.NLD"},
    {{1034, 2058, 3082, 4106, 5130, 6154, 7178, 8202, 9226, 10250, 11274, 12298, 13322, 14346, 15370, 16394,
      17418, 18442, 19466, 20490},
     "drvInstall.ENS"},
};

const char DefaultIniName[] = "drvInstall.ini";

template <size_t N>
const char* FindName(const NumberName (&table)[N], int number)
{
    for (const NumberName& row : table) {
        if (row.number == number) {
            return row.name;
        }
    }
    return ErrorText;
}

template <size_t N>
const char* FindName(const NumbersName (&table)[N], int number, const char* otherwise)
{
    for (const NumbersName& row : table) {
        if (std::find(row.numbers.begin(), row.numbers.end(), number) != row.numbers.end()) {
            return row.name;
        }
    }
    return otherwise;
}

}  // namespace

const char* GetModelName(int productNumber)
{
    return FindName(ModelNames, productNumber);
}

const char* GetCaptureDllName(int productNumber)
{
    return FindName(CaptureDllNames, productNumber, ErrorText);
}

const char* GetOemName(int oemCode)
{
    return FindName(OemNames, oemCode);
}

std::string GetProgramFolder()
{
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return ExtractFilePath(std::string(path, length));
}

std::string GetLocalizedInstallIniPath()
{
    const std::string folder = GetProgramFolder();
    const char* name = FindName(LocalizedIniNames, static_cast<int>(GetUserDefaultLCID()), DefaultIniName);
    const std::string path = folder + name;
    return FileExists(path) ? path : folder + DefaultIniName;
}

std::string GetSetupIniPath()
{
    return GetProgramFolder() + "_qSetup.ini";
}

std::string MakeBuildDateStamp(const char* buildDate)
{
    const std::string text = UpperCase(buildDate != nullptr ? buildDate : "");

    static const char* const MonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV"};
    int month = 12;
    for (int m = 0; m < 11; ++m) {
        if (text.find(MonthNames[m]) != std::string::npos) {
            month = m + 1;
            break;
        }
    }

    // The year is the first run of exactly four digits.
    int year = 0;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end - i == 4) {
            year = std::stoi(text.substr(i, 4));
            break;
        }
        i = end > i ? end : i + 1;
    }

    int day = 0;
    for (int d = 1; d <= 31 && day == 0; ++d) {
        char padded[16];
        char plain[16];
        std::snprintf(padded, sizeof padded, " %02d ", d);
        std::snprintf(plain, sizeof plain, " %d ", d);
        if (text.find(plain) != std::string::npos || (d <= 9 && text.find(padded) != std::string::npos)) {
            day = d;
        }
    }

    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%2.2d%2.2d%2.2d", year % 100, month, day);
    return stamp;
}

int SplitTrimmed(const std::string& text, TStringList* list, char separator)
{
    list->Clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            list->Add(Trim(text.substr(start)));
            break;
        }
        list->Add(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return list->Count();
}
