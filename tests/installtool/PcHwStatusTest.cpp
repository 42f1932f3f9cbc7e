// The present-device list against machines with plugged and unplugged devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DeviceMachine.h"
#include "Ostools.h"
#include "PcHwStatus.h"
#include "ProductSetting.h"

namespace {

using namespace std::chrono_literals;

HARDWARE_ID Record(int32_t bus, const char* text, int32_t vendor, int32_t product)
{
    HARDWARE_ID record = {};
    record.BusType = bus;
    std::strncpy(record.HardwareId, text, sizeof(record.HardwareId) - 1);
    record.VendorId = vendor;
    record.ProductId = product;
    return record;
}

// A devnode that reports only the revision form of an interface id, as some composite devices do.
void AddRevisionOnlyInterface(winsim::Machine& machine, const std::string& id)
{
    winsim::DeviceDescription device;
    device.instance_id = id + "\\R1";
    device.hardware_ids = {id};
    machine.devices().add(machine, machine.devices().usb_root_hub(), device);
}

// USB stick 1E3B:4611, both interfaces of the composite box 1E3B:2351, a PCI card 1E3C:7160 with
// subsystem 00011E3C.
winsim::MachineBuilder StandardDevices()
{
    winsim::MachineBuilder builder("xp32");
    builder.usb_device(Usb(0x1E3B, 0x4611))
        .usb_device(Usb(0x1E3B, 0x2351, 0))
        .usb_device(Usb(0x1E3B, 0x2351, 1))
        .pci_device(Pci(0x1E3C, 0x7160, 0x00011E3C));
    return builder;
}

class PcHwStatusTest : public DeviceMachineTest {
protected:
    // An INF in C:\Tools\inf naming the ids, read for the running version.
    PerInfFile* InfFile(const std::vector<std::string>& ids, const char* filter = "")
    {
        const std::string path = ToolFolder + "inf\\t" + std::to_string(infs_.size()) + ".inf";
        machine().files().write(path, Inf(ids));
        infs_.push_back(std::make_unique<PerInfFile>(OsWinXP32, path, filter, ""));
        return infs_.back().get();
    }

    std::vector<std::unique_ptr<PerInfFile>> infs_;
};

TEST_F(PcHwStatusTest, ScansUsbAndPciIdsOfPresentDevicesAndRefreshesOnDemand)
{
    Use(StandardDevices());
    PcHwStatus status;
    EXPECT_FALSE(status.IsSilent());
    EXPECT_TRUE(machine().log().contains("USB\\VID_1E3B&PID_4611&REV_0100"));
    EXPECT_TRUE(machine().log().contains("PCI\\VEN_1E3C&DEV_7160&SUBSYS_00011E3C&REV_00"));
    const HARDWARE_ID stick = Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0x4611);
    EXPECT_EQ(status.IsPresent(stick), 1);

    // The list changes only when it is scanned again.
    ASSERT_TRUE(machine().devices().unplug(machine(), "USB\\VID_1E3B&PID_4611\\4611"));
    EXPECT_EQ(status.IsPresent(stick), 1);
    status.Refresh();
    EXPECT_EQ(status.IsPresent(stick), 0);
    machine().devices().plug_usb(machine(), Usb(0x1E3B, 0x4611));
    status.Refresh();
    EXPECT_EQ(status.IsPresent(stick), 1);
}

TEST_F(PcHwStatusTest, SilentComesFromTheCommandLine)
{
    Use(StandardDevices());
    CmdLineParam::Parse("1 /S");
    EXPECT_TRUE(PcHwStatus().IsSilent());
}

struct PresenceCase {
    const char* name;
    HARDWARE_ID record;
    int present;
};
void PrintTo(const PresenceCase& c, std::ostream* out) { *out << c.name; }

class IsPresentTest : public PcHwStatusTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(IsPresentTest, AnswersForTheStandardDevices)
{
    Use(StandardDevices());
    PcHwStatus status;
    EXPECT_EQ(status.IsPresent(GetParam().record), GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsPresentTest,
    ::testing::Values(
        PresenceCase{"Usb", Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0x4611), 1},
        PresenceCase{"LowerCase", Record(HwBusUsb, "usb\\vid_1e3b&pid_4611", 0x1E3B, 0x4611), 1},
        PresenceCase{"InterfaceOfAPresentDevice", Record(HwBusUsb, "USB\\VID_1E3B&PID_4611&MI_01", 0x1E3B, 0x4611), 1},
        PresenceCase{"VendorIdZero", Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0, 0x4611), 0},
        PresenceCase{"ProductIdZero", Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0), 0},
        PresenceCase{"OtherProduct", Record(HwBusUsb, "USB\\VID_1E3B&PID_4612", 0x1E3B, 0x4612), 0},
        PresenceCase{"OtherBus", Record(HwBusPci, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0x4611), 0},
        PresenceCase{"IdsDisagreeWithText", Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0x4612), 0},
        PresenceCase{"PciWithSubsystem",
                     Record(HwBusPci, "PCI\\VEN_1E3C&DEV_7160&SUBSYS_00011E3C", 0x1E3C, 0x7160), 1},
        PresenceCase{"PciOtherSubsystem",
                     Record(HwBusPci, "PCI\\VEN_1E3C&DEV_7160&SUBSYS_00021E3C", 0x1E3C, 0x7160), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcHwStatusTest, InfPresenceSeesInterfacesBehindARevision)
{
    Use(winsim::MachineBuilder("xp32")
            .then([](winsim::Machine& m) { AddRevisionOnlyInterface(m, "USB\\VID_1E3B&PID_2351&REV_0100&MI_01"); })
            .pci_device(Pci(0x1E3C, 0x7160, 0x00011E3C)));
    PerInfFile* interface1 = InfFile({"USB\\VID_1E3B&PID_2351&MI_01"});
    PerInfFile* interface0 = InfFile({"USB\\VID_1E3B&PID_2351&MI_00"});
    PerInfFile* card = InfFile({"PCI\\VEN_1E3C&DEV_7999", "PCI\\VEN_1E3C&DEV_7160&SUBSYS_00011E3C"});
    PerInfFile missing(OsWinXP32, ToolFolder + "inf\\missing.inf", "", "");
    PcHwStatus status;

    EXPECT_EQ(status.IsInfPresent(interface1), 1);
    EXPECT_EQ(status.IsInfPresent(interface0), 0);
    EXPECT_EQ(status.IsInfPresent(card), 1);
    EXPECT_EQ(status.IsInfPresent(&missing), 0);
}

TEST_F(PcHwStatusTest, CollectsEachFittingDeviceOnce)
{
    Use(StandardDevices());
    PerInfFile* inf = InfFile({"USB\\VID_1E3B&PID_2351&MI_01", "USB\\VID_1E3B&PID_2351", "STREAM\\TAVIKTUNER"});
    PcHwStatus status;
    std::vector<HARDWARE_ID> matches = {Record(HwBusUsb, "stale", 1, 1)};

    status.CollectInfMatches(inf, matches);

    std::vector<std::string> texts;
    for (const HARDWARE_ID& match : matches) {
        texts.push_back(match.HardwareId);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"USB\\VID_1E3B&PID_2351&REV_0100&MI_00", "USB\\VID_1E3B&PID_2351&MI_00",
                                               "USB\\VID_1E3B&PID_2351&REV_0100&MI_01", "USB\\VID_1E3B&PID_2351&MI_01"}));
}

struct BestMatchCase {
    const char* name;
    std::vector<std::string> infIds;
    const char* filter;
    const char* expected;  // "" for a zeroed record
};
void PrintTo(const BestMatchCase& c, std::ostream* out) { *out << c.name; }

class FindBestMatchTest : public PcHwStatusTest, public ::testing::WithParamInterface<BestMatchCase> {};

TEST_P(FindBestMatchTest, ChoosesTheInfIdOfThePresentDevice)
{
    const BestMatchCase& c = GetParam();
    Use(StandardDevices());
    PerInfFile* inf = c.infIds.empty() ? nullptr : InfFile(c.infIds, c.filter);
    PerInfFile missing(OsWinXP32, ToolFolder + "inf\\missing.inf", c.filter, "");
    PcHwStatus status;
    HARDWARE_ID out = Record(HwBusUsb, "stale", 1, 1);

    EXPECT_EQ(status.FindBestMatch(inf ? inf : &missing, &out), 1);

    EXPECT_STREQ(out.HardwareId, c.expected);
    if (*c.expected == '\0') {
        EXPECT_EQ(out.BusType, 0);
        EXPECT_EQ(out.VendorId, 0);
        EXPECT_EQ(out.ProductId, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindBestMatchTest,
    ::testing::Values(
        BestMatchCase{"NoDevicePresentGivesTheFirstId",
                      {"USB\\VID_1E3B&PID_9251", "USB\\VID_1E3B&PID_9252"}, "", "USB\\VID_1E3B&PID_9251"},
        BestMatchCase{"NoDevicePresentGivesTheFirstIdPassingTheFilter",
                      {"USB\\VID_1E3B&PID_9251", "USB\\VID_1E3B&PID_9252"}, "VID_1E3B&PID_9252",
                      "USB\\VID_1E3B&PID_9252"},
        BestMatchCase{"NoIdPassesTheFilter", {"USB\\VID_1E3B&PID_9251"}, "VID_1E3B&PID_0001", ""},
        BestMatchCase{"InfWithoutIds", {}, "", ""},
        BestMatchCase{"LongerContainedIdWins",
                      {"USB\\VID_1E3B&PID_2351", "USB\\VID_1E3B&PID_2351&MI_00"}, "",
                      "USB\\VID_1E3B&PID_2351&MI_00"},
        BestMatchCase{"LongerContainedIdWinsInEitherOrder",
                      {"USB\\VID_1E3B&PID_2351&MI_00", "USB\\VID_1E3B&PID_2351"}, "",
                      "USB\\VID_1E3B&PID_2351&MI_00"},
        BestMatchCase{"InterfaceFilterPicksItsId",
                      {"USB\\VID_1E3B&PID_2351&MI_00", "USB\\VID_1E3B&PID_2351&MI_01"}, "MI_01",
                      "USB\\VID_1E3B&PID_2351&MI_01"},
        BestMatchCase{"PresentDeviceAmongSeveralIds",
                      {"USB\\VID_1E3B&PID_4612", "USB\\VID_1E3B&PID_4611&REV_0200", "USB\\VID_1E3B&PID_4613"}, "",
                      "USB\\VID_1E3B&PID_4611&REV_0200"},
        BestMatchCase{"PciSubsystemOfThePresentCard",
                      {"PCI\\VEN_1E3C&DEV_7160&SUBSYS_00021E3C", "PCI\\VEN_1E3C&DEV_7160&SUBSYS_00011E3C"}, "",
                      "PCI\\VEN_1E3C&DEV_7160&SUBSYS_00011E3C"},
        BestMatchCase{"StreamIdAloneIsTheFallback", {"STREAM\\TAVIKTUNER"}, "", "STREAM\\TAVIKTUNER"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProductPresenceTest : public PcHwStatusTest {
protected:
    void SetUp() override
    {
        PcHwStatusTest::SetUp();
        winsim::MachineBuilder builder = StandardDevices();
        builder.file(ToolFolder + "inf\\absent.inf", Inf({"USB\\VID_1E3B&PID_9251"}))
            .file(ToolFolder + "inf\\stick.inf", Inf({"USB\\VID_1E3B&PID_4611"}));
        Use(builder);
    }
};

TEST_F(ProductPresenceTest, TheFirstInfWithItsDevicePresentBecomesCurrent)
{
    // Slot 1 names a missing file: it is never present and the later INF is still tested.
    std::unique_ptr<HwSettingIO> settings =
        ProductSettings(461, XpInfSlots({"absent.inf", "missing.inf", nullptr, "stick.inf"}));
    ApDrvInstall_HwSetting product(settings.get());
    PcHwStatus status;
    ASSERT_EQ(product.GetCurrentInfFile(), product.PeekInfFile(OsWinXP32, 0));

    EXPECT_EQ(status.IsProductPresent(&product), 1);
    EXPECT_EQ(product.GetCurrentInfFile()->GetInfPath(), ToolFolder + "inf\\stick.inf");
    EXPECT_EQ(status.IsSettingPresent(settings.get()), 1);
}

TEST_F(ProductPresenceTest, AProductWithoutPresentDeviceKeepsItsCurrentInf)
{
    std::unique_ptr<HwSettingIO> settings = ProductSettings(461, XpInfSlots({"absent.inf", "missing.inf"}));
    ApDrvInstall_HwSetting product(settings.get());
    product.GetInfFile(OsWinXP32, 1);
    PcHwStatus status;

    EXPECT_EQ(status.IsProductPresent(&product), 0);
    EXPECT_EQ(product.GetCurrentInfFile(), product.PeekInfFile(OsWinXP32, 1));
    EXPECT_EQ(status.IsSettingPresent(settings.get()), 0);

    std::unique_ptr<HwSettingIO> noInfs = ProductSettings(461, {});
    EXPECT_EQ(status.IsSettingPresent(noInfs.get()), 0);
}

struct OemNameCase {
    const char* name;
    int deviceId;
    std::vector<WORD> boxes;  // products of the OEM vendor, in plug order
    bool named;
    const char* productName;  // "" for the setting's own name
};
void PrintTo(const OemNameCase& c, std::ostream* out) { *out << c.name; }

class OemNameTest : public PcHwStatusTest, public ::testing::WithParamInterface<OemNameCase> {};

TEST_P(OemNameTest, TheFirstOemBoxNamesProduct235)
{
    const OemNameCase& c = GetParam();
    winsim::MachineBuilder builder("xp32");
    builder.usb_device(Usb(0x1E3B, 0x4611));
    for (WORD box : c.boxes) {
        builder.usb_device(Usb(OemUsbVendorId, box));
    }
    builder.file(ToolFolder + "inf\\box.inf",
                 Inf({"USB\\VID_1E3D&PID_0A01", "USB\\VID_1E3D&PID_0A02", "USB\\VID_1E3B&PID_4611"}));
    Use(builder);
    std::unique_ptr<HwSettingIO> settings = ProductSettings(c.deviceId, XpInfSlots({"box.inf"}));
    ApDrvInstall_HwSetting product(settings.get());
    const AnsiString ownName = product.GetString(ParamId::OemProductName);
    PcHwStatus status;

    EXPECT_EQ(status.ApplyOemProductName(&product), c.named);
    EXPECT_EQ(product.GetString(ParamId::OemProductName), *c.productName ? AnsiString(c.productName) : ownName);

    // The presence test names the product too; a view made from the settings is dropped.
    product.SetString(ParamId::OemProductName, ownName);
    EXPECT_EQ(status.IsProductPresent(&product), 1);
    EXPECT_EQ(product.GetString(ParamId::OemProductName), *c.productName ? AnsiString(c.productName) : ownName);
    EXPECT_EQ(status.IsSettingPresent(settings.get()), 1);
    EXPECT_EQ(settings->GetString(ParamId::OemProductName), ownName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OemNameTest,
    ::testing::Values(OemNameCase{"BoxA", 235, {OemUsbProductIdA}, true, "HX-QMRS4/USB2"},
                      OemNameCase{"BoxB", 235, {OemUsbProductIdB}, true, "HX-KJD/NW"},
                      OemNameCase{"BoxBPluggedFirst", 235, {OemUsbProductIdB, OemUsbProductIdA}, true, "HX-KJD/NW"},
                      OemNameCase{"NoBox", 235, {}, false, ""},
                      OemNameCase{"OtherProduct", 925, {OemUsbProductIdA}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcHwStatusTest, CompositePresenceNeedsTheInterfaceAndItsDevice)
{
    Use(winsim::MachineBuilder("xp32").usb_device(Usb(0x1E3B, 0x2351, 1)));
    PcHwStatus status;
    EXPECT_EQ(status.IsCompositePresent(Record(HwBusUsb, "USB\\VID_1E3B&PID_2351&MI_01", 0x1E3B, 0x2351)), 1);
    EXPECT_EQ(status.IsCompositePresent(Record(HwBusUsb, "usb\\vid_1e3b&pid_2351&mi_01", 0x1E3B, 0x2351)), 1);
    EXPECT_EQ(status.IsCompositePresent(Record(HwBusUsb, "USB\\VID_1E3B&PID_2351&MI_00", 0x1E3B, 0x2351)), 0);
    EXPECT_TRUE(machine().message_boxes().empty());
}

TEST_F(PcHwStatusTest, CompositeTestOfAnIdWithoutInterfaceShowsTheErrorBoxOnTheCallingThread)
{
    Use(winsim::MachineBuilder("xp32").usb_device(Usb(0x1E3B, 0x2351)));
    machine().script().answer(IDOK, "Error", "Check Program or Ini File");
    PcHwStatus status;
    DWORD caller = 0;
    int present = -1;
    std::thread worker([&] {
        caller = GetCurrentThreadId();
        present = status.IsCompositePresent(Record(HwBusUsb, "USB\\VID_1E3B&PID_2351", 0x1E3B, 0x2351));
    });
    worker.join();

    EXPECT_EQ(present, 0);
    const std::vector<winsim::MessageBoxRecord> boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.text, "Check Program or Ini File");
    EXPECT_EQ(boxes[0].call.caption, "Error");
    EXPECT_EQ(boxes[0].call.flags, 0x50030u);
    EXPECT_EQ(boxes[0].call.thread_id, caller);
}

// Each reader, run on another thread while a refresh is in the middle of its scan.
struct ReaderCase {
    const char* name;
    std::function<int(PcHwStatus&, PerInfFile*, ApDrvInstall_HwSetting*)> read;
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class ReaderLockTest : public PcHwStatusTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderLockTest, WaitsForARefreshInProgress)
{
    Use(winsim::MachineBuilder("xp32").file(ToolFolder + "inf\\stick.inf", Inf({"USB\\VID_1E3B&PID_4611"})));
    std::unique_ptr<HwSettingIO> settings = ProductSettings(235, XpInfSlots({"stick.inf"}));
    ApDrvInstall_HwSetting product(settings.get());
    PerInfFile* inf = product.PeekInfFile(OsWinXP32, 0);
    PcHwStatus status;
    ASSERT_EQ(status.IsInfPresent(inf), 0);
    GetOsCode();  // computed before the machine is held
    machine().devices().plug_usb(machine(), Usb(0x1E3B, 0x4611));

    // Holding the machine stops the refresh inside its device scan, with the list emptied.
    std::unique_lock machineLock = machine().lock();
    std::thread refresh([&] { status.Refresh(); });
    std::this_thread::sleep_for(200ms);  // time for the refresh to reach the scan
    std::future<int> answer =
        std::async(std::launch::async, [&] { return GetParam().read(status, inf, &product); });
    EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout) << "read while the list was rebuilt";
    machineLock.unlock();
    refresh.join();
    EXPECT_EQ(answer.get(), 1) << "reads the rebuilt list";
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderLockTest,
    ::testing::Values(
        ReaderCase{"IsPresent",
                   [](PcHwStatus& s, PerInfFile*, ApDrvInstall_HwSetting*) {
                       return s.IsPresent(Record(HwBusUsb, "USB\\VID_1E3B&PID_4611", 0x1E3B, 0x4611));
                   }},
        ReaderCase{"IsInfPresent", [](PcHwStatus& s, PerInfFile* inf, ApDrvInstall_HwSetting*) { return s.IsInfPresent(inf); }},
        ReaderCase{"CollectInfMatches",
                   [](PcHwStatus& s, PerInfFile* inf, ApDrvInstall_HwSetting*) {
                       std::vector<HARDWARE_ID> matches;
                       s.CollectInfMatches(inf, matches);
                       return int(matches.size() == 2);
                   }},
        ReaderCase{"FindBestMatch",
                   [](PcHwStatus& s, PerInfFile* inf, ApDrvInstall_HwSetting*) {
                       HARDWARE_ID out = {};
                       s.FindBestMatch(inf, &out);
                       return int(out.VendorId == 0x1E3B);
                   }},
        ReaderCase{"IsProductPresent",
                   [](PcHwStatus& s, PerInfFile*, ApDrvInstall_HwSetting* product) { return s.IsProductPresent(product); }},
        ReaderCase{"IsCompositePresent",
                   [](PcHwStatus& s, PerInfFile*, ApDrvInstall_HwSetting*) {
                       return s.IsCompositePresent(Record(HwBusUsb, "USB\\VID_1E3B&PID_4611&MI_00", 0x1E3B, 0x4611)) ==
                              0;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Enters the mutex on a thread of its own and leaves it at once; joined on destruction.
class OtherThread {
public:
    explicit OtherThread(ThreadMutex& mutex)
        : thread_([this, &mutex] {
              mutex.Enter();
              entered_.set_value();
              mutex.Leave();
          })
    {
    }
    ~OtherThread() { thread_.join(); }
    bool EntersWithin(std::chrono::milliseconds time) { return done_.wait_for(time) == std::future_status::ready; }

private:
    std::promise<void> entered_;
    std::future<void> done_ = entered_.get_future();
    std::thread thread_;
};

TEST(ThreadMutexTest, TheGuardLeavesOnceAndTheMutexIsReentrant)
{
    ThreadMutex mutex;
    std::optional<OtherThread> afterScope;
    {
        ThreadMutexGuard outer(&mutex);
        {
            ThreadMutexGuard inner(&mutex);  // the same thread enters again
            inner.Unlock();
            inner.Unlock();
        }
        {
            OtherThread other(mutex);
            EXPECT_FALSE(other.EntersWithin(50ms)) << "the outer guard still holds";
            outer.Unlock();
            EXPECT_TRUE(other.EntersWithin(2s));
        }
        outer.Lock();
        afterScope.emplace(mutex);
        EXPECT_FALSE(afterScope->EntersWithin(50ms));
    }
    EXPECT_TRUE(afterScope->EntersWithin(2s)) << "the destructor leaves what Lock took again";
}

}  // namespace
