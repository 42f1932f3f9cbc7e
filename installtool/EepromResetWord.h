// The word that makes the EEPROM tool reset a device's EEPROM: a setting of the machine with the
// shipped default. It goes to the tool's command line and is never logged.
#pragma once

#include <string>

inline constexpr char DefaultEepromResetWord[] = "kez";

// A REG_SZ value below HKEY_LOCAL_MACHINE that an administrator can set.
inline constexpr char EepromResetWordKey[] = "Software\\Tavikon\\InstllShield_Install";
inline constexpr char EepromResetWordValue[] = "EepromResetWord";

// The configured word when it is set and made only of letters and digits, else the default.
std::string GetEepromResetWord();
