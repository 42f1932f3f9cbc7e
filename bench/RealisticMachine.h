// Machines filled as a Windows XP machine in use is: an INF folder of system INFs and a few OEM
// driver packages, each with its PNF, full system32 and system32\drivers folders, a large registry
// and many devices. The benchmarks' own machines are near-empty otherwise.
#pragma once

#include <winsim/machine.h>

namespace bench {

struct MachineContents {
  int infs = 1'500;             // INF files in the INF folder, each with its PNF; 50 of them OEM packages
  int system32_files = 2'500;
  int driver_files = 1'000;     // in system32\drivers
  int registry_keys = 100'000;  // added below HKLM\SOFTWARE\Classes
  int devices = 1'000;          // USB devices plugged in, without drivers
};

// A machine as a real one is filled; `files_per_folder` gives each of the three folders that many.
MachineContents realistic_contents();
MachineContents contents_with_files_per_folder(int files_per_folder);

// Adds the contents to the machine. The files are written into the drive's host folder directly,
// as a disk would be filled before the machine is started.
void fill_machine(winsim::Machine& machine, const MachineContents& contents);

}  // namespace bench
