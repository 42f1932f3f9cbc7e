#include "CloseTvApplications.h"

#include <windows.h>

namespace {

struct TvWindow {
    const char* className;
    const char* title;  // nullptr: any title
    int tries;
};

const TvWindow TvWindows[] = {
    {"Koan", "PowerCinema", 1},
    {"T7IRCLS", nullptr, 1},
    {"eHome Render Window", nullptr, 1},
    {"TFormMain", "_TavikTvSchedule_", 1},
    {"#32770", "RmtHID", 5},
    {"Tkex451ZWForm", "TavikKex451HMain", 1},
    {"Tkex451HForm", "TavikKex451HMain", 1},
    {"Tkex451Main", "TavikKex451Main", 1},
    {"Tkex451VcrForm", "TavikKex451Main", 1},
    {"TtestMainForm", "WDH314 Test Program", 1},
    {"TFormMain", "_TavikTvSchedule_", 1},
    {"TreservationDataForm", "_TvScheduleMain_", 1},
};

}  // namespace

void CloseTvApplications()
{
    for (const TvWindow& tv : TvWindows) {
        for (int i = 0; i < tv.tries; ++i) {
            if (HWND window = FindWindowA(tv.className, tv.title)) {
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
        }
    }
}
