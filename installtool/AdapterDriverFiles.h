// The driver files of the USB DVB-T adapter under the Windows folder: its loader and its BDA driver.
#pragma once

inline const char* const AdapterDriverFiles[] = {"\\system32\\drivers\\ntrload2.sys", "\\system32\\drivers\\ntrbda2.sys"};
