#pragma once
// The maker's product variants sold under its own and its OEM customers'
// brands, the product numbers the settings database always holds, and the
// EEPROM types of the PCI and Mini-PCI tuner cards.

#include <array>
#include <cstdint>

// OEM company codes; GetOemName gives their brand texts.
namespace Oem {
inline constexpr int32_t ZuMarka = 1;
inline constexpr int32_t Tavik = 2;  // the maker
inline constexpr int32_t Gravlin = 3;
inline constexpr int32_t Solvane = 5;
inline constexpr int32_t TKR47 = 7;
inline constexpr int32_t Vessko = 9;
inline constexpr int32_t Ruvon = 11;
inline constexpr int32_t ZVQ = 13;
inline constexpr int32_t Quorvell = 14;
inline constexpr int32_t Fentry = 15;
inline constexpr int32_t Oblo = 16;
inline constexpr int32_t Sefami = 17;
inline constexpr int32_t Tarvon = 18;
}  // namespace Oem

struct ProductEntry {
    int32_t oemCompany;
    const char* displayName;
    int32_t productNumber;
    uint32_t vendorDeviceId;  // vendor id << 16 | device id
    uint32_t pciSubsystemId;  // subsystem id << 16 | subsystem vendor id; 0 for USB products
    uint8_t capabilitiesA;    // audio, DVB-T, tuner, ATSC, DVB-T2 bits
    uint8_t capabilitiesB;    // FM and the AV and S-Video input bits
    uint8_t eepromCheck;      // bit 0
};

// The first row; the number of rows goes to count.
const ProductEntry* GetProductTable(int* count);

extern const std::array<int32_t, 38> BuiltInProductIds;

struct OemProductEntry {
    int32_t oemCompany;
    const char* productName;
    uint32_t pciSubsystemId;  // subsystem id << 16 | subsystem vendor id
};

extern const std::array<OemProductEntry, 25> OemProductTable;
