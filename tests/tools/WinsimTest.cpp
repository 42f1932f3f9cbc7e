// Runs the built winsim program on machine folders in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <dbt.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "WinsimRun.h"
#include "winsim/builder.h"
#include "winsim/passwords.h"

namespace fs = std::filesystem;

namespace {

// Drives the winsim program through its commands and checks exit codes, printed text and the saved
// machine. Tests go both ways: a machine changed by the program is opened through the winsim
// library, and one built with MachineBuilder is saved and then listed by the program. The two
// sides normally meet only in the machine folder, so library changes have to be saved before the
// program runs; the test of a held machine is where they talk directly. Exit code 2 stands for
// wrong usage and 1 for a failed operation, while `run` passes on the started program's code where
// it fits.
TEST_F(Winsim, NewMakesAMachineThatShowAndTheApiSee)
{
    std::string machine = Folder("m");
    Result created = Run({"new", machine, "--os", "xp32", "--media-center", "--user", "Ann"});
    ASSERT_EQ(created.exit_code, 0) << created.err;

    auto opened = winsim::Machine::open(machine);
    EXPECT_EQ(opened->os().preset, "xp32");
    EXPECT_TRUE(opened->os().media_center);
    EXPECT_EQ(opened->accounts().process_account().name, "Ann");
    EXPECT_TRUE(opened->accounts().process_account().administrator);

    Result shown = Run({"show", "--machine", machine});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(Contains(shown.out, "Version:       5.1.")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "Media Center:  yes")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Ann (administrator), runs the programs")) << shown.out;
}

// The names come from the library, so a preset added there is covered without a change here. Each
// pass names the folder once as an argument and once through the environment.
TEST_F(Winsim, NewKnowsEveryPreset)
{
    for (const std::string& preset : winsim::os_preset_names()) {
        SCOPED_TRACE(preset);
        std::string machine = Folder("m-" + preset);
        Result created = Run({"new", machine, "--os", preset});
        ASSERT_EQ(created.exit_code, 0) << created.err;
        winsim::OsDescription expected = winsim::os_preset(preset);
        Result shown = Run({"show"}, machine);  // through WINSIM_MACHINE
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_TRUE(Contains(shown.out, "Windows:       " + expected.product_name)) << shown.out;
        EXPECT_TRUE(Contains(shown.out, std::string(expected.x64 ? "x64" : "x86"))) << shown.out;
    }
}

TEST_F(Winsim, TheDemoMachineIsAnXpMediaCenterWithAnAdministrator)
{
    std::string machine = Folder("demo");
    // SAMPLES_DIR is a string literal from the build, joined to the rest of the path by the
    // compiler. The checks below pin that sample's contents, so a change to the JSON has to be
    // made here too.
    Result created = Run({"new", machine, "--from", SAMPLES_DIR "/demo-machine/xp-media-center.json"});
    ASSERT_EQ(created.exit_code, 0) << created.err;

    auto opened = winsim::Machine::open(machine);
    EXPECT_EQ(opened->os().preset, "xp32");
    EXPECT_FALSE(opened->os().x64);
    EXPECT_TRUE(opened->os().media_center);
    EXPECT_EQ(opened->os().service_pack, "Service Pack 3");
    EXPECT_EQ(opened->accounts().process_account().name, "Administrator");
    EXPECT_TRUE(opened->accounts().process_account().administrator);
    EXPECT_EQ(opened->program_path(), "C:\\Program Files\\Tavikon\\qInst_Tools.exe");
    EXPECT_TRUE(opened->files().exists("C:\\Program Files\\Tavikon"));
}

TEST_F(Winsim, DescriptionsFillFilesAndTheRegistry)
{
    // A `source` is looked up beside the description, so this file goes into dir_. Binary mode
    // keeps its CRLF line ends, which the copy must still have.
    std::ofstream(dir_ / "beside.ini", std::ios::binary) << "[S]\r\nK=V\r\n";
    // This is the description given to --from, not the state file of the same name that `new`
    // writes into the machine folder m.
    std::ofstream(dir_ / "machine.json") << R"({
      "os": "vista64",
      "user": {"name": "Bob", "administrator": false},
      "files": [{"path": "C:\\Data\\inline.txt", "text": "hello"},
                {"path": "C:\\Data\\copied.ini", "source": "beside.ini"}],
      "registry": [
        {"key": "HKLM\\SOFTWARE\\Vendor", "name": "Name", "type": "REG_SZ", "data": "text"},
        {"key": "HKLM\\SOFTWARE\\Vendor", "name": "Count", "type": "REG_DWORD", "data": 26},
        {"key": "HKLM\\SOFTWARE\\Vendor", "name": "Blob", "type": "REG_BINARY", "data": "01 0a FF"},
        {"key": "HKLM\\SOFTWARE\\Vendor", "name": "List", "type": "REG_MULTI_SZ", "data": ["a", "b"]},
        {"key": "HKLM\\SOFTWARE\\Vendor", "name": "", "data": "default"},
        {"key": "HKLM\\SOFTWARE\\Vendor\\Empty"}
      ]
    })";
    std::string machine = Folder("m");
    Result created = Run({"new", machine, "--from", (dir_ / "machine.json").string()});
    ASSERT_EQ(created.exit_code, 0) << created.err;

    auto opened = winsim::Machine::open(machine);
    EXPECT_FALSE(opened->accounts().process_account().administrator);
    EXPECT_EQ(opened->files().read("C:\\Data\\inline.txt"), "hello");
    EXPECT_EQ(opened->files().read("C:\\Data\\copied.ini"), "[S]\r\nK=V\r\n");

    // The query's abbreviation and letter case differ from the description's; `hklm` is printed in
    // full.
    Result query = Run({"reg", "query", "hklm\\Software\\Vendor", "--machine", machine});
    ASSERT_EQ(query.exit_code, 0) << query.err;
    // The number 26 is shown as 0x1a, the bytes `01 0a FF` are joined in capitals, and the strings
    // of the list have \0 between them. A value described without a type is a REG_SZ. The subkey
    // is listed by name only, since /s was not given.
    EXPECT_EQ(query.out,
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Vendor\n"
              "    Name    REG_SZ    text\n"
              "    Count    REG_DWORD    0x1a\n"
              "    Blob    REG_BINARY    010AFF\n"
              "    List    REG_MULTI_SZ    a\\0b\n"
              "    (Default)    REG_SZ    default\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Empty\n"
              "\n");
}

TEST_F(Winsim, RegQueryOneValueAndRecursive)
{
    std::string machine = Folder("m");
    // The builder's machine is saved and let go in one statement, so winsim finds it on disk and
    // free.
    winsim::MachineBuilder("xp32")
        .reg_dword("HKCU\\Software\\T", "A", 1)
        .reg_sz("HKCU\\Software\\T\\Sub", "B", "b")
        .reg_key("HKCU\\Software\\T\\Sub\\Leaf")
        .at(machine)
        .build()
        ->save();

    // The value is asked for as `b` and printed as `B`: names match in any case and are shown as
    // stored.
    Result one = Run({"reg", "query", "HKEY_CURRENT_USER\\Software\\T\\Sub", "/v", "b", "--machine", machine});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\Software\\T\\Sub\n    B    REG_SZ    b\n\n");

    // With /s each key gets its own block, parent before child, and the key without values is
    // still listed.
    Result all = Run({"reg", "query", "HKCU\\Software\\T", "/s", "--machine", machine});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out,
              "\nHKEY_CURRENT_USER\\Software\\T\n    A    REG_DWORD    0x1\n"
              "\nHKEY_CURRENT_USER\\Software\\T\\Sub\n    B    REG_SZ    b\n"
              "\nHKEY_CURRENT_USER\\Software\\T\\Sub\\Leaf\n\n");

    // reg.exe takes its operation and switches in any case; a key without a default value shows it unset.
    Result upper = Run({"reg", "QUERY", "HKCU\\Software\\T\\Sub", "/V", "B", "--machine", machine});
    ASSERT_EQ(upper.exit_code, 0) << upper.err;
    EXPECT_EQ(upper.out, one.out);
    // /ve on a key that exists but has no default value succeeds; the last case below shows the
    // same switch failing when the key itself is absent.
    Result unset = Run({"reg", "Query", "HKCU\\Software\\T", "/VE", "--machine", machine});
    ASSERT_EQ(unset.exit_code, 0) << unset.err;
    EXPECT_EQ(unset.out, "\nHKEY_CURRENT_USER\\Software\\T\n    (Default)    REG_SZ    (value not set)\n\n");

    struct Missing {
        std::vector<std::string> args;
    } const missing[] = {
        {{"reg", "query", "HKCU\\Software\\Nowhere"}},
        {{"reg", "query", "HKCU\\Software\\T", "/v", "Nothing"}},
        {{"reg", "query", "HKCU\\Software\\Nowhere", "/ve"}},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.args[2]);
        Result r = Run(m.args, machine);
        EXPECT_EQ(r.exit_code, 1);
        // The error comes without winsim's prefix and is the same for a missing key and a missing
        // value.
        EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    }
}

TEST_F(Winsim, FilesListsFoldersAndFiles)
{
    std::string machine = Folder("m");
    // The attributes given for b.txt replace the default ones, so it lists as `-rh--` without the
    // `a` that A.txt gets.
    winsim::MachineBuilder("xp32")
        .file("C:\\Data\\b.txt", "12345", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)
        .file("C:\\Data\\A.txt", "")
        .folder("C:\\Data\\Sub")
        .at(machine)
        .build()
        ->save();

    Result listed = Run({"files", "c:\\data", "--machine", machine});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "C:\\data\n"  // the path as given
              "----a            0  A.txt\n"
              "-rh--            5  b.txt\n"
              "d----               Sub\n"
              "3 file(s) and folder(s).\n");

    // Naming a file lists just that file: the heading is its folder in the spelling of the
    // argument, the name is the stored one, and no count follows.
    Result one = Run({"files", "C:\\DATA\\B.TXT", "--machine", machine});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, "C:\\DATA\n-rh--            5  b.txt\n");

    Result missing = Run({"files", "C:\\Nowhere", "--machine", machine});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(Contains(missing.err, "no such file or folder")) << missing.err;
}

TEST_F(Winsim, LogShowsTheDebuggerOutput)
{
    std::string machine = Folder("m");
    {
        // make_current makes this the machine that OutputDebugStringA writes to in this process.
        auto built = winsim::MachineBuilder("xp32").at(machine).make_current();
        OutputDebugStringA("first line\n");
        OutputDebugStringA("second line");
        built->save();
        // The process-wide current machine is reset before `built` goes out of scope, so that this
        // process has let go of the machine when winsim opens it.
        winsim::set_current_machine(nullptr);
    }
    Result log = Run({"log"}, machine);
    ASSERT_EQ(log.exit_code, 0) << log.err;
    // The second string has no line end of its own; the listing still gives it a line and counts
    // two.
    EXPECT_EQ(log.out, "first line\nsecond line\n2 debugger line(s).\n");
}

TEST_F(Winsim, MachineOptionWinsOverTheEnvironment)
{
    std::string xp = Folder("xp");
    std::string vista = Folder("vista");
    ASSERT_EQ(Run({"new", xp, "--os", "xp32"}).exit_code, 0);
    ASSERT_EQ(Run({"new", vista, "--os", "vista32"}).exit_code, 0);
    // The option stands before the command here and after it in other tests; both places are
    // accepted. Version 6.0 can only come from the Vista machine, as the XP one shows 5.1.
    Result shown = Run({"--machine", vista, "show"}, xp);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(Contains(shown.out, "Version:       6.0.")) << shown.out;
}

TEST_F(Winsim, EveryCommandHasHelp)
{
    for (const char* command : {"new", "show", "reg", "log", "files", "services", "ps", "run", "runs"}) {
        SCOPED_TRACE(command);
        Result help = Run({command, "--help"});
        EXPECT_EQ(help.exit_code, 0);
        // rfind with position 0 tests the start of the text only, so the usage line has to come
        // first.
        EXPECT_EQ(help.out.rfind(std::string("usage: winsim ") + command, 0), 0u) << help.out;
    }
    Result overview = Run({"--help"});
    EXPECT_EQ(overview.exit_code, 0);
    EXPECT_TRUE(Contains(overview.out, "WINSIM_MACHINE"));
}

// The three broken inputs fail for different reasons: a machine folder whose state is not JSON, a
// description with a member winsim does not know, and a description cut off in the middle.
TEST_F(Winsim, BadArgumentsAndBadMachinesFailClearly)
{
    std::string good = Folder("good");
    ASSERT_EQ(Run({"new", good, "--os", "xp32"}).exit_code, 0);
    std::string corrupt = Folder("corrupt");
    fs::create_directories(corrupt);
    std::ofstream(fs::path(corrupt) / "machine.json") << "{ not json";
    std::ofstream(dir_ / "typo.json") << R"({"os": "xp32", "mediacenter": true})";
    std::ofstream(dir_ / "broken.json") << R"({"os": )";

    // The exit code is part of each case: 2 for arguments that are wrong in themselves, 1 where
    // the arguments are well formed but a file, folder or description stops the command.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    } const cases[] = {
        {{}, 2, "usage: winsim"},
        {{"bogus"}, 2, "unknown command bogus"},
        {{"new"}, 2, "missing the machine folder"},
        {{"new", Folder("n1")}, 2, "give --os PRESET, --from DESCRIPTION or both"},
        {{"new", Folder("n2"), "--os", "xp99"}, 2, "unknown --os xp99"},
        {{"new", Folder("n3"), "--os"}, 2, "--os needs a value"},
        {{"new", Folder("n4"), "--os", "xp32", "--standard-user"}, 2, "--standard-user needs --user"},
        {{"new", Folder("n5"), "--from", (dir_ / "typo.json").string()}, 1, "unknown member \"mediacenter\""},
        {{"new", Folder("n6"), "--from", (dir_ / "broken.json").string()}, 1, "bad machine description"},
        {{"new", Folder("n7"), "--from", (dir_ / "absent.json").string()}, 1, "cannot read"},
        {{"new", good, "--os", "xp32"}, 1, ""},  // already holds a machine
        {{"show"}, 2, "no machine: give --machine DIR or set WINSIM_MACHINE"},
        {{"show", "--machine", Folder("absent")}, 1, ""},
        {{"show", "--machine", corrupt}, 1, ""},
        {{"show", "extra", "--machine", good}, 2, "unexpected argument extra"},
        {{"show", "--verbose", "--machine", good}, 2, "unknown option --verbose"},
        {{"reg", "--machine", good}, 2, "missing the operation"},
        {{"reg", "add", "HKLM\\X", "--machine", good}, 2, "unknown reg operation add"},
        {{"reg", "query", "--machine", good}, 2, "missing the registry KEY"},
        {{"reg", "query", "HKXX\\Software", "--machine", good}, 2, "invalid key name"},
        {{"files", "D:\\Data", "--machine", good}, 2, "is not a path on drive C:"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // No machine is passed to Run, so WINSIM_MACHINE is unset; the cases that need one name it
        // with --machine, and plain `show` has to report that there is none.
        Result r = Run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        if (c.exit_code != 0) {
            EXPECT_TRUE(Contains(r.err, "winsim") || Contains(r.err, "usage")) << r.err;
        }
    }
    // The refusal came from the arguments alone, before anything was made on disk.
    EXPECT_FALSE(fs::exists(Folder("n1")));
}

}  // namespace

namespace {

// A small package for USB device 1234:5678 that installs the service tunerdrv and copies no files,
// so a test needs nothing but this text. Other tests edit copies of it by searching for
// `[Tuner.Service]`, `NTx86` and `1234&PID_5678`; a change to those strings breaks their edits.
const char kTunerInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\nClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider=%Vendor%\r\nDriverVer=03/15/2008,1.2.3.4\r\n"
    "[Manufacturer]\r\n%Vendor%=Models,NTx86\r\n[Models.NTx86]\r\nTuner=Tuner,USB\\VID_1234&PID_5678\r\n"
    "[Tuner.NT]\r\n[Tuner.NT.Services]\r\nAddService=tunerdrv,2,Tuner.Service\r\n"
    "[Tuner.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
    "[Strings]\r\nVendor=\"Test Vendor\"\r\n";

// Puts the tuner's package into the driver store of a machine that `winsim new` made.
void StageTunerPackage(const std::string& machine)
{
    auto opened = winsim::Machine::open(machine);
    opened->files().write("C:\\Drv\\tuner.inf", kTunerInf);
    // An ASSERT in a helper leaves only the helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    ASSERT_EQ(winsim::copy_oem_inf(*opened, "C:\\Drv\\tuner.inf", 0).error, DWORD(ERROR_SUCCESS));
    opened->save();
}

// The drivers list shows each kernel driver's file with the version its resource gives, as read
// through the machine's version functions (on 64-bit Windows from the native system folder); a file
// without one says so.
TEST_F(Winsim, DriversShowTheVersionOfEachDriverFile)
{
    for (const char* os : {"xp32", "xp64"}) {
        SCOPED_TRACE(os);
        std::string machine = Folder(std::string("m-") + os);
        ASSERT_EQ(Run({"new", machine, "--os", os}).exit_code, 0);
        {
            // The driver file is a module from the build, since the test needs a file that carries
            // a version resource.
            std::ifstream module(NTRBDA2_MODULE, std::ios::binary);
            const std::string driver((std::istreambuf_iterator<char>(module)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(driver.empty());
            std::string inf = kTunerInf;
            const std::string service = "[Tuner.Service]\r\n";
            // The line goes right behind the section's heading: the heading's position plus its
            // length. Directory 12 is the drivers folder, which gives the service the path printed
            // below.
            inf.insert(inf.find(service) + service.size(), "ServiceBinary=%12%\\tunerdrv.sys\r\n");
            // The platform name occurs twice, in the manufacturer's line and in the name of the
            // models section, and both must agree. The loop ends because the new text `NTamd64`
            // does not contain `NTx86`.
            if (std::string(os) == "xp64")
                for (size_t at; (at = inf.find("NTx86")) != std::string::npos;) inf.replace(at, 5, "NTamd64");
            auto opened = winsim::Machine::open(machine);
            opened->files().write("C:\\Drv\\tuner.inf", inf);
            opened->files().write("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys", driver);
            ASSERT_EQ(winsim::copy_oem_inf(*opened, "C:\\Drv\\tuner.inf", 0).error, DWORD(ERROR_SUCCESS));
            opened->save();
        }
        // Plugging the device in installs the package, which creates the service whose file
        // `drivers` then lists.
        ASSERT_EQ(Run({"plug", "usb", "1234", "5678"}, machine).exit_code, 0);

        Result drivers = Run({"drivers"}, machine);
        EXPECT_EQ(drivers.exit_code, 0) << drivers.err;
        EXPECT_TRUE(Contains(drivers.out, "Driver file :               C:\\WINDOWS\\system32\\DRIVERS\\tunerdrv.sys "
                                          "(service tunerdrv)\nFile version :              1.0.0.22\n"))
            << drivers.out;

        {
            // Only the file changes, not the service: the driver is still listed, with a note in
            // place of the version.
            auto opened = winsim::Machine::open(machine);
            opened->files().write("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys", "no module");
            opened->save();
        }
        EXPECT_TRUE(Contains(Run({"drivers"}, machine).out, "File version :              no version information\n"));
    }
}

TEST_F(Winsim, DevicesArePluggedListedAndPulledOut)
{
    std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(StageTunerPackage(machine));

    Result plugged = Run({"plug", "usb", "1234", "5678", "--serial", "A1"}, machine);
    ASSERT_EQ(plugged.exit_code, 0) << plugged.err;
    // The name after `driver` is the service that the INF adds, not the device's description
    // `Tuner`.
    EXPECT_EQ(plugged.out, "USB\\VID_1234&PID_5678\\A1: plugged in, driver tunerdrv\n");

    Result drivers = Run({"drivers"}, machine);
    EXPECT_TRUE(Contains(drivers.out, "Published name :            oem0.inf")) << drivers.out;
    EXPECT_TRUE(Contains(drivers.out, "Driver package provider :   Test Vendor")) << drivers.out;
    EXPECT_TRUE(Contains(drivers.out, "Copied from :               C:\\Drv\\tuner.inf")) << drivers.out;

    Result hwids = Run({"hwids", "*vid_1234*"}, machine);
    EXPECT_TRUE(Contains(hwids.out, "USB\\VID_1234&PID_5678\\A1\n    Name: Tuner\n    Hardware IDs:\n"
                                    "        USB\\VID_1234&PID_5678&REV_0100\n        USB\\VID_1234&PID_5678\n"))
        << hwids.out;
    EXPECT_TRUE(Contains(hwids.out, "1 matching device(s) found.")) << hwids.out;

    // devcon's patterns: a whole hardware or compatible id, "@" and an instance id, "*" for any
    // characters, letters in any case.
    const std::pair<const char*, size_t> patterns[] = {
        {"USB\\VID_1234&PID_5678", 1}, {"usb\\vid_1234&pid_5678&rev_0100", 1}, {"*1234*", 1},
        {"@USB\\VID_1234*", 1},        {"@*\\a1", 1},                           {"1234", 0},
        {"@USB\\VID_1234&PID_5678", 0}, {"USB\\VID_1234", 0},
    };
    // A pattern without `@` has to match a whole id, so `1234` finds nothing and `*1234*` does;
    // with `@` it has to match the whole instance id, so the id without its `\A1` finds nothing.
    // `find` and `hwids` share these rules.
    for (const auto& [pattern, count] : patterns) {
        for (const char* command : {"find", "hwids"}) {
            Result found = Run({command, pattern}, machine);
            EXPECT_EQ(found.exit_code, 0) << found.err;
            EXPECT_TRUE(Contains(found.out, std::to_string(count) + " matching device(s) found.\n"))
                << command << " " << pattern << "\n" << found.out;
        }
    }

    ASSERT_EQ(Run({"unplug", "USB\\VID_1234&PID_5678\\A1"}, machine).exit_code, 0);
    EXPECT_TRUE(Contains(Run({"find", "1234"}, machine).out, "0 matching device(s) found."));
    // Unplugging keeps the device's record; --all shows it marked as not present.
    EXPECT_TRUE(Contains(Run({"hwids", "*1234*", "--all"}, machine).out, "USB\\VID_1234&PID_5678\\A1 (not present)"));

    Result again = Run({"unplug", "USB\\VID_1234&PID_5678\\A1"}, machine);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(Contains(again.err, "no such device plugged in")) << again.err;
    // A bus other than USB and an id of more than four hex digits are usage errors, hence 2.
    EXPECT_EQ(Run({"plug", "pci", "1131", "7160"}, machine).exit_code, 2);
    EXPECT_EQ(Run({"plug", "usb", "12345", "1"}, machine).exit_code, 2);
}

// A device without a serial number is known by its hub port: plugged in again while its port is free,
// it is the same device with its driver; a second one at the same time takes another port.
TEST_F(Winsim, ADeviceWithoutSerialNumberPluggedInAgainIsTheSameDevice)
{
    std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(StageTunerPackage(machine));
    // Returns the instance id, the text before the first colon of `plug`'s output. It uses EXPECT
    // because an ASSERT cannot stand in a lambda that returns a value.
    const auto plug = [&](const char* product) {
        Result plugged = Run({"plug", "usb", "1234", product}, machine);
        EXPECT_EQ(plugged.exit_code, 0) << plugged.err;
        return plugged.out.substr(0, plugged.out.find(':'));
    };
    const std::string first = plug("5678");
    const std::string other = plug("9999");
    EXPECT_NE(first.substr(first.find('\\')), other.substr(other.find('\\')));  // another port

    ASSERT_EQ(Run({"unplug", first}, machine).exit_code, 0);
    EXPECT_EQ(plug("5678"), first);
    // The first device is still plugged in at this point, so the same product gets another
    // instance id.
    const std::string second = plug("5678");  // its port is taken now
    EXPECT_NE(second, first);

    ASSERT_EQ(Run({"unplug", first}, machine).exit_code, 0);
    ASSERT_EQ(Run({"unplug", second}, machine).exit_code, 0);
    EXPECT_EQ(plug("5678"), second);  // the last one out comes back to its own port
    // Four plugs of this product have left two records, one for each port used, and --all counts
    // the absent one too.
    Result listed = Run({"hwids", "*vid_1234&pid_5678*", "--all"}, machine);
    EXPECT_TRUE(Contains(listed.out, "2 matching device(s) found.")) << listed.out;
}

// A change whose machine cannot be saved (a full disk; here a file size limit below machine.json's
// size, with its signal ignored so the write fails) is reported, and the command fails.
TEST_F(Winsim, AChangeThatCannotBeSavedFailsClearly)
{
    std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    // Half the size of the present state file, in blocks of 512 bytes: 40000 bytes would give 39
    // blocks, or 19968 bytes. A state of about the same size cannot fit under that.
    const uintmax_t blocks = std::filesystem::file_size(machine + "/machine.json") / 512 / 2;  // the shell's blocks
    // The limit and the ignored signal are set in the shell and pass to winsim through `exec`,
    // which is why the command is built by hand and not by Run.
    const ProgramResult plugged =
        RunProgram("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " + ShellQuoted(WINSIM_PROGRAM) +
                   " plug usb 1234 5678 --machine " + ShellQuoted(machine));
    EXPECT_EQ(plugged.exitCode, 1) << plugged.output;
    EXPECT_TRUE(Contains(plugged.output, "winsim: cannot write '" + machine + "/machine.json': File too large"))
        << plugged.output;
    EXPECT_TRUE(Contains(Run({"find", "1234"}, machine).out, "0 matching device(s) found."));
}

// Every entry below the folder, and the folder, loses its write permission (or gets it back).
void SetWritable(const fs::path& folder, bool writable)
{
    const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
    // Symbolic links are left out because fs::permissions follows them and would change the
    // target.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, how);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, how);
}

// A machine folder its user may read but not write: the commands that only read show what they show
// on a writable one; a change fails with one line and exit code 1; without machine.lock, which a
// reader needs and cannot make there, a read fails the same way.
TEST_F(Winsim, AReadOnlyMachineFolderIsShownAndChangesAreRefused)
{
    const std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    ASSERT_EQ(Run({"plug", "usb", "1E3B", "9251"}, machine).exit_code, 0);
    // Each of these commands runs once while the folder is writable and once when it is not; the
    // two outputs must be equal.
    const std::vector<std::vector<std::string>> reads = {
        {"show"}, {"hwids"}, {"find", "*VID_1E3B*"}, {"drivers"}, {"services"}, {"runs"}, {"log"},
        {"reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB", "/s"}, {"files", "C:\\WINDOWS"}};
    std::vector<Result> writable;
    for (const auto& args : reads)
        writable.push_back(Run(args, machine));

    SetWritable(machine, false);
    // This first run finds out whether the process can give up root's override; without that, root
    // would write regardless of the modes and the checks would mean nothing.
    const std::optional<Result> probe = RunHonouringFileModes({"show"}, machine);
    if (!probe)
        GTEST_SKIP() << "root's file-mode override cannot be dropped here (no CAP_SETPCAP)";
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(reads[i][0]);
        const std::optional<Result> readOnly = RunHonouringFileModes(reads[i], machine);
        ASSERT_TRUE(readOnly);
        EXPECT_EQ(readOnly->exit_code, 0) << readOnly->err;
        EXPECT_EQ(readOnly->out, writable[i].out);
        EXPECT_EQ(readOnly->err, "");
    }

    const std::optional<Result> plugged = RunHonouringFileModes({"plug", "usb", "1E3B", "9252"}, machine);
    ASSERT_TRUE(plugged);
    EXPECT_EQ(plugged->exit_code, 1);
    EXPECT_EQ(std::count(plugged->err.begin(), plugged->err.end(), '\n'), 1) << plugged->err;
    EXPECT_TRUE(Contains(plugged->err, "Permission denied")) << plugged->err;
    // The refused device was not added: the one plugged in before is still the only match.
    EXPECT_TRUE(Contains(Run({"find", "*VID_1E3B*"}, machine).out, "1 matching device(s) found."));

    // Removing an entry needs write permission on its folder, so the permission comes back for the
    // removal and goes again.
    SetWritable(machine, true);
    fs::remove(fs::path(machine) / "machine.lock");
    SetWritable(machine, false);
    const std::optional<Result> unlocked = RunHonouringFileModes({"show"}, machine);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->exit_code, 1);
    EXPECT_EQ(unlocked->err, "winsim: cannot open '" + machine + "/machine.lock': Permission denied\n");
    // TearDown deletes the folder, and a user without root's rights needs write permission for
    // that.
    SetWritable(machine, true);
}

// Reads a sample byte for byte, the INF as well as the DLL. A wrong path gives an empty string and
// no failure here.
std::string SampleText(const std::string& relative)
{
    std::ifstream in(std::string(SAMPLES_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// winsim is a native program: on 64-bit Windows its device removal is not refused as WOW64's.
// The sample INF registers its co-installer for x86 only.
struct RemoveCase {
    const char* preset;
    bool coInstaller;
};

// googletest finds this by argument-dependent lookup and shows a case by its preset name instead
// of its bytes.
void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.preset; }

class WinsimRemove : public Winsim, public ::testing::WithParamInterface<RemoveCase> {};

// Several expectations compare two booleans, so the same lines check that the co-installer ran for
// xp32 and that it did not for the other presets.
TEST_P(WinsimRemove, PlugAndRemoveRunTheDevicesInstallers)
{
    const RemoveCase& c = GetParam();
    std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", c.preset}).exit_code, 0);
    std::string drivers;
    {
        auto opened = winsim::Machine::open(machine);
        opened->files().write("C:\\Drv\\ntrbda2.inf", SampleText("inf/XN925/XP/ntrbda2.inf"));
        opened->files().write("C:\\Drv\\qInstallDll.dll", SampleText("inf/XN925/XP/qInstallDll.dll"));
        // The driver file's content does not matter here, only whether the file is there or gone
        // at the end.
        opened->files().write("C:\\Drv\\ntrbda2.sys", "driver");
        ASSERT_EQ(winsim::copy_oem_inf(*opened, "C:\\Drv\\ntrbda2.inf", 0).error, DWORD(ERROR_SUCCESS));
        drivers = opened->folders().system + "\\drivers";
        opened->save();
    }
    ASSERT_EQ(Run({"plug", "usb", "1E3B", "9251", "--serial", "A1"}, machine).exit_code, 0);
    const std::string plugLog = Run({"log"}, machine).out;
    EXPECT_EQ(Contains(plugLog, "***** CoInstallerEntry_QF468D InstallFunction = 2 ********"), c.coInstaller) << plugLog;

    Result removed = Run({"remove", "USB\\VID_1E3B&PID_9251\\A1"}, machine);

    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, "USB\\VID_1E3B&PID_9251\\A1: removed\n");
    const std::string log = Run({"log"}, machine).out;
    EXPECT_EQ(Contains(log, "***** CoInstallerEntry_QF468D DIF_REMOVE(5) ********"), c.coInstaller) << log;
    // A co-installer can ask to be called again after the class installer has done its work; this
    // line is that second call for the same removal.
    EXPECT_EQ(Contains(log, "***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"), c.coInstaller)
        << log;
    EXPECT_TRUE(Contains(Run({"find", "1E3B"}, machine).out, "0 matching device(s) found."));
    // The co-installer deletes the driver file as the device goes.
    EXPECT_EQ(winsim::Machine::open(machine)->files().exists(drivers + "\\ntrbda2.sys"), !c.coInstaller);
    EXPECT_EQ(Run({"remove", "USB\\VID_1E3B&PID_9251\\B2"}, machine).exit_code, 1);
}

// The generator's text becomes part of the test's name, where googletest takes only letters,
// digits and underscores; a preset name with another character would have to be changed first.
INSTANTIATE_TEST_SUITE_P(Presets, WinsimRemove,
                         ::testing::Values(RemoveCase{"xp32", true}, RemoveCase{"xp64", false},
                                           RemoveCase{"vista64", false}, RemoveCase{"7", false}),
                         [](const auto& info) { return std::string(info.param.preset); });

// The present devices of an opened machine whose instance ids start with the prefix.
std::vector<std::string> PresentDevices(winsim::Machine& machine, const std::string& prefix)
{
    std::vector<std::string> found;
    // The list also holds devices that were unplugged, so `present` is checked beside the prefix.
    // rfind at position 0 matches the start only.
    for (const winsim::DevNode& node : machine.devices().nodes())
        if (node.present && node.device.instance_id.rfind(prefix, 0) == 0) found.push_back(node.device.instance_id);
    return found;
}

// Follows two kinds of waiting on the machine clock: devices due after 300 and 400 ms, and a
// device that, once its loader is installed, comes back as another product 800 ms later. The test
// moves the clock itself, in steps that reach exactly these times.
TEST_F(Winsim, CompositeLaterAndSecondStageDevicesArePluggedInAndDescribed)
{
    std::ofstream(dir_ / "machine.json") << R"({
      "os": "xp32",
      "usb_devices": [
        {"vendor": "1E3B", "product": "2351", "serial": "BOX", "interfaces": 2},
        {"vendor": "1E3B", "product": "3011", "second_stage": {"product": "3012", "delay_ms": 800}, "after_ms": 400}
      ]
    })";
    std::string machine = Folder("m");
    Result created = Run({"new", machine, "--from", (dir_ / "machine.json").string()});
    ASSERT_EQ(created.exit_code, 0) << created.err;

    Result plugged = Run({"plug", "usb", "1234", "5678", "--serial", "A1", "--interfaces", "2"}, machine);
    ASSERT_EQ(plugged.exit_code, 0) << plugged.err;
    // The composite device itself gets the driver usbccgp, and its interfaces appear below it as
    // devices of their own, counted from MI_00.
    EXPECT_TRUE(Contains(plugged.out, "USB\\VID_1234&PID_5678\\A1: plugged in, driver usbccgp\n  USB\\VID_1234&PID_5678&MI_00\\"))
        << plugged.out;
    Result later = Run({"plug", "usb", "1234", "9999", "--after", "300"}, machine);
    ASSERT_EQ(later.exit_code, 0) << later.err;
    EXPECT_EQ(later.out, "USB device 1234:9999: plugged in after 300 ms of machine time\n");
    EXPECT_EQ(Run({"plug", "usb", "1234", "5678", "--interfaces", "x"}, machine).exit_code, 2);

    // The waiting devices arrive once a program has run the machine clock on.
    auto opened = winsim::Machine::open(machine);
    EXPECT_EQ(PresentDevices(*opened, "USB\\VID_1E3B&PID_2351&MI_").size(), 2u);
    EXPECT_TRUE(PresentDevices(*opened, "USB\\VID_1E3B&PID_3011").empty());
    EXPECT_TRUE(PresentDevices(*opened, "USB\\VID_1234&PID_9999").empty());
    // One step of 400 ms passes both due times; update then brings in the devices that have become
    // due.
    opened->clock().advance(400);
    opened->devices().update(*opened);
    EXPECT_EQ(PresentDevices(*opened, "USB\\VID_1234&PID_9999").size(), 1u);
    ASSERT_EQ(PresentDevices(*opened, "USB\\VID_1E3B&PID_3011").size(), 1u);
    // Its loader is installed: it comes back as its second product.
    const DEVINST cold = opened->devices().find(PresentDevices(*opened, "USB\\VID_1E3B&PID_3011")[0])->handle;
    std::string loader = kTunerInf;
    // The 13 characters of `1234&PID_5678` become the ids of the first-stage device, so the
    // tuner's INF serves as its loader.
    loader.replace(loader.find("1234&PID_5678"), 13, "1E3B&PID_3011");
    opened->files().write("C:\\Drv\\loader.inf", loader);
    ASSERT_EQ(opened->devices().install_driver_from(*opened, cold, "C:\\Drv\\loader.inf").error, DWORD(ERROR_SUCCESS));
    // The 800 ms of `delay_ms` have now passed: 3011 is gone and 3012 is there in its place.
    opened->clock().advance(800);
    opened->devices().update(*opened);
    EXPECT_TRUE(PresentDevices(*opened, "USB\\VID_1E3B&PID_3011").empty());
    EXPECT_EQ(PresentDevices(*opened, "USB\\VID_1E3B&PID_3012").size(), 1u);
}

// A window procedure gets no pointer to the test, so what it sees is collected in this one list.
std::vector<WPARAM>& DeviceChanges()
{
    static std::vector<WPARAM> seen;
    return seen;
}

// Records the event code of a device change and hands every message on to the default handling,
// which window creation needs as well.
LRESULT CALLBACK DeviceChangeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DEVICECHANGE)
        DeviceChanges().push_back(wparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

// The device changes that reached the holder's window through its message queue.
std::vector<WPARAM> PumpDeviceChanges()
{
    // Emptied first, so a call returns only what this pumping delivers. The loop stops when the
    // queue is empty and does not wait, so a message must already be there.
    DeviceChanges().clear();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    return DeviceChanges();
}

// The test process holds the machine as a running program does; winsim, another process, hands its
// changes to it.
TEST_F(Winsim, ChangesToAHeldMachineAreMadeByItsHolderAndNothingIsLost)
{
    const std::string machine = Folder("m");
    const std::string tuner = "USB\\VID_1234&PID_5678\\A1";
    auto holder = winsim::MachineBuilder("xp32").file("C:\\Drv\\tuner.inf", kTunerInf).at(machine).make_current();
    ASSERT_EQ(winsim::copy_oem_inf(*holder, "C:\\Drv\\tuner.inf", 0).error, DWORD(ERROR_SUCCESS));
    // Set in memory and not saved: if winsim changed the folder on its own, this value and the
    // plugged device could not both survive the holder's save.
    holder->registry().set_value("HKLM\\SOFTWARE\\Holder", "BeforePlug", REG_DWORD, winsim::reg_dword_bytes(1));
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DeviceChangeProc;
    window_class.lpszClassName = "HolderWindow";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    ASSERT_NE(CreateWindowExA(0, "HolderWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Discards what the setup queued, so that the list after the plug is exact.
    PumpDeviceChanges();

    // Run waits for winsim to end, so this thread is blocked while the holder has to answer. The
    // request therefore cannot depend on this thread's message loop.
    Result plugged = Run({"plug", "usb", "1234", "5678", "--serial", "A1"}, machine);
    ASSERT_EQ(plugged.exit_code, 0) << plugged.err;
    EXPECT_EQ(plugged.out, tuner + ": plugged in, driver tunerdrv\n");
    // The device shows up in the holder's own objects, with no save or reopening in between.
    const winsim::DevNode* node = holder->devices().find(tuner);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->present);
    EXPECT_EQ(PumpDeviceChanges(), std::vector<WPARAM>{DBT_DEVNODES_CHANGED});

    Result listed = Run({"hwids", "*vid_1234*"}, machine);
    EXPECT_TRUE(Contains(listed.out, tuner + "\n    Name: Tuner\n")) << listed.out << listed.err;
    // The program that holds the machine runs on it, started from the shell.
    Result processes = Run({"ps"}, machine);
    // 1240 is the machine's explorer.exe, so the row gives the holder's process with the shell as
    // its parent.
    EXPECT_TRUE(Contains(processes.out, std::to_string(holder->process_id()) + "  1240  ")) << processes.out;
    EXPECT_TRUE(Contains(processes.out, holder->program_path() + "\n")) << processes.out;
    Result later = Run({"plug", "usb", "1234", "9999", "--after", "300"}, machine);
    ASSERT_EQ(later.exit_code, 0) << later.err;
    ASSERT_EQ(holder->devices().scheduled().size(), 1u);
    // The delay was handed to the holder and is counted from the holder's clock.
    EXPECT_EQ(holder->devices().scheduled().front().due_ms, holder->clock().now_ms() + 300);

    // tools_tests is the name of this test program, so renaming the program changes the expected
    // message.
    const std::string in_use = "is in use by tools_tests (process " + std::to_string(::getpid()) + ")";
    // Changes to devices are handed over, but a second program cannot run on a machine that
    // another process holds.
    Result second = Run({"run", "regsvr32.exe", "/s", "x.dll"}, machine);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(Contains(second.err, in_use)) << second.err;

    holder->registry().set_value("HKLM\\SOFTWARE\\Holder", "AfterPlug", REG_DWORD, winsim::reg_dword_bytes(2));
    Result unplugged = Run({"unplug", tuner}, machine);
    ASSERT_EQ(unplugged.exit_code, 0) << unplugged.err;
    EXPECT_FALSE(holder->devices().find(tuner)->present);
    EXPECT_EQ(PumpDeviceChanges(), std::vector<WPARAM>{DBT_DEVNODES_CHANGED});
    // The holder has the device only as absent now, and the refusal comes back as winsim's own
    // error line.
    Result missing = Run({"unplug", tuner}, machine);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "winsim: " + tuner + ": no such device plugged in\n");

    // The order counts: the save writes the holder's state, then both references to the machine
    // are given up, and after that its socket must be gone.
    holder->save();
    winsim::set_current_machine(nullptr);
    holder.reset();
    EXPECT_FALSE(fs::exists(fs::path(machine) / "machine.sock"));
    // Read again from disk: the holder's values from before and after the plug are there, and so
    // is the device's record, now absent.
    auto reopened = winsim::Machine::open(machine);
    for (const char* value : {"BeforePlug", "AfterPlug"})
        EXPECT_NE(reopened->registry().value("HKLM\\SOFTWARE\\Holder", value), nullptr) << value;
    ASSERT_NE(reopened->devices().find(tuner), nullptr);
    EXPECT_FALSE(reopened->devices().find(tuner)->present);
    EXPECT_NE(reopened->registry().open(winsim::Devices::enum_key(tuner)), nullptr);
}

}  // namespace

namespace {

// The cells of a table line printed by winsim: columns are two or more blanks apart.
std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    while (start < line.size()) {
        // A cell ends at the first double blank, so single blanks stay inside it, as in `Ann
        // (elevated)`. `ks    running  -` gives three cells, however wide the gaps are.
        size_t end = line.find("  ", start);
        if (end == std::string::npos)
            end = line.size();
        cells.push_back(line.substr(start, end - start));
        // When only blanks follow, this is npos, which is larger than any size and ends the loop.
        start = line.find_first_not_of(' ', end);
    }
    return cells;
}

// The cells of the table line whose first cell is `first`; empty when there is none.
std::vector<std::string> Row(const std::string& out, const std::string& first)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = Cells(line);
        if (!cells.empty() && cells[0] == first)
            return cells;
    }
    return {};
}

TEST_F(Winsim, ServicesShowStateStartTypeAndDependencies)
{
    const std::string machine = Folder("m");
    // Fields left out show their defaults below: tunerdrv starts on demand, TunerSvc and OldTuner
    // are stopped.
    winsim::MachineBuilder("xp32")
        .at(machine)
        .service({.name = "ks", .start = SERVICE_SYSTEM_START, .state = SERVICE_RUNNING})
        .service({.name = "tunerdrv", .depends_on = {"ks", "usbhub"}, .state = SERVICE_RUNNING})
        .service({.name = "TunerSvc", .type = SERVICE_WIN32_OWN_PROCESS, .start = SERVICE_AUTO_START,
                  .image_path = "C:\\Tools\\tunersvc.exe", .depends_on = {"tunerdrv"}})
        .service({.name = "OldTuner", .start = SERVICE_DISABLED})
        .build()
        ->save();

    Result listed = Run({"services", "--machine", machine});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::vector<std::vector<std::string>> expected = {
        {"NAME", "STATE", "START", "DEPENDS ON"},
        {"ks", "running", "system", "-"},
        {"tunerdrv", "running", "demand", "ks, usbhub"},
        {"TunerSvc", "stopped", "auto", "tunerdrv"},
        {"OldTuner", "stopped", "disabled", "-"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(Row(listed.out, row[0]), row) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "4 service(s).")) << listed.out;

    // The filter is a part of the name in any case: it takes tunerdrv, TunerSvc and OldTuner and
    // leaves out ks, though tunerdrv depends on it.
    Result some = Run({"services", "TUNER"}, machine);
    EXPECT_EQ(Row(some.out, "ks"), std::vector<std::string>{});
    EXPECT_TRUE(Contains(some.out, "3 service(s).")) << some.out;
}

TEST_F(Winsim, PsListsTheRunningProcessesWithTheirUsers)
{
    const std::string machine = Folder("m");
    {
        auto built = winsim::MachineBuilder("xp32")
                         .at(machine)
                         .user("Ann")
                         .other_user("Eve")
                         .process("C:\\Tools\\tuner.exe", {}, "Eve", 1, 2000)
                         .process("C:\\Tools\\svc.exe", {}, "SYSTEM", 1, 2004)
                         .process("C:\\Tools\\gone.exe", {}, "", 1, 2008)
                         .build();
        // Ended before the save, so the listing has to leave 2008 out although it was started like
        // the other two.
        built->processes().terminate(2008, 0);
        built->save();
    }
    Result listed = Run({"ps"}, machine);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::vector<std::vector<std::string>> expected = {
        {"PID", "PPID", "USER", "IMAGE"},
        {"4", "0", "SYSTEM", "System"},
        {"1240", "1220", "User", "C:\\WINDOWS\\explorer.exe"},  // the shell of the first user
        {"2000", "1288", "Eve", "C:\\Tools\\tuner.exe"},
        {"2004", "1288", "SYSTEM", "C:\\Tools\\svc.exe"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(Row(listed.out, row[0]), row) << listed.out;
    EXPECT_EQ(Row(listed.out, "2008"), std::vector<std::string>{}) << listed.out;
}

TEST_F(Winsim, RunStartsAProgramAndRunsListsTheStarts)
{
    const std::string machine = Folder("m");
    // setup.exe is given a simulated run that ends with code 7, unlike the 1 and 2 of winsim's own
    // errors, so the source of the exit code is plain.
    winsim::MachineBuilder("xp32")
        .at(machine)
        .user("Ann")
        .program_file("C:\\Setup\\setup.exe", {.exit_code = 7, .duration_ms = 60000})
        .file("C:\\Program Files\\Tuner\\filter.ax", "MZ")
        .build()
        ->save();

    Result ran = Run({"run", "C:\\Setup\\setup.exe", "/q", "two words", "--machine", machine});
    EXPECT_EQ(ran.exit_code, 7) << ran.err;  // the program's exit code
    EXPECT_TRUE(Contains(ran.out, "ended with exit code 7 (0x00000007)")) << ran.out;
    Result registered = Run({"run", "regsvr32.exe", "/s", "C:\\Program Files\\Tuner\\filter.ax"}, machine);
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
    EXPECT_TRUE(Contains(registered.out, "exit code 0 ")) << registered.out;

    Result runs = Run({"runs"}, machine);
    ASSERT_EQ(runs.exit_code, 0) << runs.err;
    std::istringstream lines(runs.out);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(Cells(line));
    ASSERT_EQ(rows.size(), 4u) << runs.out;
    // The first cell is compared with itself and so left unchecked; the user, the exit code and
    // the command line count. The argument with a blank in it is quoted again.
    EXPECT_EQ(rows[1], (std::vector<std::string>{rows[1][0], "Ann (elevated)", "7",
                                                  "C:\\Setup\\setup.exe /q \"two words\""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{rows[2][0], "Ann (elevated)", "0",
                                                  "regsvr32.exe /s \"C:\\Program Files\\Tuner\\filter.ax\""}));
    EXPECT_EQ(rows[3], std::vector<std::string>{"2 program start(s)."});

    // What the programs did was saved with the machine.
    auto opened = winsim::Machine::open(machine);
    ASSERT_EQ(opened->programs().runs().size(), 2u);
    // Splitting the stored line gives back the arguments as they were passed, with `two words` as
    // one.
    EXPECT_EQ(winsim::split_command_line(opened->programs().runs()[0].command_line),
              (std::vector<std::string>{"C:\\Setup\\setup.exe", "/q", "two words"}));
    EXPECT_FALSE(opened->programs().runs()[0].exit_code == std::nullopt);
    // regsvr32 left its mark in the registry: the filter's path stands below CLSID.
    Result classes = Run({"reg", "query", "HKLM\\SOFTWARE\\Classes\\CLSID", "/s", "--machine", machine});
    EXPECT_TRUE(Contains(classes.out, "C:\\Program Files\\Tuner\\filter.ax")) << classes.out;
}

TEST_F(Winsim, RunReportsWhatCannotStart)
{
    const std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    Result missing = Run({"run", "C:\\Setup\\missing.exe"}, machine);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(Contains(missing.err, "cannot start C:\\Setup\\missing.exe: 0x00000002 ERROR_FILE_NOT_FOUND: "
                                      "The system cannot find the file specified."))
        << missing.err;
    Result nothing = Run({"run"}, machine);
    EXPECT_EQ(nothing.exit_code, 2);
    EXPECT_TRUE(Contains(nothing.err, "missing the program to run")) << nothing.err;
    // A start that failed is not counted as a run.
    Result none = Run({"runs"}, machine);
    EXPECT_TRUE(Contains(none.out, "0 program start(s).")) << none.out;
}

TEST_F(Winsim, RunOfDpinstStagesAUtf16Inf)
{
    const std::string inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\n"
                            "[Manufacturer]\r\n%V%=Models,NTx86\r\n"
                            "[Models.NTx86]\r\n%D%=Tuner,USB\\VID_1234&PID_5678\r\n"
                            "[Tuner.NT]\r\n[Strings]\r\nV=\"Vendor\"\r\nD=\"Tuner\"\r\n";
    // These two bytes are the mark that opens a little-endian UTF-16 text.
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each character makes UTF-16 only because the INF is pure ASCII: `[`
    // becomes 5B 00.
    for (char c : inf) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::string machine = Folder("m");
    winsim::MachineBuilder("xp32")
        .at(machine)
        .elevated()
        .file("C:\\Drivers\\Wide\\wide.inf", utf16)
        .file("C:\\Drivers\\Wide\\DPInst.exe", "MZ")
        .build()
        ->save();

    Result ran = Run({"run", "C:\\Drivers\\Wide\\DPInst.exe", "/S", "--machine", machine});
    // 0x100 is 256, and an exit status keeps the low 8 bits, which would be 0 and read as success;
    // winsim returns 1 and prints the full value.
    ASSERT_EQ(ran.exit_code, 1) << ran.err;  // DPInst's result word 0x100 is more than an exit status carries
    EXPECT_TRUE(Contains(ran.out, "(0x00000100)")) << ran.out;
    // The staged INF keeps its encoding, byte for byte.
    EXPECT_EQ(winsim::Machine::open(machine)->files().read("C:\\WINDOWS\\inf\\oem0.inf"), utf16);
}

// Every listing ends with its count, so an empty one says "0 ..." instead of nothing.
TEST_F(Winsim, EmptyListingsSayZero)
{
    const std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    const std::pair<std::vector<std::string>, std::string> listings[] = {
        {{"drivers"}, "0 driver package(s).\n0 kernel driver file(s).\n"},
        {{"log"}, "0 debugger line(s).\n"},
        {{"services", "nothing-called-so"}, "0 service(s).\n"},
        {{"find", "*VID_FFFF*"}, "0 matching device(s) found.\n"},
        {{"hwids", "@NOWHERE\\*"}, "0 matching device(s) found.\n"},
        {{"runs"}, "0 program start(s).\n"},
    };
    for (const auto& [args, last] : listings) {
        Result listed = Run(args, machine);
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        // Only the end is compared, because a heading may stand above the count.
        EXPECT_TRUE(listed.out.ends_with(last)) << args[0] << "\n" << listed.out;
    }
}

TEST_F(Winsim, DescribedUsersGetPasswordsKeptAsHashes)
{
    std::ofstream(dir_ / "users.json") << R"({"os": "xp32",
        "user": {"name": "Kid", "administrator": false},
        "other_users": [{"name": "Admin", "administrator": true, "password": "s3cret!"}, {"name": "Guest"}]})";
    const std::string machine = Folder("m");
    Result created = Run({"new", machine, "--from", (dir_ / "users.json").string()});
    ASSERT_EQ(created.exit_code, 0) << created.err;

    Result shown = Run({"show"}, machine);
    EXPECT_TRUE(Contains(shown.out, "  Kid (standard user), runs the programs\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Admin (administrator), password set\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Guest (standard user)\n")) << shown.out;
    // The password from the description must not stand in the saved state as text; the checks
    // below use its hash.
    EXPECT_FALSE(Contains(ReadHostFile(fs::path(machine) / "machine.json"), "s3cret!"));

    auto opened = winsim::Machine::open(machine);
    EXPECT_TRUE(winsim::password_matches(opened->accounts().find("Admin")->password_hash, "s3cret!"));
    EXPECT_TRUE(opened->accounts().find("Guest")->password_hash.empty());

    // A misspelt member is an error; if it were ignored, the user would be made without the
    // password that was meant.
    std::ofstream(dir_ / "misspelt.json") << R"({"os": "xp32", "other_users": [{"name": "User", "pasword": "x"}]})";
    Result typo = Run({"new", Folder("t"), "--from", (dir_ / "misspelt.json").string()});
    EXPECT_EQ(typo.exit_code, 1);
    EXPECT_TRUE(Contains(typo.err, "unknown member \"pasword\" in an other user")) << typo.err;
}

}  // namespace
