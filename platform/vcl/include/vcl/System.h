// The program's parameters, as the run-time library keeps them.
#pragma once

#include "vcl/SysUtils.h"

// Called once by the program's entry before anything reads the parameters: argv[1..] become
// parameters 1 to n.
void SetProgramArguments(int argc, const char* const* argv);

// Number of parameters after the program's name.
int ParamCount();
// Parameter 0 is the program's full path on the machine; an index outside 0..ParamCount() gives "".
AnsiString ParamStr(int index);
// The whole command line: the program's path in double quotes, then each parameter after one blank
// (in double quotes when it holds a blank or is empty).
AnsiString CmdLine();
