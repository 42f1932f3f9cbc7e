// The USB driver library: descriptor parsing and select-configuration requests.
#include "internal.h"

#include <usbdlib.h>

namespace {
constexpr ULONG kLibraryTag = ksim::Tag("USBD");

// The next descriptor of the configuration at or after `start`, bounded by wTotalLength.
PUSB_COMMON_DESCRIPTOR Next(PVOID buffer, ULONG total, PUCHAR position, LONG type) {
    auto begin = static_cast<PUCHAR>(buffer);
    auto end = begin + total;
    while (position + sizeof(USB_COMMON_DESCRIPTOR) <= end) {
        auto common = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(position);
        if (common->bLength < sizeof(USB_COMMON_DESCRIPTOR) || position + common->bLength > end) return nullptr;
        if (type == -1 || common->bDescriptorType == type) return common;
        position += common->bLength;
    }
    return nullptr;
}

ULONG CountEndpoints(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR interface) {
    ULONG count = 0;
    auto position = reinterpret_cast<PUCHAR>(interface) + interface->bLength;
    while (auto d = Next(configuration, configuration->wTotalLength, position, -1)) {
        if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE) break;
        if (d->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE) ++count;
        position = reinterpret_cast<PUCHAR>(d) + d->bLength;
    }
    return count;
}
}  // namespace

extern "C" {

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType) {
    return Next(DescriptorBuffer, TotalLength, static_cast<PUCHAR>(StartPosition), DescriptorType);
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                             PVOID StartPosition, LONG InterfaceNumber,
                                                             LONG AlternateSetting, LONG InterfaceClass,
                                                             LONG InterfaceSubClass, LONG InterfaceProtocol) {
    auto position = static_cast<PUCHAR>(StartPosition);
    const ULONG total = ConfigurationDescriptor->wTotalLength;
    while (auto d = Next(ConfigurationDescriptor, total, position, USB_INTERFACE_DESCRIPTOR_TYPE)) {
        auto interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
        if (d->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR) &&
            (InterfaceNumber == -1 || interface->bInterfaceNumber == InterfaceNumber) &&
            (AlternateSetting == -1 || interface->bAlternateSetting == AlternateSetting) &&
            (InterfaceClass == -1 || interface->bInterfaceClass == InterfaceClass) &&
            (InterfaceSubClass == -1 || interface->bInterfaceSubClass == InterfaceSubClass) &&
            (InterfaceProtocol == -1 || interface->bInterfaceProtocol == InterfaceProtocol))
            return interface;
        position = reinterpret_cast<PUCHAR>(d) + d->bLength;
    }
    return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    if (InterfaceList->InterfaceDescriptor == nullptr) return nullptr;
    // Every interface takes at least one pipe slot in the request's layout.
    SIZE_T size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (auto entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry)
        size += GET_USBD_INTERFACE_SIZE(std::max<ULONG>(entry->InterfaceDescriptor->bNumEndpoints, 1));
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kLibraryTag));
    if (urb == nullptr) return nullptr;
    std::memset(urb, 0, size);

    auto info = &urb->UrbSelectConfiguration.Interface;
    for (auto entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        const ULONG endpoints = entry->InterfaceDescriptor->bNumEndpoints;
        info->Length = USHORT(GET_USBD_INTERFACE_SIZE(std::max<ULONG>(endpoints, 1)));
        info->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = endpoints;
        for (ULONG i = 0; i < endpoints; ++i) info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        entry->Interface = info;
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
    }
    UsbBuildSelectConfigurationRequest(urb, USHORT(size), ConfigurationDescriptor);
    return urb;
}

PURB USBD_CreateConfigurationRequest(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PUSHORT Siz) {
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    for (UCHAR number = 0; number < ConfigurationDescriptor->bNumInterfaces; ++number) {
        auto interface = USBD_ParseConfigurationDescriptorEx(ConfigurationDescriptor, ConfigurationDescriptor, number,
                                                             0, -1, -1, -1);
        if (interface != nullptr) list.push_back({interface, nullptr});
    }
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(ConfigurationDescriptor, list.data());
    *Siz = urb != nullptr ? urb->UrbHeader.Length : 0;
    return urb;
}
}

namespace ksim {
ULONG UsbEndpointCount(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR interface) {
    return CountEndpoints(configuration, interface);
}
}  // namespace ksim
