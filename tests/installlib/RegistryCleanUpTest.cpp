// Registry clean-up: subtree deletion of keys only the system may delete,
// and the selection of enumeration, driver, interface and service keys.
#include <string>
#include <vector>

#include <winsim/security.h>
#include <winsim/services.h>

#include "LibraryTest.h"
#include "MachineParts.h"
#include "../support/case_name.h"

namespace {

const std::string Enum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
const std::string MediaClass = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
const std::string ClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + MediaClass;
const std::string CaptureInterface = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
const std::string InterfaceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + CaptureInterface;

// As Windows protects device keys: the system owns them, administrators may read.
winsim::SecurityInfo SystemOnly()
{
    winsim::SecurityInfo security;
    security.owner = winsim::kSystemSid;
    security.dacl = std::vector<winsim::Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, winsim::kSystemSid},
                                             {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, winsim::kAdministratorsSid}};
    return security;
}

class RegistryCleanUp : public LibraryTest {
protected:
    void StartLoaded(winsim::MachineBuilder builder)
    {
        Start(builder);
        ASSERT_TRUE(dll->LoadDrvMgr());
    }

    bool KeyExists(const std::string& path) { return machine->registry().open(path) != nullptr; }

    // A device key with one locked instance key and its locked parameters.
    static void AddDeviceKey(winsim::MachineBuilder& builder, const std::string& path)
    {
        builder.reg_sz(path + "\\A1", "HardwareID", "x")
            .reg_dword(path + "\\A1\\Device Parameters", "Flags", 1)
            .key_security(path + "\\A1\\Device Parameters", SystemOnly())
            .key_security(path + "\\A1", SystemOnly())
            .key_security(path, SystemOnly());
    }
};

class WholeSubtree : public RegistryCleanUp, public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeSubtree, DeleteRegKeyHKMLTakesOverAndDeletesAWholeSubtree)
{
    winsim::MachineBuilder builder("xp32");
    builder.reg_sz("HKLM\\SOFTWARE\\Vendor\\Tuner\\A\\B", "Value", "1")
        .reg_sz("HKLM\\SOFTWARE\\Vendor\\Tuner\\A\\C", "Value", "2")
        .reg_sz("HKLM\\SOFTWARE\\Vendor\\Other", "Value", "3")
        .key_security("HKLM\\SOFTWARE\\Vendor\\Tuner\\A\\B", SystemOnly())
        .key_security("HKLM\\SOFTWARE\\Vendor\\Tuner", SystemOnly());
    StartLoaded(builder);
    HKEY key = nullptr;
    ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Tuner\\A\\B", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS)
        << "the key is not locked";

    EXPECT_TRUE(dll->deleteRegKeyHKML(GetParam()));

    EXPECT_FALSE(KeyExists("HKLM\\SOFTWARE\\Vendor\\Tuner"));
    EXPECT_TRUE(KeyExists("HKLM\\SOFTWARE\\Vendor\\Other"));
}

INSTANTIATE_TEST_SUITE_P(RegistryCleanUp, WholeSubtree,
                         ::testing::Values("SOFTWARE\\Vendor\\Tuner", "SOFTWARE\\Vendor\\Tuner\\"),
    [](const auto& info) { return case_name(info.param); });

TEST_F(RegistryCleanUp, DeleteRegKeyHKMLOfAMissingOrEmptyPathChangesNothing)
{
    StartLoaded(winsim::MachineBuilder("xp32").reg_sz("HKLM\\SOFTWARE\\Vendor", "Value", "1"));

    EXPECT_FALSE(dll->deleteRegKeyHKML("SOFTWARE\\Missing"));
    EXPECT_FALSE(dll->deleteRegKeyHKML(""));
    EXPECT_FALSE(dll->deleteRegKeyHKML("\\"));

    EXPECT_TRUE(KeyExists("HKLM\\SOFTWARE\\Vendor"));
    EXPECT_TRUE(KeyExists("HKLM\\SYSTEM\\CurrentControlSet"));
}

// Which enumeration keys DelEnumRegKey deletes for a record.
struct EnumCase {
    const char* label;
    int32_t bus;
    const char* text;
    int32_t vendor;
    int32_t product;
    std::vector<std::string> deleted;
    std::vector<std::string> kept;
};
void PrintTo(const EnumCase& value, std::ostream* out) { *out << value.label; }

class EnumKeys : public RegistryCleanUp, public ::testing::WithParamInterface<EnumCase> {};

TEST_P(EnumKeys, DelEnumRegKeyDeletesTheKeysNamingTheDevice)
{
    const EnumCase& c = GetParam();
    winsim::MachineBuilder builder("xp32");
    for (const std::string& key : c.deleted)
        AddDeviceKey(builder, Enum + key);
    for (const std::string& key : c.kept)
        AddDeviceKey(builder, Enum + key);
    StartLoaded(builder);
    const HARDWARE_ID record = Record(c.bus, c.text, c.vendor, c.product);

    EXPECT_EQ(dll->DelEnumRegKey(&record), 1);

    for (const std::string& key : c.deleted)
        EXPECT_FALSE(KeyExists(Enum + key)) << key;
    for (const std::string& key : c.kept)
        EXPECT_TRUE(KeyExists(Enum + key)) << key;
    EXPECT_FALSE(machine->log().contains("failed"));
}

INSTANTIATE_TEST_SUITE_P(
    RegistryCleanUp, EnumKeys,
    ::testing::Values(
        EnumCase{"UsbDevice",
                 HwBusUsb,
                 "USB\\VID_1234&PID_5678",
                 0x1234,
                 0x5678,
                 {"USB\\VID_1234&PID_5678", "USB\\Vid_1234&Pid_5678&MI_00", "HID\\VID_1234&PID_5678&MI_01"},
                 {"USB\\VID_5678&PID_1234", "USB\\VID_1234&PID_5679", "USB\\VID_1234&PID_56781",
                  "PCI\\VEN_1234&DEV_5678&SUBSYS_00011234&REV_01"}},
        EnumCase{"PciDeviceWithSubsystem",
                 HwBusPci,
                 "PCI\\VEN_1131&DEV_7160&SUBSYS_00011131",
                 0x1131,
                 0x7160,
                 {"PCI\\VEN_1131&DEV_7160&SUBSYS_00011131&REV_03"},
                 {"PCI\\VEN_1131&DEV_7160&SUBSYS_00021131&REV_03", "PCI\\VEN_1131&DEV_7160&REV_03"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryCleanUp, DelDriverRegKeyDeletesTheInstancesWhoseMatchingDeviceIdNamesTheDevice)
{
    winsim::MachineBuilder builder("xp32");
    builder.reg_sz(ClassKey + "\\0000", "MatchingDeviceId", "usb\\vid_1234&pid_5678")
        .reg_sz(ClassKey + "\\0000\\Settings", "Tuner", "1")
        .key_security(ClassKey + "\\0000", SystemOnly())
        .reg_sz(ClassKey + "\\0001", "MatchingDeviceId", "usb\\vid_5678&pid_1234")
        .reg_sz(ClassKey + "\\0002", "DriverDesc", "no id")
        .reg_sz("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{other}\\0000", "MatchingDeviceId",
                "USB\\VID_1234&PID_5678&MI_00");
    StartLoaded(builder);
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    EXPECT_EQ(dll->DelDriverRegKey(&tuner), 1);

    EXPECT_FALSE(KeyExists(ClassKey + "\\0000"));
    EXPECT_TRUE(KeyExists(ClassKey + "\\0001"));
    EXPECT_TRUE(KeyExists(ClassKey + "\\0002"));
    EXPECT_FALSE(KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{other}\\0000"));
    EXPECT_TRUE(KeyExists(ClassKey));
}

TEST_F(RegistryCleanUp, RemoveRegClassGuidDataBaseNeedsTheWholeRecordTextInTheMatchingId)
{
    StartLoaded(winsim::MachineBuilder("xp32").reg_sz(ClassKey + "\\0000", "MatchingDeviceId",
                                                      "usb\\vid_1234&pid_5678"));
    const HARDWARE_ID interface0 = Record(HwBusUsb, "USB\\VID_1234&PID_5678&MI_00", 0x1234, 0x5678);

    EXPECT_EQ(dll->removeRegClassGuidDataBase(MediaClass.c_str(), &interface0), 1);

    EXPECT_TRUE(KeyExists(ClassKey + "\\0000"));
}

TEST_F(RegistryCleanUp, RemoveRegClassGuidDataBaseByDriverNameComparesWithoutCase)
{
    StartLoaded(winsim::MachineBuilder("xp32")
                    .reg_sz(ClassKey + "\\0000", "NTMPDriver", "NtrBda2.sys")
                    .reg_sz(ClassKey + "\\0001", "NTMPDriver", "other.sys")
                    .reg_sz(ClassKey + "\\0002", "DriverDesc", "no driver value"));

    EXPECT_EQ(dll->removeRegClassGuidDataBaseByDriverName(MediaClass.c_str(), ""), 1);
    EXPECT_TRUE(KeyExists(ClassKey + "\\0002")) << "an empty name selects nothing";
    EXPECT_EQ(dll->removeRegClassGuidDataBaseByDriverName(MediaClass.c_str(), "NTRBDA2.SYS"), 1);

    EXPECT_FALSE(KeyExists(ClassKey + "\\0000"));
    EXPECT_TRUE(KeyExists(ClassKey + "\\0001"));
    EXPECT_TRUE(KeyExists(ClassKey + "\\0002"));
}

TEST_F(RegistryCleanUp, RemoveRegDeviceClassDeletesTheDevicesInterfaceKeys)
{
    const std::string tuner = InterfaceKey + "\\##?#USB#VID_1234&PID_5678#A1#" + CaptureInterface;
    const std::string other = InterfaceKey + "\\##?#USB#VID_1234&PID_5679#B2#" + CaptureInterface;
    winsim::MachineBuilder builder("xp32");
    builder.reg_sz(tuner + "\\#\\Control", "Linked", "1")
        .key_security(tuner + "\\#", SystemOnly())
        .reg_sz(other + "\\#", "SymbolicLink", "x");
    StartLoaded(builder);

    EXPECT_EQ(dll->removeRegDeviceClass(CaptureInterface.c_str(), 0x1234, 0x5678), 1);

    EXPECT_FALSE(KeyExists(tuner));
    EXPECT_TRUE(KeyExists(other));
}

TEST_F(RegistryCleanUp, ClassGuidsThatAreNoPlainKeyNameAreRefused)
{
    StartLoaded(winsim::MachineBuilder("xp32").reg_sz(ClassKey + "\\0000\\Sub", "NTMPDriver", "x.sys"));
    const std::string nested = MediaClass + "\\0000";

    EXPECT_EQ(dll->removeRegClassGuidDataBaseByDriverName(nested.c_str(), "x.sys"), 1);
    EXPECT_EQ(dll->removeRegDeviceClass("", 0x1234, 0x5678), 1);

    EXPECT_TRUE(KeyExists(ClassKey + "\\0000\\Sub"));
    EXPECT_TRUE(machine->log().contains("Refused registry key name"));
}

TEST_F(RegistryCleanUp, DelServiceRegKeyDeletesAStoppedServiceAndMarksARunningOne)
{
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\Drivers\\Tuner\\merge.inf", PackageAddingService("uMerge"))
                    .file("C:\\Drivers\\Tuner\\tuner.inf", PackageAddingService("ntrbda2"))
                    .service(Service("uMerge"))
                    .service(Service("NTRBDA2", SERVICE_RUNNING)));
    // The product's uninstall names its INF files.
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
    for (const char* inf : {"C:\\Drivers\\Tuner\\merge.inf", "C:\\Drivers\\Tuner\\tuner.inf"})
        dll->UninstallByID(inf, &tuner, "", 0);

    EXPECT_TRUE(dll->DelServiceRegKey("uMerge"));
    EXPECT_TRUE(dll->DelServiceRegKey("NTRBDA2"));
    dll->DelServiceRegKey("Missing");

    EXPECT_FALSE(KeyExists(std::string(winsim::kServicesKey) + "\\uMerge"));
    EXPECT_TRUE(KeyExists(std::string(winsim::kServicesKey) + "\\NTRBDA2"));
    EXPECT_TRUE(machine->services().state("NTRBDA2").marked_for_delete);
    EXPECT_TRUE(machine->log().contains("OpenService failed with error 1060"));
}

// Services that no clean-up may stop or delete, whatever a settings file names.
struct ForeignService {
    const char* label;
    winsim::ServiceSpec spec;
    bool addedByAPackage;
};
void PrintTo(const ForeignService& value, std::ostream* out) { *out << value.label; }

winsim::ServiceSpec WithType(winsim::ServiceSpec spec, DWORD type, std::string imagePath)
{
    spec.type = type;
    spec.image_path = std::move(imagePath);
    return spec;
}

class ForeignServices : public RegistryCleanUp, public ::testing::WithParamInterface<ForeignService> {};

TEST_P(ForeignServices, StayStoppedNorDeletedByDelServiceRegKeyAndUninstallById)
{
    const winsim::ServiceSpec& spec = GetParam().spec;
    winsim::MachineBuilder builder("xp32");
    builder.service(spec).reg_sz("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\A1", "Service", "NTRBDA2");
    if (GetParam().addedByAPackage)
        builder.file("C:\\WINDOWS\\inf\\oem3.inf", PackageAddingService(spec.name));
    StartLoaded(builder);
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    dll->DelServiceRegKey(spec.name.c_str());
    dll->UninstallByID("C:\\WINDOWS\\inf\\oem3.inf", &tuner, spec.name.c_str(), 0);

    EXPECT_EQ(machine->services().state(spec.name).state, DWORD(SERVICE_RUNNING));
    EXPECT_FALSE(machine->services().state(spec.name).marked_for_delete);
    EXPECT_TRUE(KeyExists(std::string(winsim::kServicesKey) + "\\" + spec.name));
    EXPECT_TRUE(machine->log().contains("Service " + spec.name + " is no driver of the product"));
}

INSTANTIATE_TEST_SUITE_P(
    RegistryCleanUp, ForeignServices,
    ::testing::Values(
        ForeignService{"SystemDriverOfNoPackage", Service("Tcpip", SERVICE_RUNNING), false},
        ForeignService{"UserModeService", WithType(Service("Spooler", SERVICE_RUNNING), SERVICE_WIN32_OWN_PROCESS,
                                                   "%SystemRoot%\\system32\\spoolsv.exe"), true},
        ForeignService{"DriverOutsideTheDriversFolder",
                       WithType(Service("Odd", SERVICE_RUNNING), SERVICE_KERNEL_DRIVER, "C:\\Temp\\odd.sys"), true},
        ForeignService{"DriverClimbingOutOfTheDriversFolder",
                       WithType(Service("Up", SERVICE_RUNNING), SERVICE_KERNEL_DRIVER, "system32\\drivers\\..\\up.sys"),
                       true}),
    [](const auto& info) { return std::string(info.param.label); });

// A driver package of the store (oem3.inf) that installs the kernel driver "uMerge" for the tuner.
const char* const StoredTunerPackage =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\n"
    "[Manufacturer]\r\nTavik=Models\r\n"
    "[Models]\r\nTuner=Dev.Install,USB\\VID_1234&PID_5678\r\n"
    "[Dev.Install.Services]\r\nAddService = uMerge, 0x00000002, Dev.Service\r\n"
    "[Dev.Service]\r\nServiceType=1\r\n";

struct PackageRemoval {
    const char* label;
    bool (*remove)(QInstallDll& dll, const HARDWARE_ID& tuner);
};
void PrintTo(const PackageRemoval& value, std::ostream* out) { *out << value.label; }

class RemovedPackages : public RegistryCleanUp, public ::testing::WithParamInterface<PackageRemoval> {};

// Once the library has removed the package, nothing in the store names the service any more; it
// stays known as the package's driver, and no other service becomes deletable with it.
TEST_P(RemovedPackages, TheirServicesMayStillBeDeletedAndNoOther)
{
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\oem3.inf", StoredTunerPackage)
                    .service(Service("uMerge"))
                    .service(Service("Tcpip", SERVICE_RUNNING)));

    ASSERT_TRUE(GetParam().remove(*dll, Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678)));
    ASSERT_FALSE(machine->files().exists("C:\\WINDOWS\\inf\\oem3.inf"));

    EXPECT_TRUE(dll->DelServiceRegKey("UMERGE"));
    EXPECT_FALSE(dll->DelServiceRegKey("Tcpip"));
    EXPECT_FALSE(KeyExists(std::string(winsim::kServicesKey) + "\\uMerge"));
    EXPECT_TRUE(KeyExists(std::string(winsim::kServicesKey) + "\\Tcpip"));
    EXPECT_FALSE(machine->log().contains("Service UMERGE is no driver of the product"));
    EXPECT_TRUE(machine->log().contains("Service Tcpip is no driver of the product"));
}

INSTANTIATE_TEST_SUITE_P(
    RegistryCleanUp, RemovedPackages,
    ::testing::Values(
        PackageRemoval{"ByHardwareId", [](QInstallDll& dll, const HARDWARE_ID& tuner) { return dll.DelInfFile(&tuner, 1); }},
        PackageRemoval{"ByText", [](QInstallDll& dll, const HARDWARE_ID&) { return dll.deleteInfFile__ByString("VID_1234"); }},
        PackageRemoval{"ByOemName", [](QInstallDll& dll, const HARDWARE_ID&) { return dll.UnInstallINF("oem3.inf", 1); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
