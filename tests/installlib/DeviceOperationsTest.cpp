// Device operations through the exports: install and update, removal,
// re-enumeration, present-device list, driver packages and INF clean-up.
#include <algorithm>
#include <string>
#include <vector>

#include "../support/sandbox.h"
#include "LibraryTest.h"

namespace {

// A driver package for the USB device 1234:5678, with a model line that
// carries a comment.
const char* const TunerInf =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\n"
    "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\nProvider=%Mfg%\r\n"
    "[Manufacturer]\r\n%Mfg%=Models\r\n"
    "[Models]\r\n%Dev%=Dev.Install,USB\\VID_1234&PID_5678 ; the tuner\r\n"
    "[Dev.Install]\r\n"
    "[Dev.Install.Services]\r\nAddService=tuner,0x00000002,Tuner.Service\r\n"
    "[Tuner.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\nServiceBinary=%12%\\tuner.sys\r\n"
    "[Strings]\r\nMfg=\"Tavik\"\r\nDev=\"Tuner\"\r\n";

// An INF whose one model line names `id`.
std::string InfListing(const std::string& id)
{
    // The %Mfg% line leads to [Models], where the id stands. There is no install section, because
    // these files are meant to be searched and not installed. The manufacturer is Other, so a
    // search for tavik doesn't hit them.
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Mfg%=Models\r\n[Models]\r\n"
           "%Dev%=Dev.Install," +
           id + "\r\n[Strings]\r\nMfg=\"Other\"\r\nDev=\"Device\"\r\n";
}

// The same INF padded with a comment to exactly `size` bytes.
std::string InfOfSize(const std::string& id, size_t size)
{
    std::string text = InfListing(id) + ";";
    // The 2 is for the line end added below. For USB\VID_1234&PID_5678 the text has 157 bytes with
    // the semicolon, so a size of 0x12000 (73728) takes 73569 x's. The size must be at least the
    // text plus 2, or the unsigned subtraction wraps round.
    text.append(size - text.size() - 2, 'x');
    return text + "\r\n";
}

// Tuners differ by their serial alone, so a test can plug several of the same product.
void PlugTuner(winsim::Machine& m, const char* serial)
{
    m.devices().plug_usb(m, UsbDevice(0x1234, 0x5678, serial));
}

// The tests work on a machine whose library has its manager loaded, and compare what the exports
// return with what the machine holds afterwards.
class DeviceOperations : public LibraryTest {
protected:
    // The builder is taken by value so that a chained expression can be handed in directly. A
    // failed ASSERT ends this helper, not the test.
    void StartLoaded(winsim::MachineBuilder builder)
    {
        Start(builder);
        ASSERT_TRUE(dll->LoadDrvMgr());
    }

    // A node may be known to the machine without being present, so finding it isn't enough.
    bool Present(const char* instanceId)
    {
        const winsim::DevNode* node = machine->devices().find(instanceId);
        return node != nullptr && node->present;
    }

    // The text and the numbers describe the same device as TunerInf and PlugTuner. The exports
    // match by these, so they have to change together.
    HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
};

TEST_F(DeviceOperations, InstallDeviceUpdatesTheDriverOfAnAttachedDevice)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Drivers\\tuner.inf", TunerInf).then([](winsim::Machine& m) {
        PlugTuner(m, "A1");
    }));
    BOOL restart = FALSE;

    EXPECT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));

    const winsim::DevNode* node = machine->devices().find("USB\\VID_1234&PID_5678\\A1");
    ASSERT_NE(node, nullptr);
    // A driver key shows that the driver was bound to the device; the store entry checked next
    // would be there for a merely staged package too.
    EXPECT_FALSE(machine->devices().driver_key(*machine, node->handle).empty());
    EXPECT_EQ(winsim::oem_infs(*machine).size(), 1u);
    EXPECT_FALSE(restart);
}

TEST_F(DeviceOperations, InstallDeviceRefusesADriverWhoseFilesLeaveTheDrive)
{
    Sandbox sandbox;
    std::string inf = TunerInf;
    // Replaces the 15 characters of the section header, line end included, with a version that
    // copies a file. Folder 12 is system32\drivers: three steps up reach the drive, the fourth the
    // machine's folder and the fifth the sandbox. The last step uses a forward slash, so both
    // separators have to be recognised.
    inf.replace(inf.find("[Dev.Install]\r\n"), 15,
                "[DestinationDirs]\r\nDev.Files=12,..\\..\\..\\..\\../escaped\r\n"
                "[Dev.Install]\r\nCopyFiles=Dev.Files\r\n[Dev.Files]\r\ntuner.sys\r\n");
    StartLoaded(winsim::MachineBuilder("xp32")
                    .at(sandbox.path() / "machine")
                    .file("C:\\Drivers\\tuner.inf", inf)
                    .file("C:\\Drivers\\tuner.sys", "driver")
                    .then([](winsim::Machine& m) { PlugTuner(m, "A1"); }));
    BOOL restart = FALSE;

    EXPECT_FALSE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));
    EXPECT_TRUE(machine->log().contains("INF: refused destination folder"));
    // Lists what lies outside the drive folder, leaving out the files the machine itself keeps.
    // The list must be empty, so the refusal in the log is backed by the disk.
    EXPECT_EQ(sandbox.EntriesOutside(sandbox.path() / "machine" / "drive_c",
                                     MachineFolderFiles("machine")),
              std::vector<std::string>{});
}

TEST_F(DeviceOperations, InstallDeviceSetsTheRestartFlagWhenWindowsAsksForIt)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Drivers\\tuner.inf", TunerInf).then([](winsim::Machine& m) {
        PlugTuner(m, "A1");
        // Makes the simulated Windows ask for a restart after the install, which the library has
        // to pass on to the caller.
        m.devices().faults().reboot_after_install = true;
    }));
    BOOL restart = FALSE;

    EXPECT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));
    EXPECT_TRUE(restart);
}

TEST_F(DeviceOperations, InstallDeviceStagesThePackageWhenTheDeviceIsNotAttached)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Drivers\\tuner.inf", TunerInf));
    // 7 is neither TRUE nor FALSE, so it shows whether the flag was written. Staging alone leaves
    // it as it was.
    BOOL restart = 7;

    EXPECT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));

    EXPECT_EQ(winsim::oem_infs(*machine).size(), 1u);
    EXPECT_EQ(restart, 7);
    // Plugged in later, the device gets the staged driver.
    {
        // The machine is already running, so its lock is held while the test changes the devices.
        // The braces release it before the lookups.
        auto guard = machine->lock();
        PlugTuner(*machine, "A1");
    }
    const winsim::DevNode* node = machine->devices().find("USB\\VID_1234&PID_5678\\A1");
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(machine->devices().driver_key(*machine, node->handle).empty());
}

TEST_F(DeviceOperations, InstallDeviceFailsWhenNeitherUpdateNorCopyWorks)
{
    StartLoaded(winsim::MachineBuilder("xp32"));
    BOOL restart = FALSE;

    // The INF doesn't exist, so the update fails and so does the copy into the store that
    // InstallDevice falls back on when no device is attached.
    EXPECT_FALSE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\missing.inf", &restart, 0, 0));
    EXPECT_TRUE(winsim::oem_infs(*machine).empty());
}

TEST_F(DeviceOperations, RemoveDeviceRemovesEveryMatchingDevice)
{
    StartLoaded(winsim::MachineBuilder("xp32").then([](winsim::Machine& m) {
        PlugTuner(m, "A1");
        PlugTuner(m, "A2");
        // Differs from the tuners in the last digit of the product, so a match by vendor alone
        // would remove it as well.
        m.devices().plug_usb(m, UsbDevice(0x1234, 0x5679, "B1"));
    }));

    EXPECT_TRUE(dll->RemoveDevice(&tuner));

    EXPECT_FALSE(Present("USB\\VID_1234&PID_5678\\A1"));
    EXPECT_FALSE(Present("USB\\VID_1234&PID_5678\\A2"));
    EXPECT_TRUE(Present("USB\\VID_1234&PID_5679\\B1"));
    // Both tuners are gone, and a call that finds nothing to remove reports FALSE.
    EXPECT_FALSE(dll->RemoveDevice(&tuner));
}

TEST_F(DeviceOperations, RefreshDeviceBringsBackRemovedAttachedDevices)
{
    StartLoaded(winsim::MachineBuilder("xp32").then([](winsim::Machine& m) { PlugTuner(m, "A1"); }));
    // The removal drops the device from Windows but leaves it plugged in. That is why the new
    // enumeration below can bring it back.
    ASSERT_TRUE(dll->RemoveDevice(&tuner));
    ASSERT_FALSE(dll->IsDeviceInstalled(&tuner));

    EXPECT_TRUE(dll->RefreshDevice());

    EXPECT_TRUE(Present("USB\\VID_1234&PID_5678\\A1"));
    EXPECT_TRUE(dll->IsDeviceInstalled(&tuner));
}

TEST_F(DeviceOperations, GetAllDevicePresentListsParsedUsbAndPciIds)
{
    StartLoaded(winsim::MachineBuilder("xp32").then([](winsim::Machine& m) {
        m.devices().add_pci(m, PciDevice(0x1131, 0x7160, 0x00011131));
        PlugTuner(m, "A1");
    }));
    // The array is far larger than the machine needs. The check that count stays below its size
    // makes sure that the list wasn't cut off.
    std::vector<HARDWARE_ID> found(64);

    const int count = dll->getAllDevicePresent(found.data(), int(found.size()));

    ASSERT_GT(count, 0);
    ASSERT_LT(count, int(found.size()));
    found.resize(count);
    // Entries without usable ids, such as root hubs, must have been left out rather than returned
    // with zeros.
    for (const HARDWARE_ID& record : found) {
        const std::string text = record.HardwareId;
        EXPECT_TRUE(record.BusType == HwBusUsb || record.BusType == HwBusPci) << text;
        EXPECT_NE(record.VendorId, 0) << text;
        EXPECT_NE(record.ProductId, 0) << text;
        EXPECT_EQ(text.find("ROOT_HUB"), std::string::npos);
    }
    // Compares all four fields, so the numbers have to be parsed from the same id that stands in
    // the text.
    auto has = [&](int32_t bus, int32_t vendor, int32_t product, const std::string& text) {
        return std::any_of(found.begin(), found.end(), [&](const HARDWARE_ID& r) {
            return r.BusType == bus && r.VendorId == vendor && r.ProductId == product && text == r.HardwareId;
        });
    };
    EXPECT_TRUE(has(HwBusUsb, 0x1234, 0x5678, "USB\\VID_1234&PID_5678"));
    EXPECT_TRUE(has(HwBusPci, 0x1131, 0x7160, "PCI\\VEN_1131&DEV_7160&SUBSYS_00011131"));
}

TEST_F(DeviceOperations, GetAllDevicePresentWritesNoMoreThanTheArrayHolds)
{
    StartLoaded(winsim::MachineBuilder("xp32").then([](winsim::Machine& m) { PlugTuner(m, "A1"); }));
    HARDWARE_ID found[2] = {};
    // The array has two places but the call is told of one. The 77 would be overwritten if the
    // export went past that.
    found[1].BusType = 77;

    EXPECT_EQ(dll->getAllDevicePresent(found, 1), 1);
    EXPECT_NE(found[0].VendorId, 0);
    EXPECT_EQ(found[1].BusType, 77);
}

TEST_F(DeviceOperations, UnInstallINFRemovesAPackageInUseOnlyWhenForced)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Drivers\\tuner.inf", TunerInf).then([](winsim::Machine& m) {
        PlugTuner(m, "A1");
    }));
    BOOL restart = FALSE;
    // Installed on an attached tuner, so the package is in use when the first removal is tried.
    ASSERT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));
    ASSERT_EQ(winsim::oem_infs(*machine).size(), 1u);
    const std::string oemInf = winsim::oem_infs(*machine)[0];

    EXPECT_FALSE(dll->UnInstallINF(oemInf.c_str(), 0));
    // The code has its top bit set and the library writes it as a signed number: 0xE000023D
    // appears as -536870339. Without the cast the test would look for a positive number.
    EXPECT_TRUE(machine->log().contains("fnSetupUninstallOEMInf failed with error " +
                                        std::to_string(static_cast<int>(ERROR_INF_IN_USE_BY_DEVICES)) + ": "));
    EXPECT_EQ(winsim::oem_infs(*machine).size(), 1u);

    EXPECT_TRUE(dll->UnInstallINF(oemInf.c_str(), 1));
    EXPECT_TRUE(winsim::oem_infs(*machine).empty());
}

TEST_F(DeviceOperations, UnInstallINFWritesTheSystemsErrorText)
{
    StartLoaded(winsim::MachineBuilder("xp32"));

    // Forced, so that the one reason left for the failure is the missing package.
    EXPECT_FALSE(dll->UnInstallINF("oem99.inf", 1));

    const std::vector<std::string> lines = machine->log().lines();
    // Guards the call to back(), which needs at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "fnSetupUninstallOEMInf failed with error 2: The system cannot find the file specified.");
}

TEST_F(DeviceOperations, UnInstallINFTakesOnlyAPlainFileName)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Drivers\\tuner.inf", TunerInf));
    BOOL restart = FALSE;
    ASSERT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drivers\\tuner.inf", &restart, 0, 0));
    const std::string oemInf = winsim::oem_infs(*machine).at(0);

    // The first three names lead to the INF that is really installed, and the removal is forced. A
    // refusal therefore comes from the form of the name, not from a missing file or a device in
    // use.
    for (const std::string& name : {"..\\inf\\" + oemInf, "C:\\WINDOWS\\inf\\" + oemInf, "inf/" + oemInf,
                                    std::string("..")}) {
        EXPECT_FALSE(dll->UnInstallINF(name.c_str(), 1)) << name;
        EXPECT_TRUE(machine->log().contains(name)) << name;
    }
    EXPECT_EQ(winsim::oem_infs(*machine).size(), 1u);
}

TEST_F(DeviceOperations, DelInfFileDeletesTheInfsThatListADeviceWithTheirCompiledTwins)
{
    // OEM12 and oem15 match whatever the case, with a comment or &mi_00 behind the id. The others
    // miss narrowly: oem13 by product, oem14 by bus though the numbers are the same, and oem16
    // because a further digit follows 5678.
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\OEM12.INF", TunerInf)
                    .file("C:\\WINDOWS\\inf\\OEM12.PNF", "compiled")
                    .file("C:\\WINDOWS\\inf\\oem13.inf", InfListing("USB\\VID_1234&PID_5679"))
                    .file("C:\\WINDOWS\\inf\\oem14.inf", InfListing("PCI\\VEN_1234&DEV_5678"))
                    .file("C:\\WINDOWS\\inf\\oem16.inf", InfListing("USB\\VID_1234&PID_56781"))
                    .file("C:\\WINDOWS\\inf\\Other\\oem15.inf", InfListing("usb\\vid_1234&pid_5678&mi_00"))
                    .file("C:\\WINDOWS\\inf\\Other\\oem15.pnf", "compiled"));

    EXPECT_TRUE(dll->DelInfFile(&tuner, 1));

    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\OEM12.INF"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\OEM12.PNF"));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem13.inf"));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem14.inf"));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem16.inf"));  // PID_56781 is another product
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\Other\\oem15.inf"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\Other\\oem15.pnf"));
}

TEST_F(DeviceOperations, DelInfFileLeavesLargeInfsAlone)
{
    // Both files list the tuner, so the size alone decides. The limit lies between them: 0x11FFF
    // bytes (73727) is still read and deleted, 0x12000 (73728) is left.
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\oem20.inf", InfOfSize("USB\\VID_1234&PID_5678", 0x12000))
                    .file("C:\\WINDOWS\\inf\\oem21.inf", InfOfSize("USB\\VID_1234&PID_5678", 0x11FFF)));

    EXPECT_TRUE(dll->DelInfFile(&tuner, 1));

    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem20.inf"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\oem21.inf"));
}

TEST_F(DeviceOperations, DelInfFileMatchesAnyOfTheRecordsByBusAndIds)
{
    // The stream record has no ids, so it has to match by its text, here against
    // AVStream\Tuner.Filter in another case and with more behind it. The PCI record goes by bus
    // and numbers, which spares the USB device with the same two numbers in oem3.inf.
    const HARDWARE_ID records[] = {Record(HwBusPci, "PCI\\VEN_1131&DEV_7160", 0x1131, 0x7160),
                                   Record(HwBusStream, "AVSTREAM\\TUNER", 0, 0)};
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\oem1.inf", InfListing("PCI\\VEN_1131&DEV_7160&SUBSYS_00011131"))
                    .file("C:\\WINDOWS\\inf\\oem2.inf", InfListing("AVStream\\Tuner.Filter"))
                    .file("C:\\WINDOWS\\inf\\oem3.inf", InfListing("USB\\VID_1131&PID_7160")));

    EXPECT_TRUE(dll->DelInfFile(records, 2));

    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\oem1.inf"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\oem2.inf"));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem3.inf"));
}

TEST_F(DeviceOperations, InfCleanUpsNeverDeleteTheSystemsOwnInfFiles)
{
    const HARDWARE_ID records[] = {Record(HwBusPci, "PCI\\VEN_1131&DEV_7160", 0x1131, 0x7160),
                                   Record(HwBusStream, "AVSTREAM\\TUNER", 0, 0)};
    // The contents would match the records or the text, so the file names are what protects these
    // files. boem.inf contains oem but doesn't begin with it, which shows that the beginning of
    // the name counts.
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\pci.inf", InfListing("PCI\\VEN_1131&DEV_7160&SUBSYS_00011131"))
                    .file("C:\\WINDOWS\\inf\\pci.pnf", "compiled")
                    .file("C:\\WINDOWS\\inf\\stream.inf", InfListing("AVStream\\Tuner.Filter"))
                    .file("C:\\WINDOWS\\inf\\Other\\boem.inf", InfListing("AVStream\\Tuner.Filter"))
                    .file("C:\\WINDOWS\\inf\\ks.inf", "; TAVIK kernel streaming\r\n"));

    // Having deleted nothing is still a success for both calls.
    EXPECT_TRUE(dll->DelInfFile(records, 2));
    EXPECT_TRUE(dll->deleteInfFile__ByString("tavik"));

    for (const char* path : {"C:\\WINDOWS\\inf\\pci.inf", "C:\\WINDOWS\\inf\\pci.pnf", "C:\\WINDOWS\\inf\\stream.inf",
                             "C:\\WINDOWS\\inf\\Other\\boem.inf", "C:\\WINDOWS\\inf\\ks.inf"})
        EXPECT_TRUE(machine->files().exists(path)) << path;
}

TEST_F(DeviceOperations, DeleteInfFileByStringDeletesTheInfsHoldingTheText)
{
    // The text is found in any case and anywhere in the file: as the manufacturer Tavik in
    // oem3.inf and in a comment in oem4.inf.
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\oem3.inf", TunerInf)
                    .file("C:\\WINDOWS\\inf\\oem3.pnf", "compiled")
                    .file("C:\\WINDOWS\\inf\\Other\\oem4.inf", "; made by TAVIK\r\n")
                    .file("C:\\WINDOWS\\inf\\oem5.inf", InfListing("USB\\VID_1234&PID_5678")));

    EXPECT_TRUE(dll->deleteInfFile__ByString("tavik"));

    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\oem3.inf"));
    // Unlike DelInfFile, this export leaves the compiled twin in place.
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem3.pnf"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\Other\\oem4.inf"));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem5.inf"));
}

TEST_F(DeviceOperations, ForceDeleteFileReportsTrueAlsoForAMissingFile)
{
    // Windows refuses to delete a read-only file, so the library has to clear the attribute first.
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\Data\\locked.ax", "x", FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(dll->forceDeleteFile("C:\\Data\\locked.ax"));
    EXPECT_FALSE(machine->files().exists("C:\\Data\\locked.ax"));
    EXPECT_TRUE(dll->forceDeleteFile("C:\\Data\\missing.ax"));
}

}  // namespace
