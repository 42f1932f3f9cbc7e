#include "ProductTable.h"

#include <iterator>

using namespace Oem;

namespace {

// Our registered vendor ids. Every row below carries its own device id and,
// for the PCI cards, its own subsystem id.
constexpr uint32_t UsbVendorId = 0x1E3B;
constexpr uint32_t PciVendorId = 0x1E3C;

constexpr uint32_t Usb(uint32_t deviceId)
{
    return UsbVendorId << 16 | deviceId;
}

constexpr uint32_t Pci(uint32_t deviceId)
{
    return PciVendorId << 16 | deviceId;
}

constexpr uint32_t Subsystem(uint32_t subsystemId)
{
    return subsystemId << 16 | PciVendorId;
}

const ProductEntry ProductTable[] = {
    {Tavik, "Ulvo/Velmar/Pirtu WDH-235", 235, Usb(0x2351), 0, 0x0B, 0x0A, 1},
    {Gravlin, "Gravlin WDH-235", 235, Usb(0x2352), 0, 0x0B, 0x0A, 1},
    {Tavik, "Daskel WDH-235", 235, Usb(0x2353), 0, 0x0B, 0x0A, 1},
    {ZuMarka, "ZuMarka WDH-235", 235, Usb(0x2354), 0, 0x0B, 0x0A, 1},
    {Tavik, "Tavik JWL/XN-925", 925, Usb(0x9251), 0, 0x0C, 0x1F, 1},
    {TKR47, "TKR47 XN-925", 925, Usb(0x9252), 0, 0x0C, 0x1F, 1},
    {Tavik, "Tavik JWL/XN-914", 914, Usb(0x9141), 0, 0x0C, 0x0B, 1},
    {Vessko, "Vessko XN-725", 731, Usb(0x7311), 0, 0x08, 0x0A, 1},
    {Tavik, "Tavik/KRIM XN-725", 731, Usb(0x7312), 0, 0x08, 0x0A, 1},
    {TKR47, "TKR47 XN-725", 731, Usb(0x7313), 0, 0x08, 0x0B, 1},
    {Gravlin, "Gravlin XN-725-2", 731, Usb(0x7314), 0, 0x08, 0x0B, 1},
    {Tavik, "Tavik XN-725-2", 731, Usb(0x7315), 0, 0x08, 0x0B, 1},
    {Tavik, "Tavik JWL-739", 731, Usb(0x7316), 0, 0x08, 0x0A, 0},
    {Tavik, "Tavik/Velmar FYQ-725GR", 725, Usb(0x7251), 0, 0x0B, 0x0B, 1},
    {Gravlin, "Gravlin FYQ-725GR", 725, Usb(0x7252), 0, 0x0B, 0x0B, 1},
    {Tavik, "WX_DALMORIC FYQ-725GR", 725, Usb(0x7253), 0, 0x0B, 0x0B, 1},
    {Tavik, "KRIM/Vessko/Velmar/OSPRA QYD-965", 962, Usb(0x9621), 0, 0x03, 0x0A, 1},
    {Solvane, "Solvane QYD-965", 962, Usb(0x9622), 0, 0x03, 0x0A, 1},
    {Gravlin, "Gravlin QYD-965", 962, Usb(0x9623), 0, 0x03, 0x0A, 1},
    {ZuMarka, "ZuMarka QYD-965", 962, Usb(0x9624), 0, 0x03, 0x0A, 1},
    {Tavik, "Tavik/Velmar/Pirtu/ZVQ HZ-759", 7591, Usb(0x75A1), 0, 0x08, 0x0A, 1},
    {Vessko, "Vessko HZ-759", 7591, Usb(0x75A2), 0, 0x08, 0x0A, 1},
    {TKR47, "TKR47 HZ-759", 7591, Usb(0x75A3), 0, 0x08, 0x0A, 1},
    {TKR47, "TKR47 HZ-759 MK5 FM", 7591, Usb(0x75A4), 0, 0x08, 0x0B, 1},
    {TKR47, "TKR47 HZ-759GR", 7591, Usb(0x75A5), 0, 0x08, 0x0B, 1},
    {Vessko, "Vessko HZ-759GR", 7591, Usb(0x75A6), 0, 0x08, 0x0B, 1},
    {Tavik, "Velmar/Tavik/WX_DALMORIC WDH-759", 759, Usb(0x7591), 0, 0x08, 0x0A, 1},
    {Tavik, "Tavik XN-468", 4681, Pci(0x4681), Subsystem(0x4681), 0x04, 0x0A, 1},
    {Tavik, "Sefami ZORQ Wave QT", 4681, Pci(0x4682), Subsystem(0x4682), 0x04, 0x0A, 1},
    {Tavik, "Tavik/Ulvo KEX-957", 850, Usb(0x8501), 0, 0x0B, 0x0B, 1},
    {Gravlin, "Gravlin KEX-957", 850, Usb(0x8502), 0, 0x0B, 0x0B, 1},
    {Tavik, "Tavik HZ468", 301, Usb(0x3011), 0, 0x07, 0x00, 1},
    {Tavik, "Tavik YN-346", 654, Pci(0x6541), Subsystem(0x6541), 0x03, 0x0B, 1},
    {Tavik, "Tavik JWL-739", 731, Usb(0x7317), 0, 0x02, 0x0A, 1},
    {Tavik, "Tavik XN-517", 517, Usb(0x5171), 0, 0x03, 0x0A, 0},
    {Tavik, "Tavik JWL-358", 654, Pci(0x6542), Subsystem(0x6542), 0x0A, 0x00, 0},
    {Tavik, "Tavik JWL-358 2AV", 654, Pci(0x6543), Subsystem(0x6543), 0x0A, 0x1E, 0},
    {Tavik, "Tavik YN-358", 654, Pci(0x6544), Subsystem(0x6544), 0x0A, 0x00, 0},
    {Ruvon, "Ruvon JWL-358", 654, Pci(0x6545), Subsystem(0x6545), 0x0A, 0x00, 1},
    {Tavik, "Tavik KEX-654", 654, Pci(0x6546), Subsystem(0x6546), 0x03, 0x0A, 1},
    {Gravlin, "Gravlin KEX-654", 654, Pci(0x6547), Subsystem(0x6547), 0x03, 0x0A, 1},
    {Tavik, "Tavik QF-468NEMBRA", 302, Usb(0x3021), 0, 0x06, 0x00, 1},
    {Tavik, "Tavik HZ-842", 842, Usb(0x8421), 0, 0x0E, 0x00, 1},
    {Tavik, "Tavik QF-842A", 842, Usb(0x8422), 0, 0x0A, 0x0A, 1},
    {Tavik, "Tavik XN-836", 836, Pci(0x8361), Subsystem(0x8361), 0x0F, 0x0B, 1},
    {Tavik, "XN-836 A Only", 836, Pci(0x8362), Subsystem(0x8362), 0x0A, 0x0A, 1},
    {Tavik, "Tavik XN-836", 836, Pci(0x8363), Subsystem(0x8363), 0x0E, 0x0B, 1},
    {Fentry, "Fentry JWL-934 A Only", 836, Pci(0x8364), Subsystem(0x8364), 0x0A, 0x0A, 1},
    {Fentry, "Fentry JWL-934 Hybrid", 836, Pci(0x8365), Subsystem(0x8365), 0x0E, 0x0A, 1},
    {Tavik, "Tavik JWL-934", 836, Pci(0x8366), Subsystem(0x8366), 0x0A, 0x0B, 1},
    {Tavik, "Tavik JWL-934 2AV", 836, Pci(0x8367), Subsystem(0x8367), 0x0E, 0x1F, 1},
    {Oblo, "Oblo JWL-934 2AV", 836, Pci(0x8368), Subsystem(0x8368), 0x0E, 0x1F, 1},
    {Tavik, "Solvane XN-916", 836, Pci(0x8369), Subsystem(0x8369), 0x0C, 0x0B, 1},
    {Tavik, "Tavik JWL-934", 836, Pci(0x836A), Subsystem(0x836A), 0x0E, 0x0B, 0},
    {Tavik, "Tavik XN-743", 743, Pci(0x7431), Subsystem(0x7431), 0x0E, 0x0B, 1},
    {Tavik, "ZuMarka HZ-745", 7451, Usb(0x74A1), 0, 0x0A, 0x0A, 1},
    {Tavik, "Tavik HZ-745", 7451, Usb(0x74A2), 0, 0x0A, 0x0A, 1},
    {Tavik, "Tavik XN-814", 814, Usb(0x8141), 0, 0x08, 0x0A, 0},
    {Tavik, "Tavik XN-745", 745, Usb(0x7451), 0, 0x08, 0x0A, 0},
    {Tavik, "Tavik QF-926", 926, Usb(0x9261), 0, 0x04, 0x00, 0},
    {Tavik, "RV-846", 846, Usb(0x8461), 0, 0x0C, 0x00, 0},
    {Tavik, "Tavik QF-846A", 846, Usb(0x8462), 0, 0x0C, 0x0A, 0},
    {Tavik, "Tavik QF-846A", 846, Usb(0x8463), 0, 0x0C, 0x01, 0},
    {Tavik, "Tavik QF-846A", 846, Usb(0x8464), 0, 0x0C, 0x0B, 0},
    {Solvane, "Solvane SX-846S", 846, Usb(0x8465), 0, 0x0C, 0x00, 1},
    {Tavik, "Tavik XN-452", 452, Usb(0x4521), 0, 0x04, 0x00, 0},
    {Tavik, "Tavik QF-481", 481, Usb(0x4811), 0, 0x04, 0x00, 1},
    {Solvane, "Solvane QF-481", 481, Usb(0x4812), 0, 0x04, 0x00, 1},
    {Tarvon, "Tarvon QF-486S", 481, Usb(0x4813), 0, 0x04, 0x00, 1},
    {Tavik, "Tavik WDH-957", 957, Usb(0x9571), 0, 0x0A, 0x0A, 1},
    {Tavik, "QF-539", 536, Usb(0x5361), 0, 0x0E, 0x00, 0},
    {Tavik, "RV-643A", 536, Usb(0x5362), 0, 0x2A, 0x0A, 0},
    {Tavik, "RV-643Q", 536, Usb(0x5363), 0, 0x2A, 0x0A, 0},
    {Tavik, "Tavik QF-420", 420, Usb(0x4201), 0, 0x04, 0x00, 0},
    {Tavik, "Tavik RV-418M", 420, Usb(0x4202), 0, 0x04, 0x00, 0},
    {Tavik, "Tavik RV-459", 459, Usb(0x4591), 0, 0x04, 0x00, 0},
};

}  // namespace

const ProductEntry* GetProductTable(int* count)
{
    *count = static_cast<int>(std::size(ProductTable));
    return ProductTable;
}

const std::array<int32_t, 38> BuiltInProductIds = {
    111, 112, 222, 237, 238, 957, 725, 608, 759, 962, 7591, 7451, 235, 652, 850, 855, 731, 735, 745,
    517, 301, 302, 654, 4681, 836, 842, 536, 925, 914, 814, 461, 743, 846, 926, 481, 452, 420, 459,
};

const std::array<OemProductEntry, 25> OemProductTable = {{
    {Tavik, "XN836", Subsystem(0x5E01)},
    {Tavik, "XN836 DVB-T ONLY", Subsystem(0x5E02)},
    {Tavik, "XN836 without NTSC", Subsystem(0x5E03)},
    {Tavik, "XN743", Subsystem(0x5E04)},
    {Tavik, "YN358", Subsystem(0x5E05)},
    {Tavik, "JWL934", Subsystem(0x5E06)},
    {Fentry, "JWL934 without Radio", Subsystem(0x5E07)},
    {Oblo, "JWL934 2AV", Subsystem(0x5E08)},
    {Tavik, "XN468", Subsystem(0x5E09)},
    {Tavik, "KEX654", Subsystem(0x5E0A)},
    {Tavik, "JWL358", Subsystem(0x5E0B)},
    {Tavik, "JWL358 without Radio", Subsystem(0x5E0C)},
    {Tavik, "JWL358 2AV", Subsystem(0x5E0D)},
    {Sefami, "ZORQ Wave QT", Subsystem(0x5E0E)},
    {Ruvon, "JWL358", Subsystem(0x5E0F)},
    {Gravlin, "KEX654", Subsystem(0x5E10)},
    {Tavik, "JWL614", Subsystem(0x5E11)},
    {Oblo, "JWL614 2AV", Subsystem(0x5E12)},
    {Tavik, "JWL614 without Radio", Subsystem(0x5E13)},
    {Tavik, "XN614", Subsystem(0x5E14)},
    {Quorvell, "XN614Q Quorvell", Subsystem(0x5E15)},
    {Tavik, "XN916", Subsystem(0x5E16)},
    {Tavik, "XN614C ATSC Combo", Subsystem(0x5E17)},
    {Tavik, "XN916C DVB-T Combo", Subsystem(0x5E18)},
    {Solvane, "Vortana QX PCI (XN916)", Subsystem(0x5E19)},
}};
