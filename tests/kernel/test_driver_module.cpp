// A driver module for the loader test: it reports its entry and unload in the kernel log.
#include <wdm.h>

namespace {
VOID Unload(PDRIVER_OBJECT driver) {
    DbgPrint("testmodule: unload %s\n", driver->DriverUnload == Unload ? "ok" : "bad");
}
}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    driver->DriverUnload = Unload;
    DbgPrint("testmodule: entry with %d characters of registry path\n", int(path->Length / sizeof(WCHAR)));
    return STATUS_SUCCESS;
}
