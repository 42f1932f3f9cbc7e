// The bodies of the programs every machine has.
#pragma once

#include "winsim/programs.h"

namespace winsim {

ProgramResult run_regsvr32(ProgramRun& run);
ProgramResult run_msiexec(ProgramRun& run);
ProgramResult run_hotfix_kb822603(ProgramRun& run);
ProgramResult run_dpinst(ProgramRun& run);
ProgramResult run_dpinst_x64(ProgramRun& run);
ProgramResult run_inst_x64(ProgramRun& run);

// A name that stays the same for the same text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" made from
// the upper-cased text, standing for the class id of a COM server or the product code of a package.
std::string stable_guid(std::string_view text);

}  // namespace winsim
