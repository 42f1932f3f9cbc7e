// winsim given hostile names, paths and machine folders: a clear error and exit code 1, and
// nothing written on the host outside the machine's drive.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/sandbox.h"
#include "WinsimRun.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace {

class WinsimHostile : public Winsim {
protected:
    // What lies in the test's folder outside the drive of machine `name`, besides the machine's
    // own files, `expected` and winsim's captured output. The test's folder holds one machine at a
    // time: a table test clears it with Clear() between cases.
    std::vector<std::string> OutsideTheDrive(const std::string& name, std::vector<std::string> expected = {})
    {
        for (const std::string& file : MachineFolderFiles(name))
            expected.push_back(file);
        expected.insert(expected.end(), {"out.txt", "err.txt"});
        return HostEntriesOutside(dir_, dir_ / name / "drive_c", expected);
    }
    void Clear()
    {
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove_all(entry.path());
    }
};

TEST_F(WinsimHostile, NewRefusesUserNamesThatAreNoPlainName)
{
    int n = 0;
    for (const char* user : {"..\\..\\..\\escaped", "a/../../../../escaped", "..", "a\\b", "tab\tname"}) {
        SCOPED_TRACE(user);
        const std::string name = "m" + std::to_string(n++);
        Result r = Run({"new", Folder(name), "--os", "xp32", "--user", user});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "winsim: refused user name '" + std::string(user) + "'")) << r.err;
        EXPECT_EQ(OutsideTheDrive(name), std::vector<std::string>{});
        Clear();
    }
}

TEST_F(WinsimHostile, DescriptionPathsStayOnTheDrive)
{
    struct Case {
        const char* entry;      // a member of the description
        int exit_code;
        const char* lands_at;   // the machine path made, or the error
    } const cases[] = {
        {R"("files": [{"path": "C:\\..\\..\\..\\..\\up.txt", "text": "x"}])", 0, "C:\\up.txt"},
        {R"("folders": ["C:\\a/../../../../../slash"])", 0, "C:\\slash"},
        {R"("files": [{"path": "C:\\a/../../../..\\..\\b\\in.txt", "text": "x"}])", 0, "C:\\b\\in.txt"},
        {R"("files": [{"path": "D:\\x.txt", "text": "x"}])", 1, "winsim: refused path 'D:\\x.txt'"},
        {R"("folders": ["C:\\a\u0000\\..\\..\\x"])", 1, "winsim: refused path"},
        {R"("folders": ["C:\\a:b"])", 1, "winsim: refused path 'C:\\a:b'"},
        {R"("user": {"name": "..\\..\\..\\escaped"})", 1, "winsim: refused user name"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string name = "m" + std::to_string(n++);
        const fs::path description = dir_ / (name + ".json");
        std::ofstream(description) << "{\"os\": \"xp32\", " << c.entry << "}";
        Result r = Run({"new", Folder(name), "--from", description.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0)
            EXPECT_TRUE(winsim::Machine::open(Folder(name))->files().exists(c.lands_at));
        else
            EXPECT_TRUE(Contains(r.err, c.lands_at)) << r.err;
        EXPECT_EQ(OutsideTheDrive(name, {name + ".json"}), std::vector<std::string>{});
        Clear();
    }
}

const char kInfLeavingItsFolder[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\nClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider=Test\r\n[Manufacturer]\r\nTest=Models,NTx86\r\n[Models.NTx86]\r\nTuner=Tuner,USB\\VID_1234&PID_5678\r\n"
    "[DestinationDirs]\r\nTuner.Files=12,../../../../../escaped\r\n"
    "[Tuner.NT]\r\nCopyFiles=Tuner.Files\r\n[Tuner.Files]\r\ntuner.sys\r\n"
    "[Tuner.NT.Services]\r\nAddService=tunerdrv,2,Tuner.Service\r\n"
    "[Tuner.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n";

TEST_F(WinsimHostile, PlugRefusesADriverWhoseFilesLeaveTheDrive)
{
    const std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    {
        auto opened = winsim::Machine::open(machine);
        opened->files().write("C:\\Drv\\tuner.inf", kInfLeavingItsFolder);
        opened->files().write("C:\\Drv\\tuner.sys", "driver");
        ASSERT_EQ(winsim::copy_oem_inf(*opened, "C:\\Drv\\tuner.inf", 0).error, DWORD(ERROR_SUCCESS));
        opened->save();
    }

    Result plugged = Run({"plug", "usb", "1234", "5678", "--serial", "A1"}, machine);
    EXPECT_EQ(plugged.out, "USB\\VID_1234&PID_5678\\A1: plugged in, no driver\n");
    EXPECT_TRUE(Contains(Run({"log"}, machine).out, "INF: refused destination folder '../../../../../escaped'"));
    EXPECT_EQ(OutsideTheDrive("m"), std::vector<std::string>{});
}

TEST_F(WinsimHostile, DevicesTheBusOwnsStayAndInterfaceNumbersFitAByte)
{
    const std::string machine = Folder("m");
    ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
    for (const char* bus_device : {"HTREE\\ROOT\\0", "ACPI\\PNP0A03\\0", "USB\\ROOT_HUB20\\4&2B8260C1&0"}) {
        SCOPED_TRACE(bus_device);
        Result r = Run({"unplug", bus_device}, machine);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "the bus owns this device; it cannot be unplugged")) << r.err;
    }
    EXPECT_TRUE(Contains(Run({"find", "ROOT_HUB20"}, machine).out, "1 matching device(s) found."));

    Result wide = Run({"plug", "usb", "1234", "5678", "--mi", "999"}, machine);
    EXPECT_EQ(wide.exit_code, 2);
    EXPECT_TRUE(Contains(wide.err, "bad interface number 999 (00 to FF)")) << wide.err;
    Result fits = Run({"plug", "usb", "1234", "5678", "--mi", "FF"}, machine);
    EXPECT_EQ(fits.exit_code, 0) << fits.err;
    EXPECT_TRUE(Contains(fits.out, "USB\\VID_1234&PID_5678&MI_FF\\")) << fits.out;
    Result serial = Run({"plug", "usb", "1234", "5678", "--serial", "..\\..\\x"}, machine);
    EXPECT_EQ(serial.exit_code, 1);
    EXPECT_TRUE(Contains(serial.err, "winsim: refused device instance id")) << serial.err;
}

}  // namespace
