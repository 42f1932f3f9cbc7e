// The adapter's standard USB descriptors in their wire layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "adapter/usb_identity.h"

namespace adapter {

std::vector<uint8_t> BuildDeviceDescriptor(const UsbIdentity& identity);

// One configuration with one interface, `vendorBytes` of vendor descriptors and the bridge's bulk
// endpoints, less the omitted ones.
std::vector<uint8_t> BuildConfigurationDescriptor(bool highSpeed, std::size_t vendorBytes,
                                                  const std::set<uint8_t>& omitted);

// Index 0: the language list; 1 to 3: manufacturer, product, serial number. Empty when unknown.
std::vector<uint8_t> BuildStringDescriptor(uint8_t index, uint16_t languageId, const UsbIdentity& identity);

// The bulk endpoints the bridge has, in descriptor order.
inline constexpr uint8_t kBridgeEndpoints[] = {0x01, 0x81, 0x86};

}  // namespace adapter
