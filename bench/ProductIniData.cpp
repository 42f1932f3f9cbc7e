/*
 * Generates the text of a settings INI file from the key table and sets up a machine for the tool.
 * drv_install_ini walks the table once for the general section and once more per product, and
 * value_for derives each value from the key, product and row alone, so equal arguments give equal
 * text.
 */
#include "ProductIniData.h"

#include <cstdio>

#include <winsim/builder.h>

#include "ParamKeyTable.h"

namespace bench {

namespace {

// Values in the shapes a product section holds: numbers, names and driver folders.
std::string value_for(const ParamKeyEntry& entry, int product, int row) {
  const std::string key = entry.key;
  if (key == "Q_HardwareID" || key == "InstallDriver") return std::to_string(1000 + product);
  if (key == "bInstallDrvSelected") return product == 1 ? "1" : "0";
  // Other keys take their shape from the table row: row 3 gives "21", row 4 a name, row 5 a folder
  // path.
  switch (row % 3) {
    case 0:
      return std::to_string(row * 7 % 1000);
    case 1:
      return "Tavik " + product_section(product) + " " + key;
    default:
      return "inf\\" + product_section(product) + "\\XP";
  }
}

}  // namespace

std::string product_section(int number) {
  char name[16];
  // Four digits are a minimum, so 12 gives P0012 and 10000 gives P10000.
  std::snprintf(name, sizeof name, "P%04d", number);
  return name;
}

std::string drv_install_ini(int products) {
  std::string text = "; Settings of the install tool: one section per product.\r\n[__info]\r\n";
  for (int row = 0; row < ParamKeyCount; ++row) {
    const ParamKeyEntry& entry = ParamKeyTable[row];
    if (entry.kind == ParamKindInfo) text += std::string(entry.key) + "=" + value_for(entry, 0, row) + "\r\n";
  }
  for (int product = 1; product <= products; ++product) {
    text += "\r\n[" + product_section(product) + "]\r\n";
    for (int row = 0; row < ParamKeyCount; ++row) {
      const ParamKeyEntry& entry = ParamKeyTable[row];
      if (entry.kind != ParamKindInfo) text += std::string(entry.key) + "=" + value_for(entry, product, row) + "\r\n";
    }
  }
  return text;
}

std::shared_ptr<winsim::Machine> tool_machine() {
  return winsim::MachineBuilder("xp32").program(std::string(kToolFolder) + "qInst_Tools.exe").make_current();
}

}  // namespace bench
