// winsim given hostile names, paths and machine folders: a clear error and exit code 1, and
// nothing written on the host outside the machine's drive.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "../support/sandbox.h"
#include "WinsimRun.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace {

// Gives winsim names, paths, descriptions and machine folders that try to leave the machine's
// drive or exceed its limits, then checks the exit code, the message and what is left on the host.
// A test makes a machine or a description in the fixture's folder, damages it where needed, runs a
// command through Run and compares. OutsideTheDrive returns the host entries that nobody expected,
// so an empty list means that nothing escaped. Tests that reuse one folder call Clear between
// cases, since leftovers would count as unexpected entries or make the next `new` fail.
class WinsimHostile : public Winsim {
protected:
    // What lies in the test's folder outside the drive of machine `name`, besides the machine's
    // own files, `expected` and winsim's captured output. The test's folder holds one machine at a
    // time: a table test clears it with Clear() between cases.
    std::vector<std::string> OutsideTheDrive(const std::string& name, std::vector<std::string> expected = {})
    {
        for (const std::string& file : MachineFolderFiles(name))
            expected.push_back(file);
        // Run redirects winsim's output into dir_ under these two names; if WinsimRun.h changes
        // them, they must change here too.
        expected.insert(expected.end(), {"out.txt", "err.txt"});
        return HostEntriesOutside(dir_, dir_ / name / "drive_c", expected);
    }
    // Empties dir_ but keeps the folder itself, because the shell opens out.txt and err.txt in it
    // on the next Run. A Result holds copies of both texts, so earlier results stay usable.
    void Clear()
    {
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove_all(entry.path());
    }
};

// A refused name must reach the message in a printable form: the last case passes a real tab byte,
// which comes back as the four characters \x09. Slashes and backslashes are shown as given.
TEST_F(WinsimHostile, NewRefusesUserNamesThatAreNoPlainName)
{
    int n = 0;
    // Each name, and how the message shows it (control characters escaped).
    for (const auto& [user, shown] : std::vector<std::pair<std::string, std::string>>{
             {"..\\..\\..\\escaped", "..\\..\\..\\escaped"},
             {"a/../../../../escaped", "a/../../../../escaped"},
             {"..", ".."},
             {"a\\b", "a\\b"},
             {"tab\tname", "tab\\x09name"}}) {
        SCOPED_TRACE(user);
        const std::string name = "m" + std::to_string(n++);
        Result r = Run({"new", Folder(name), "--os", "xp32", "--user", user});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "winsim: refused user name '" + shown + "'")) << r.err;
        EXPECT_EQ(OutsideTheDrive(name), std::vector<std::string>{});
        Clear();
    }
}

// A path with more `..` than it has folders stops at the root of C: and is accepted. In
// C:\a/../../../..\..\b\in.txt the first `..` takes back `a`, the other four have nothing left to
// leave, and the file lands at C:\b\in.txt. Another drive, a NUL character or a second colon is
// refused instead.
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
        // The unnamed stream closes the file at the end of this statement, so the description is
        // complete on disk before winsim reads it.
        std::ofstream(description) << "{\"os\": \"xp32\", " << c.entry << "}";
        Result r = Run({"new", Folder(name), "--from", description.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0)
            EXPECT_TRUE(winsim::Machine::open(Folder(name))->files().exists(c.lands_at));
        else
            EXPECT_TRUE(Contains(r.err, c.lands_at)) << r.err;
        // The test itself wrote the description beside the machine folder, so it is named as
        // expected.
        EXPECT_EQ(OutsideTheDrive(name, {name + ".json"}), std::vector<std::string>{});
        Clear();
    }
}

// A driver package for USB device 1234:5678 whose files go to directory 12, the drivers folder,
// plus five `..`. Joined as a host path, three of them climb from WINDOWS\system32\drivers to the
// drive's root, the fourth leaves drive_c and the fifth leaves the machine folder, so `escaped`
// would appear in dir_, where OutsideTheDrive finds it.
const char kInfLeavingItsFolder[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\nClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider=Test\r\n[Manufacturer]\r\nTest=Models,NTx86\r\n[Models.NTx86]\r\nTuner=Tuner,USB\\VID_1234&PID_5678\r\n"
    "[DestinationDirs]\r\nTuner.Files=12,../../../../../escaped\r\n"
    "[Tuner.NT]\r\nCopyFiles=Tuner.Files\r\n[Tuner.Files]\r\ntuner.sys\r\n"
    "[Tuner.NT.Services]\r\nAddService=tunerdrv,2,Tuner.Service\r\n"
    "[Tuner.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n";

// The bad destination matters only when the device is plugged in and its driver is installed, so
// staging the package is expected to succeed first. The refusal costs the device its driver, not
// its place on the bus: it is still reported as plugged in.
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

// Two exit codes are kept apart: 1 where the machine rejects the request (a device the bus owns, a
// bad instance id), 2 where the argument itself is malformed (an interface number).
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
    EXPECT_TRUE(Contains(Run({"find", "*ROOT_HUB20*"}, machine).out, "1 matching device(s) found."));

    // Interface numbers are hexadecimal and end as the two digits after MI_, so FF (255) is the
    // highest that fits and 999 is refused.
    Result wide = Run({"plug", "usb", "1234", "5678", "--mi", "999"}, machine);
    EXPECT_EQ(wide.exit_code, 2);
    EXPECT_TRUE(Contains(wide.err, "bad interface number 999 (00 to FF)")) << wide.err;
    Result fits = Run({"plug", "usb", "1234", "5678", "--mi", "FF"}, machine);
    EXPECT_EQ(fits.exit_code, 0) << fits.err;
    EXPECT_TRUE(Contains(fits.out, "USB\\VID_1234&PID_5678&MI_FF\\")) << fits.out;
    // The serial number becomes the last part of the instance id, and its backslashes would add
    // parts to that id.
    Result serial = Run({"plug", "usb", "1234", "5678", "--serial", "..\\..\\x"}, machine);
    EXPECT_EQ(serial.exit_code, 1);
    EXPECT_TRUE(Contains(serial.err, "winsim: refused device instance id")) << serial.err;
}

// A registry whose HKLM holds a chain of `depth` keys, written as text: building it as a json value
// would copy the chain once per level.
std::string DeepRegistry(int depth)
{
    std::string text = R"({"HKU": {"name": "HKEY_USERS", "values": [], "keys": []}, "HKLM": )";
    // Every pass opens one key object and its `keys` list; the second loop closes them in pairs.
    // DeepRegistry(1) gives one K holding one empty K, so `depth` levels wrap the innermost key.
    for (int i = 0; i < depth; ++i)
        text += R"({"name": "K", "values": [], "keys": [)";
    text += R"({"name": "K", "values": [], "keys": []})";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text + "}";
}

// machine.json with the member `name` given as raw JSON text (which may be anything).
std::string WithRawMember(nlohmann::json machine, const std::string& name, const std::string& text)
{
    // The old member goes first so that the name stands in the text once. Dropping the closing
    // brace leaves room for the raw member; the comma before it is right only while the object has
    // another member.
    machine.erase(name);
    std::string changed = machine.dump(1);
    changed.pop_back();
    return changed + ",\"" + name + "\":" + text + "}";
}

// Each case starts from a machine.json that winsim has just written and spoils one thing in it, so
// the message can be tied to that change. A crash on deep nesting would not end with exit code 1,
// which is why the code is checked as well as the text.
TEST_F(WinsimHostile, CorruptMachineFoldersFailClearly)
{
    using nlohmann::json;
    // `change` edits the parsed document; very deep nesting comes in as text instead, through
    // `registry` or the schedule's placeholder "X". Messages count devices from 1, so devices[1]
    // is device 2.
    struct Case {
        const char* label;
        std::function<void(json& machine)> change;  // of machine.json
        std::string registry;                        // the registry's raw text in machine.json, or none
        std::vector<std::string> command;
        const char* message;
    } const cases[] = {
        {"parent cycle", [](json& m) { m["devices"][1]["parent"] = 3; }, "", {"unplug", "ACPI\\PNP0A03\\0"},
         "device 2 ('ACPI\\PNP0A03\\0'): its parents form a cycle or nest too deep"},
        {"parent beyond the list", [](json& m) { m["devices"][3]["parent"] = 99; }, "", {"find"},
         "parent 99 is no device"},
        {"parent of the wrong width", [](json& m) { m["devices"][3]["parent"] = -1; }, "", {"find"},
         "\"parent\" is -1, not a whole number from 0 to 4294967295"},
        {"bad instance id", [](json& m) { m["devices"][3]["instance_id"] = "USB\\..\\..\\x"; }, "", {"find"},
         "bad instance id"},
        {"service pack beyond a WORD", [](json& m) { m["os"]["sp_major"] = 70000; }, "", {"show"},
         "\"sp_major\" is 70000, not a whole number from 0 to 65535"},
        {"negative locale", [](json& m) { m["locale"]["user_lcid"] = -5; }, "", {"show"}, "\"user_lcid\" is -5"},
        {"fractional build", [](json& m) { m["os"]["build"] = 2600.5; }, "", {"show"}, "\"build\" is 2600.5"},
        {"user name leaving the profiles", [](json& m) { m["users"][0]["name"] = "..\\..\\x"; }, "", {"show"},
         "bad user name"},
        {"current folder on another drive", [](json& m) { m["current_directory"] = "D:\\x"; }, "", {"show"},
         "\"current_directory\" is 'D:\\x', not a path on drive C:"},
        {"attributes of a refused path", [](json& m) { m["file_attributes"]["C:\\A:B"] = 1; }, "", {"show"},
         "refused path 'C:\\A:B'"},
        {"registry nested 30000 deep", [](json&) {}, DeepRegistry(30000), {"show"}, "nest deeper than 512"},
        {"device schedule nested 20000 deep",
         [](json& m) { m["device_schedule"] = json::array({json::object({{"in_ms", 0}, {"plug", "X"}})}); }, "",
         {"show"}, "nested deeper than 64"},
        {"registry key name with a separator", [](json&) {},
         R"({"HKU": {"name": "HKEY_USERS", "values": [], "keys": []},
             "HKLM": {"name": "HKEY_LOCAL_MACHINE", "values": [], "keys": [{"name": "A\\B", "values": [], "keys": []}]}})",
         {"show"}, "bad key name 'A\\B'"},
    };
    const std::string machine = Folder("m");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
        json description = json::parse(ReadHostFile(dir_ / "m" / "machine.json"));
        c.change(description);
        std::string text = c.registry.empty() ? description.dump(1)
                                              : WithRawMember(description, "registry", c.registry);
        // The schedule's plug becomes 20000 nested arrays.
        if (const size_t plug = text.find("\"X\""); plug != std::string::npos)
            text.replace(plug, 3, std::string(20000, '[') + std::string(20000, ']'));
        std::ofstream(dir_ / "m" / "machine.json") << text;

        Result r = Run(c.command, machine);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "winsim: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        Clear();
    }
}

// Links and special files planted in a machine folder: winsim refuses them with a clear error and
// exit code 1, and writes nothing through them.
TEST_F(WinsimHostile, LinksAndSpecialFilesInTheMachineFolderAreRefused)
{
    // `plant` gets the machine folder and a file outside it. It removes the entry first, since
    // neither mkfifo nor the link calls replace an existing name; fs::remove of an absent file is
    // no error.
    struct Case {
        const char* label;
        std::function<void(const fs::path& m, const fs::path& victim)> plant;
        std::vector<std::string> command;
        const char* message;
    } const cases[] = {
        {"state as a FIFO",
         [](const fs::path& m, const fs::path&) {
             // Opening a FIFO that has no writer would block a plain reader for good, so this case
             // also shows that winsim does not hang on it.
             fs::remove(m / "machine.json");
             ::mkfifo((m / "machine.json").c_str(), 0600);
         },
         {"show"}, "machine.json': not a regular file"},
        {"state linked outside",
         [](const fs::path& m, const fs::path& victim) {
             // The victim gets the real state, so the link leads to a valid machine.json and the
             // link itself must be the reason for the refusal.
             fs::copy_file(m / "machine.json", victim, fs::copy_options::overwrite_existing);
             fs::remove(m / "machine.json");
             fs::create_symlink(victim, m / "machine.json");
         },
         {"hwids"}, "machine.json': a symbolic link"},
        {"drive as a plain file",
         [](const fs::path& m, const fs::path&) {
             fs::remove_all(m / "drive_c");
             std::ofstream(m / "drive_c") << "x";
         },
         {"show"}, "drive_c' is not a folder"},
        {"lock linked outside",
         [](const fs::path& m, const fs::path& victim) {
             fs::remove(m / "machine.lock");
             fs::create_symlink(victim, m / "machine.lock");
         },
         {"plug", "usb", "1234", "5678"}, "machine.lock': a symbolic link"},
        {"log linked outside",
         [](const fs::path& m, const fs::path& victim) {
             fs::remove(m / "debug.log");
             fs::create_symlink(victim, m / "debug.log");
         },
         {"log"}, "debug.log': a symbolic link"},
        {"log hard-linked outside",
         [](const fs::path& m, const fs::path& victim) {
             fs::remove(m / "debug.log");
             // A hard link is a regular file to every type check; only its link count tells that
             // another name shares the content.
             fs::create_hard_link(victim, m / "debug.log");
         },
         {"plug", "usb", "1234", "5678"}, "debug.log': a file with other hard links"},
    };
    const std::string machine = Folder("m");
    const fs::path victim = dir_ / "victim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(Run({"new", machine, "--os", "xp32"}).exit_code, 0);
        std::ofstream(victim) << "outside";
        c.plant(dir_ / "m", victim);
        // Read after planting, because one case replaces the victim's content with the machine's
        // state.
        const std::string before = ReadHostFile(victim);

        Result r = Run(c.command, machine);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "winsim: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(ReadHostFile(victim), before);
        Clear();
    }
}

// A description's sources are regular files of at most 64 MB named relative to its folder, and its
// program a path that the machine folder's reader takes too: anything else is refused before a
// machine is made.
TEST_F(WinsimHostile, DescriptionSourcesAndProgramAreCheckedAsTheLoaderChecksThem)
{
    // Sources are found relative to the description, so the FIFO and the large file lie in the
    // folder where the descriptions are written. Clear is not called between the cases, as it
    // would delete both.
    fs::create_directories(dir_ / "desc");
    ::mkfifo((dir_ / "desc" / "fifo").c_str(), 0600);
    std::ofstream(dir_ / "desc" / "huge.bin") << "x";
    // (64 << 20) + 1 is 67108865 bytes, one more than the limit, so the boundary itself is tested.
    fs::resize_file(dir_ / "desc" / "huge.bin", (64u << 20) + 1);  // sparse: nothing is written
    struct Case {
        std::string entry;
        const char* message;
    } const cases[] = {
        {R"("files": [{"path": "C:\\z", "source": "/dev/zero"}])", "refused source '/dev/zero'"},
        {R"("files": [{"path": "C:\\z", "source": "fifo"}])", "fifo: not a regular file"},
        {R"("files": [{"path": "C:\\z", "source": "huge.bin"}])", "huge.bin: larger than 64 MB"},
        {R"("program": "D:\\x.exe")", "refused program path 'D:\\x.exe'"},
        {R"("program": "")", "refused program path ''"},
        {R"("program": "C:\\a*.exe")", "refused program path 'C:\\a*.exe'"},
        {R"("program": "C:\\a.exe:stream")", "refused program path 'C:\\a.exe:stream'"},
        {R"("program": "C:\\a\u0007.exe")", "refused program path 'C:\\a\\x07.exe'"},  // control bytes escaped
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string name = "m" + std::to_string(n++);
        const fs::path description = dir_ / "desc" / (name + ".json");
        std::ofstream(description) << "{\"os\": \"xp32\", " << c.entry << "}";
        Result r = Run({"new", Folder(name), "--from", description.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "winsim: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // The sources and the program are checked before the machine is made: not even its folder
        // is there afterwards.
        EXPECT_FALSE(fs::exists(dir_ / name));
    }
}

// Numbers are checked against the width of the field they fill: 32 bits for a REG_DWORD, 16 bits
// for the service pack's parts. A value such as 70000 must fail with its range instead of being
// cut to 4464.
TEST_F(WinsimHostile, DescriptionNumbersAndKeysOutOfRangeFailClearly)
{
    // The key lies 20000 levels below SOFTWARE, far past the limit of 512 that a stored registry
    // has too.
    std::string deep_key = "HKLM\\SOFTWARE";
    for (int i = 0; i < 20000; ++i)
        deep_key += "\\K";
    struct Case {
        std::string entry;
        const char* message;
    } const cases[] = {
        {R"("registry": [{"key": "HKLM\\V", "name": "N", "type": "REG_DWORD", "data": 99999999999}])",
         "\"data\" is 99999999999, not a whole number from 0 to 4294967295"},
        {R"("registry": [{"key": "HKLM\\V", "name": "N", "type": "REG_DWORD", "data": -5}])", "\"data\" is -5"},
        {R"("service_pack": {"text": "SP", "major": 70000})", "\"major\" is 70000, not a whole number from 0 to 65535"},
        {R"("service_pack": {"text": "SP", "major": 1, "minor": -1})", "\"minor\" is -1"},
        {R"("registry": [{"key": )" + nlohmann::json(deep_key).dump() + "}]", "levels deep, more than 512"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "m" + std::to_string(n++);
        const fs::path description = dir_ / (name + ".json");
        std::ofstream(description) << "{\"os\": \"xp32\", " << c.entry << "}";
        Result r = Run({"new", Folder(name), "--from", description.string()});
        // The deep key's entry is over 40000 characters long, so a failure shows only its
        // beginning.
        EXPECT_EQ(r.exit_code, 1) << c.entry.substr(0, 80);
        EXPECT_TRUE(Contains(r.err, "winsim: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

// A `new` that fails takes back the folders it made and what it added to a folder that was there;
// a folder that holds a machine keeps it untouched.
TEST_F(WinsimHostile, FailedNewLeavesNothingBehind)
{
    // Names are sorted because directory iteration has no fixed order and the lists are compared.
    const auto entries = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const fs::path bad_path = dir_ / "bad-path.json";
    std::ofstream(bad_path) << R"({"os": "xp32", "files": [{"path": "D:\\x.txt", "text": "x"}]})";

    // All three folders of the path are missing, so `new` has to take back the outermost as well,
    // not only the machine's own.
    Result r = Run({"new", Folder("made/two/deep"), "--os", "xp32", "--user", ".."});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.err, "refused user name")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "made"));

    fs::create_directories(dir_ / "there");
    std::ofstream(dir_ / "there" / "notes.txt") << "mine";
    r = Run({"new", Folder("there"), "--from", bad_path.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.err, "refused path 'D:\\x.txt'")) << r.err;
    EXPECT_EQ(entries(dir_ / "there"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ReadHostFile(dir_ / "there" / "notes.txt"), "mine");

    ASSERT_EQ(Run({"new", Folder("held"), "--os", "xp32"}).exit_code, 0);
    const std::vector<std::string> held = entries(dir_ / "held");
    const std::string machine_json = ReadHostFile(dir_ / "held" / "machine.json");
    // The first set of arguments would be valid in an empty folder, the second never is; both must
    // be stopped by the machine already there, before the description's path is refused.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--os", "vista32"},
                                                 std::vector<std::string>{"--from", bad_path.string()}}) {
        std::vector<std::string> command{"new", Folder("held")};
        command.insert(command.end(), args.begin(), args.end());
        r = Run(command);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.err, "already holds a machine")) << r.err;
        EXPECT_EQ(entries(dir_ / "held"), held);
        EXPECT_EQ(ReadHostFile(dir_ / "held" / "machine.json"), machine_json);
    }
}

}  // namespace
