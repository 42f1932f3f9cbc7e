// When a device's hardware id names a record: driven through the present
// test, which compares the first hardware id of each device node.
#include <string>

#include "LibraryTest.h"

namespace {

struct MatchCase {
    const char* label;
    const char* deviceId;  // the device node's first hardware id
    int32_t busType;
    const char* recordText;
    int32_t vendorId;
    int32_t productId;
    bool matches;
};
void PrintTo(const MatchCase& value, std::ostream* out) { *out << value.label; }

class Matching : public LibraryTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(Matching, OfTheDevicesFirstHardwareId)
{
    const MatchCase& c = GetParam();
    winsim::MachineBuilder builder("xp32");
    builder.then([&c](winsim::Machine& m) {
        m.devices().add(m, m.devices().root(), DeviceNode("TEST\\DEVICE\\0", {c.deviceId}));
    });
    Start(builder);
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID record = Record(c.busType, c.recordText, c.vendorId, c.productId);

    EXPECT_EQ(dll->IsDeviceInstalled(&record), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    HardwareId, Matching,
    ::testing::Values(
        MatchCase{"UsbInAnyCase", "usb\\vid_1234&pid_5678&rev_0100", HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234,
                  0x5678, true},
        MatchCase{"UsbRecordOnHid", "HID\\VID_1234&PID_5678&MI_01", HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234,
                  0x5678, true},
        MatchCase{"UsbRecordOnPci", "PCI\\VEN_1234&DEV_5678", HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678,
                  false},
        MatchCase{"VendorAndProductSwapped", "USB\\VID_5678&PID_1234", HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234,
                  0x5678, false},
        MatchCase{"ProductOnlyInRevision", "USB\\VID_1234&PID_9999&REV_5678", HwBusUsb, "USB\\VID_1234&PID_5678",
                  0x1234, 0x5678, false},
        MatchCase{"ShortIdsWithLeadingZeros", "USB\\VID_04B2&PID_0012", HwBusUsb, "USB\\VID_04B2&PID_0012", 0x4B2,
                  0x12, true},
        MatchCase{"PciSubsysWantedButMissing", "PCI\\VEN_1234&DEV_5678", HwBusPci,
                  "PCI\\VEN_1234&DEV_5678&SUBSYS_00011234", 0x1234, 0x5678, false},
        MatchCase{"PciOtherSubsys", "PCI\\VEN_1234&DEV_5678&SUBSYS_00021234", HwBusPci,
                  "PCI\\VEN_1234&DEV_5678&SUBSYS_00011234", 0x1234, 0x5678, false},
        MatchCase{"PciSameSubsysAnyCase", "PCI\\VEN_1234&DEV_5678&SUBSYS_00011234&REV_01", HwBusPci,
                  "pci\\ven_1234&dev_5678&subsys_00011234", 0x1234, 0x5678, true},
        MatchCase{"PciRecordWithoutSubsys", "PCI\\VEN_1234&DEV_5678&SUBSYS_00011234", HwBusPci,
                  "PCI\\VEN_1234&DEV_5678", 0x1234, 0x5678, true},
        MatchCase{"PciRecordOnUsb", "USB\\VID_1234&PID_5678", HwBusPci, "PCI\\VEN_1234&DEV_5678", 0x1234, 0x5678,
                  false},
        MatchCase{"UnparsedRecordNever", "USB\\VID_1234&PID_5678", HwBusUnknown, "USB\\VID_1234&PID_5678", 0x1234,
                  0x5678, false},
        MatchCase{"StreamByText", "STREAM\\XYZ&0", HwBusStream, "Stream\\Xyz", 0, 0, true},
        MatchCase{"StreamOtherText", "STREAM\\ABC&0", HwBusStream, "Stream\\Xyz", 0, 0, false},
        MatchCase{"StreamEmptyTextNever", "STREAM\\XYZ&0", HwBusStream, "", 0, 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LibraryTest, OnlyTheFirstHardwareIdOfANodeCountsForThePresentTest)
{
    winsim::MachineBuilder builder("xp32");
    builder.then([](winsim::Machine& m) {
        m.devices().add(m, m.devices().root(),
                        DeviceNode("TEST\\DEVICE\\0", {"USB\\VID_1234&PID_9999", "USB\\VID_1234&PID_5678"}));
    });
    Start(builder);
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID second = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    EXPECT_FALSE(dll->IsDeviceInstalled(&second));
    EXPECT_TRUE(dll->RemoveDevice(&second));
}

TEST_F(LibraryTest, ThePresentTestWalksTheWholeTree)
{
    winsim::MachineBuilder builder("xp32");
    builder.then([](winsim::Machine& m) {
        const DEVINST hub = m.devices().usb_root_hub();
        const DEVINST parent = m.devices().add(m, hub, DeviceNode("USB\\VID_0001&PID_0001\\P", {"USB\\VID_0001&PID_0001"}));
        m.devices().add(m, parent, DeviceNode("USB\\VID_0001&PID_0001&MI_00\\C", {"USB\\VID_0001&PID_0001&MI_00"}));
        m.devices().add(m, hub, DeviceNode("USB\\VID_1234&PID_5678\\LAST", {"USB\\VID_1234&PID_5678"}));
    });
    Start(builder);
    ASSERT_TRUE(dll->LoadDrvMgr());

    const HARDWARE_ID last = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
    const HARDWARE_ID absent = Record(HwBusUsb, "USB\\VID_1234&PID_5679", 0x1234, 0x5679);
    EXPECT_TRUE(dll->IsDeviceInstalled(&last));
    EXPECT_FALSE(dll->IsDeviceInstalled(&absent));
}

}  // namespace
