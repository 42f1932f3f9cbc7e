#include "usb_descriptors.h"

#include <algorithm>
#include <string_view>

#include "adapter/usb_identity.h"

namespace adapter {

namespace {

constexpr uint8_t kDeviceType = 1;
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kInterfaceType = 4;
constexpr uint8_t kEndpointType = 5;
constexpr uint8_t kVendorDescriptorType = 0xFF;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kVendorSpecificClass = 0xFF;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(value & 0xFF);
    out.push_back(value >> 8);
}

}  // namespace

std::vector<uint8_t> BuildDeviceDescriptor(const UsbIdentity& identity) {
    std::vector<uint8_t> d{18, kDeviceType};
    Put16(d, 0x0200);  // bcdUSB
    d.push_back(0);    // class, subclass and protocol per interface
    d.push_back(0);
    d.push_back(0);
    d.push_back(64);  // bMaxPacketSize0
    Put16(d, identity.vendorId);
    Put16(d, identity.productId);
    Put16(d, identity.releaseBcd);
    d.push_back(1);  // iManufacturer
    d.push_back(2);  // iProduct
    d.push_back(3);  // iSerialNumber
    d.push_back(1);  // bNumConfigurations
    return d;
}

std::vector<uint8_t> BuildConfigurationDescriptor(bool highSpeed, std::size_t vendorBytes,
                                                  const std::set<uint8_t>& omitted) {
    const uint16_t maxPacket = highSpeed ? 512 : 64;
    std::vector<uint8_t> endpoints;
    uint8_t endpointCount = 0;
    for (uint8_t address : kBridgeEndpoints) {
        if (omitted.contains(address)) continue;
        endpoints.insert(endpoints.end(), {7, kEndpointType, address, kBulk});
        Put16(endpoints, maxPacket);
        endpoints.push_back(0);  // bInterval
        ++endpointCount;
    }

    // Vendor descriptors of 2 to 255 bytes each (so a lone byte becomes two), within wTotalLength.
    std::vector<uint8_t> vendor;
    vendorBytes = std::min<std::size_t>(vendorBytes, 0xFF00);
    for (std::size_t left = vendorBytes == 1 ? 2 : vendorBytes; left > 0;) {
        std::size_t size = std::min<std::size_t>(left, 255);
        if (left - size == 1) --size;  // leave at least 2 for the last one
        vendor.push_back(static_cast<uint8_t>(size));
        vendor.push_back(kVendorDescriptorType);
        vendor.resize(vendor.size() + size - 2, 0);
        left -= size;
    }

    std::vector<uint8_t> d{9, kConfigurationType};
    Put16(d, static_cast<uint16_t>(9 + 9 + vendor.size() + endpoints.size()));
    d.push_back(1);                    // bNumInterfaces
    d.push_back(kConfigurationValue);  // bConfigurationValue
    d.push_back(0);                    // iConfiguration
    d.push_back(0x80);                 // bus powered
    d.push_back(250);                  // 500 mA
    d.insert(d.end(), {9, kInterfaceType, 0, 0, endpointCount, kVendorSpecificClass, 0, 0, 0});
    d.insert(d.end(), vendor.begin(), vendor.end());
    d.insert(d.end(), endpoints.begin(), endpoints.end());
    return d;
}

std::vector<uint8_t> BuildStringDescriptor(uint8_t index, uint16_t languageId, const UsbIdentity& identity) {
    if (index == 0) {
        std::vector<uint8_t> d{4, kStringType};
        Put16(d, kLanguageEnglishUs);
        return d;
    }
    if (languageId != kLanguageEnglishUs) return {};
    const std::string_view strings[] = {kManufacturer, kProduct, identity.serial};
    if (index > std::size(strings)) return {};
    const std::string_view text = strings[index - 1].substr(0, 126);  // what a one-byte length holds
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), kStringType};
    for (char c : text) Put16(d, static_cast<uint8_t>(c));
    return d;
}

}  // namespace adapter
