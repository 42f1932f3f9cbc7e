// The Open dialog component over GetOpenFileNameA.
#pragma once

#include "vcl/SysUtils.h"

class TOpenDialog {
public:
    // Shows the dialog; true when a file was chosen, which FileName then holds. Cancel, and a
    // dialog that could not be shown, give false and keep FileName.
    bool Execute();

    AnsiString DefaultExt;  // without the dot
    AnsiString FileName;    // the name the box starts with; the chosen path after Execute
    AnsiString Filter;      // description|pattern pairs: "INF files|*.inf|All|*.*"
    AnsiString InitialDir;
    AnsiString Title;
};
