// Driver entry: the service key setting, then the kernel-streaming registration.
#include "device.h"

LONG g_DefaultBandwidthMHz = 8;

namespace {

const LONG kFallbackBandwidthMHz = 8;

}  // namespace

// "bandwidth" counts only as a REG_DWORD from 5 to 8 MHz; anything else gives 8.
LONG ReadBandwidthSetting(PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);

    HANDLE key = NULL;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_QUERY_VALUE, &attributes))) {
        return kFallbackBandwidthMHz;
    }

    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, u"bandwidth");

    // Partial information header (12 bytes) plus one 4-byte word.
    ULONG buffer[4] = {};
    ULONG resultLength = 0;
    PKEY_VALUE_PARTIAL_INFORMATION info = (PKEY_VALUE_PARTIAL_INFORMATION)buffer;
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, sizeof(buffer),
                                      &resultLength);
    ZwClose(key);

    if (!NT_SUCCESS(status) || info->Type != REG_DWORD || info->DataLength != sizeof(ULONG)) {
        return kFallbackBandwidthMHz;
    }
    LONG value = 0;
    RtlCopyMemory(&value, info->Data, sizeof(value));
    if (value < BANDWIDTH_MIN_MHZ || value > BANDWIDTH_MAX_MHZ) {
        return kFallbackBandwidthMHz;
    }
    return value;
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    g_DefaultBandwidthMHz = ReadBandwidthSetting(registryPath);
    DbgPrint("ntrbda2: default bandwidth %d MHz\n", (int)g_DefaultBandwidthMHz);
    return KsInitializeDriver(driverObject, registryPath, &DeviceDescriptor);
}
