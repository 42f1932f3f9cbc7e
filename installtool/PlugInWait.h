// Waiting for a product's device on an install thread: the plug-in prompt loop, in its forms, and
// the settle loop after a driver stage.
//
//     PlugInWait wait(*this);              // inside the thread's Execute
//     if (!wait.ForInf(inf)) { Terminate(); return; }
//     HARDWARE_ID record = wait.Settle(secondInf);
#pragma once

#include <functional>

#include "install_Thread.h"

class PlugInWait {
public:
    explicit PlugInWait(InstallThread& thread) : thread_(thread) {}

    // Up to 14 passes of {wait 2 s; re-enumerate and refresh}; passes 1 to 13 match the INF and
    // stop at a match with a vendor id. Gives the last match made, whatever its vendor id.
    HARDWARE_ID Settle(PerInfFile* inf);

    // Until a device of the INF is present: true, the match stored on the INF. The connect prompt
    // comes after each look that finds none; false when the user does not press OK.
    bool ForInf(PerInfFile* inf);
    // As ForInf for INF slots 0 and 1 of the running Windows, true when a device of either is
    // present; the matches are not stored.
    bool ForFirstTwoInfs();
    // Until a device of any of INF slots 0 to 5 of the running Windows is present, up to the first
    // missing slot: true, the slot of the present device the current INF; the matches are not stored.
    bool ForAnyInfSlot();

private:
    // {re-enumerate and refresh; wait 1 s; look} until the look finds the device, with the connect
    // prompt between looks.
    bool Until(const std::function<bool()>& devicePresent);
    // The INF's best match is a present device; the match is stored on the INF when asked.
    bool MatchPresent(PerInfFile* inf, bool store);

    InstallThread& thread_;
};
