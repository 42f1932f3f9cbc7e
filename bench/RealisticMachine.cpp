/*
 * Fills a simulated machine with generated devices, files and registry keys in the amounts a
 * MachineContents gives. fill_machine holds the machine's lock while it runs the three add_
 * helpers, which take no lock themselves. For files, host_folder makes a folder through the
 * simulated file system and returns its host path, and write_host_file then writes there directly.
 * Names, IDs and texts are computed from loop counters, so equal contents give equal data.
 */
#include "RealisticMachine.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <winsim/devices.h>
#include <winsim/files.h>
#include <winsim/registry.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr int kOemPackages = 50;

// Names in the shapes the folders hold: "netrtl0012.inf", "shell0042.dll", ...
std::string numbered(const char* stem, int number, const char* extension) {
  static const char* const kPrefixes[] = {"net", "usb", "mdm", "disp", "hdaudio", "ks", "msports", "shell", "wia"};
  char name[64];
  // The number selects the prefix and is also printed, so names with one stem and extension stay
  // distinct: "lib", 42, "dll" gives 42 % 9 = 6 and msportslib0042.dll. As an index it must not be
  // negative.
  std::snprintf(name, sizeof name, "%s%s%04d.%s", kPrefixes[number % 9], stem, number, extension);
  return name;
}

// An INF with a models section of 20 PCI devices, about 2 KB as the system's INFs are.
std::string inf_text(int number) {
  std::string text = "; Driver package " + std::to_string(number) + "\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n"
                     "Class=System\r\nClassGUID={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\nProvider=%Maker%\r\n"
                     "DriverVer=07/01/2001,5.1.2600.0\r\n\r\n[Manufacturer]\r\n%Maker%=Models\r\n\r\n[Models]\r\n";
  for (int device = 0; device < 20; ++device) {
    char line[128];
    // The modulo keeps the vendor within four hex digits, 1000 to 8FFF; package 12 gets VEN_100C
    // with devices 0000 to 0013.
    std::snprintf(line, sizeof line, "%%Device%d%% = Install, PCI\\VEN_%04X&DEV_%04X\r\n", device, 0x1000 + number % 0x8000,
                  device);
    text += line;
  }
  text += "\r\n[Install]\r\nCopyFiles=Files\r\n\r\n[Files]\r\nsys" + std::to_string(number) +
          ".sys\r\n\r\n[Strings]\r\nMaker=\"Maker " + std::to_string(number) + "\"\r\n";
  // Each %DeviceN% used in the models section gets its string here, so both loops must run to the
  // same count.
  for (int device = 0; device < 20; ++device) text += "Device" + std::to_string(device) + "=\"Device\"\r\n";
  return text;
}

void write_host_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The host folder of a machine folder, made when missing.
fs::path host_folder(winsim::FileSystem& files, const std::string& folder) {
  files.make_folders(folder);
  return files.lookup(folder).host;
}

void add_files(winsim::Machine& machine, const MachineContents& contents) {
  winsim::FileSystem& files = machine.files();
  const winsim::StandardFolders folders = machine.folders();
  const fs::path inf = host_folder(files, folders.inf);
  for (int i = 0; i < contents.infs; ++i) {
    // The last 50 become OEM packages: of 1,500, index 1450 is oem0.inf and 1499 is oem49.inf.
    const bool oem = i >= contents.infs - kOemPackages;
    const std::string name = oem ? "oem" + std::to_string(i - (contents.infs - kOemPackages)) + ".inf" : numbered("", i, "inf");
    write_host_file(inf / name, inf_text(i));
    write_host_file(inf / (name.substr(0, name.size() - 4) + ".pnf"),
                    "PNF\r\nInfSource=C:\\Drivers\\Package" + std::to_string(i) + "\\" + name + "\r\n");
  }
  const std::string payload(512, 'x');
  const fs::path system32 = host_folder(files, folders.system);
  for (int i = 0; i < contents.system32_files; ++i)
    write_host_file(system32 / numbered("lib", i, i % 4 == 0 ? "exe" : "dll"), payload);
  const fs::path drivers = host_folder(files, folders.system + "\\drivers");
  for (int i = 0; i < contents.driver_files; ++i) write_host_file(drivers / numbered("drv", i, "sys"), payload);
}

// Class registrations, as COM servers leave them: a CLSID key with its InprocServer32 subkey.
void add_registry_keys(winsim::Registry& registry, int keys) {
  const auto classes = registry.create("HKLM\\SOFTWARE\\Classes\\CLSID");
  // Each pass makes two keys, so 100,000 keys take 50,000 passes and an odd count loses one.
  for (int i = 0; i < keys / 2; ++i) {
    char guid[48];
    // The wrapping multiplication scatters the first field, so keys are not created in sorted
    // order, and the modulo keeps the sum within 32 bits. The counter at the end makes each GUID
    // distinct: 1 gives {AE3779B1-0000-11D0-8000-00AA00000001}.
    std::snprintf(guid, sizeof guid, "{%08X-0000-11D0-8000-00AA00%06X}", 0x10000000u + unsigned(i) * 2654435761u % 0xEFFFFFFF,
                  unsigned(i));
    const auto server = registry.create_subkey(registry.create_subkey(classes, guid), "InprocServer32");
    winsim::set_key_value(*server, "", REG_SZ, winsim::reg_sz_bytes("C:\\WINDOWS\\system32\\" + numbered("lib", i % 2500, "dll")));
    winsim::set_key_value(*server, "ThreadingModel", REG_SZ, winsim::reg_sz_bytes("Both"));
  }
}

void add_devices(winsim::Machine& machine, int count) {
  for (int i = 0; i < count; ++i) {
    winsim::UsbDevice device;
    // Vendor and product together count in base 4096, so pairs do not repeat: device 5000 gets
    // 2001 and 0388 in hex.
    device.vendor = WORD(0x2000 + i / 0x1000);
    device.product = WORD(i % 0x1000);
    device.serial = "SN" + std::to_string(i);
    machine.devices().plug_usb(machine, device);
  }
}

}  // namespace

MachineContents realistic_contents() { return MachineContents{}; }

MachineContents contents_with_files_per_folder(int files_per_folder) {
  // Registry keys and devices keep their defaults, so two results differ only in folder sizes.
  MachineContents contents;
  contents.infs = files_per_folder / 2;  // each INF has its PNF
  contents.system32_files = files_per_folder;
  contents.driver_files = files_per_folder;
  return contents;
}

void fill_machine(winsim::Machine& machine, const MachineContents& contents) {
  auto guard = machine.lock();
  add_devices(machine, contents.devices);  // before the driver packages: nothing to install them with
  add_files(machine, contents);
  add_registry_keys(machine.registry(), contents.registry_keys);
}

}  // namespace bench
