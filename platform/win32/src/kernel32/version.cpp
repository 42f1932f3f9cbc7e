// Version, system information and locale.
#include <cstring>

#include "../api.h"

using namespace winsim;

extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (!lpVersionInformation) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (machine.faults().get_version_error) return api::fail(*machine.faults().get_version_error, FALSE);
  const OsDescription& os = machine.os();
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA))
    return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  if (size == sizeof(OSVERSIONINFOEXA) && !os.ex_version_info) return api::fail(ERROR_INVALID_PARAMETER, FALSE);

  lpVersionInformation->dwMajorVersion = os.major;
  lpVersionInformation->dwMinorVersion = os.minor;
  // Windows 9x keeps the version in the high word of the build number.
  lpVersionInformation->dwBuildNumber =
      os.is_9x() ? DWORD(MAKELONG(os.build, MAKEWORD(os.minor, os.major))) : os.build;
  lpVersionInformation->dwPlatformId = os.platform_id;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  std::strncpy(lpVersionInformation->szCSDVersion, os.service_pack.c_str(),
               sizeof lpVersionInformation->szCSDVersion - 1);
  if (size == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(lpVersionInformation);
    ex->wServicePackMajor = os.sp_major;
    ex->wServicePackMinor = os.sp_minor;
    ex->wSuiteMask = os.suite_mask;
    ex->wProductType = os.product_type;
    ex->wReserved = 0;
  }
  return TRUE;
}

extern "C" void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const bool x64 = machine.os().x64;
  *lpSystemInfo = SYSTEM_INFO{};
  lpSystemInfo->wProcessorArchitecture = x64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  lpSystemInfo->dwPageSize = 4096;
  lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(ULONG_PTR(0x10000));
  lpSystemInfo->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(x64 ? ULONG_PTR(0x7FFFFFEFFFF) : ULONG_PTR(0x7FFEFFFF));
  lpSystemInfo->dwActiveProcessorMask = 0x3;
  lpSystemInfo->dwNumberOfProcessors = 2;
  lpSystemInfo->dwProcessorType = x64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  lpSystemInfo->dwAllocationGranularity = 0x10000;
  lpSystemInfo->wProcessorLevel = 6;
  lpSystemInfo->wProcessorRevision = 0x0F0B;
}

extern "C" LCID WINAPI GetUserDefaultLCID(void) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return machine.locale().user_lcid;
}

extern "C" LANGID WINAPI GetSystemDefaultLangID(void) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return machine.locale().system_langid;
}
