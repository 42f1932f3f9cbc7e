// What the device tests share: a driver package for a USB tuner and device-set helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <processthreadsapi.h>
#include <setupapi.h>

#include "winsim/builder.h"

namespace device_test {

inline constexpr const char* kPackage = "C:\\Drivers\\Tuner";
inline constexpr const char* kInf = "C:\\Drivers\\Tuner\\tuner.inf";
inline constexpr const char* kTunerId = "USB\\VID_1234&PID_5678";
inline constexpr const char* kTunerInstance = "USB\\VID_1234&PID_5678\\SN0001";
inline constexpr const char* kMediaClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* kTunerInterface = "{71985F48-1CA1-11D3-9CC8-00C04F7971E0}";

// An INF for the tuner; `models` are the model lines of both platforms.
inline std::string tuner_inf(const std::string& models = "%Tuner.Desc%=Tuner,USB\\VID_1234&PID_5678\r\n",
                             const std::string& files = "tunerdrv.sys\r\n") {
  return "; test package\r\n"
         "[Version]\r\n"
         "Signature=\"$Windows NT$\"\r\n"
         "Class=Media\r\n"
         "ClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
         "Provider=%Vendor%\r\n"
         "DriverVer=03/15/2008,1.2.3.4\r\n"
         "\r\n[Manufacturer]\r\n%Vendor%=Models,NTx86,NTamd64\r\n"
         "\r\n[Models.NTx86]\r\n" + models +
         "\r\n[Models.NTamd64]\r\n" + models +
         "\r\n[DestinationDirs]\r\nDefaultDestDir=12\r\n"
         "\r\n[Tuner.NT]\r\nCopyFiles=Tuner.Files\r\nAddReg=Tuner.AddReg\r\n"
         "\r\n[Tuner.NT.Services]\r\nAddService=tunerdrv,0x00000002,Tuner.Service\r\n"
         "\r\n[Tuner.NT.Interfaces]\r\nAddInterface={71985F48-1CA1-11D3-9CC8-00C04F7971E0},GLOBAL\r\n"
         "\r\n[Tuner.Files]\r\n" + files +
         "\r\n[Tuner.AddReg]\r\nHKR,,NTMPDriver,,tunerdrv.sys\r\nHKR,,Bandwidth,0x00010001,8\r\n"
         "\r\n[Tuner.Service]\r\nDisplayName=%Tuner.Desc%\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
         "ServiceBinary=%12%\\tunerdrv.sys\r\n"
         "\r\n[SourceDisksNames]\r\n1=%Disk%,,,\r\n"
         "\r\n[SourceDisksFiles]\r\ntunerdrv.sys=1\r\n"
         "\r\n[Strings]\r\nVendor=\"Test Vendor\"\r\nTuner.Desc=\"Test DVB-T Tuner\"\r\nDisk=\"Driver disk\"\r\n";
}

inline winsim::UsbDevice tuner(std::string serial = "SN0001") {
  winsim::UsbDevice device;
  device.vendor = 0x1234;
  device.product = 0x5678;
  device.serial = std::move(serial);
  device.description = "DVB-T Tuner";
  return device;
}

// A builder with the tuner's package in C:\Drivers\Tuner.
inline winsim::MachineBuilder with_package(std::string_view preset = "xp32") {
  winsim::MachineBuilder builder(preset);
  builder.file(kInf, tuner_inf()).file(std::string(kPackage) + "\\tunerdrv.sys", "driver v1");
  return builder;
}

// Starts a program in the package folder and waits for it: its exit code, 0xFFFFFFFF when it does
// not start.
inline DWORD run_in_package(const std::string& command_line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, kPackage, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command_line << ": " << GetLastError();
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return exit_code;
}

// The instance ids of a device set.
inline std::vector<std::string> instance_ids(HDEVINFO set) {
  std::vector<std::string> ids;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    char id[256];
    if (SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) ids.push_back(id);
  }
  return ids;
}

// Calls `act(set, data, instance_id)` on each present device of every class; the number of calls
// that returned true.
template <class Act>
int count_present_where(Act act) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  int count = 0;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    char id[256];
    SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr);
    if (act(set, data, std::string(id))) ++count;
  }
  SetupDiDestroyDeviceInfoList(set);
  return count;
}

// Removes every present device whose instance id is `instance`; the number removed.
inline int remove_present(const std::string& instance) {
  return count_present_where([&](HDEVINFO set, SP_DEVINFO_DATA& data, const std::string& id) {
    return id == instance && SetupDiRemoveDevice(set, &data);
  });
}

inline std::vector<std::string> class_devices(const GUID* guid, DWORD flags) {
  HDEVINFO set = SetupDiGetClassDevsA(guid, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> ids = instance_ids(set);
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

inline std::string reg_string(winsim::Machine& machine, const std::string& key, const std::string& name) {
  const winsim::RegValue* value = machine.registry().value(key, name);
  if (!value || value->data.empty()) return "<missing>";
  return std::string(reinterpret_cast<const char*>(value->data.data()));
}

inline const std::string kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
inline const std::string kClass = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";
inline const std::string kServices = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
inline const std::string kDeviceClasses = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";

}  // namespace device_test
