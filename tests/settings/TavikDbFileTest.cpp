/*
 * Tests the settings database that TavikDbFile keeps in an encrypted zip archive next to the
 * program. Constructing one gathers settings from the registry, the archive's ini member and the
 * built-in products; Save writes them back into the archive. The machine, its registry and its
 * archive must therefore be ready before the constructor runs. Helpers of the fixture plant and
 * read archives without going through TavikDbFile, so stored bytes are checked independently of
 * it. Some tests run the host's own zip tools on the same files and are skipped where those are
 * not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <vcl/Classes.h>
#include <vcl/Registry.h>

#include "HwSettingIO.h"
#include "ParamId.h"
#include "SettingDbArchive.h"
#include "SettingDbPassword.h"
#include "SettingsTestMachine.h"
#include "TavikDbFile.h"

namespace {

const char ProgramPath[] = "C:\\Tools\\qInst_Tools.exe";
// The expected place of the archive: the folder of ProgramPath, which the database derives from
// the running program.
const char ArchivePath[] = "C:\\Tools\\qSettingDb._bin";
const char Member[] = "qSettingDb.ini";
// Ends in a backslash so that a product's name can be appended to give the key with its settings.
const char TunerKey[] = "HKCU\\Software\\TAVIKON\\Tuner\\1.00.000\\";
// The names of the values under this key are the product names; their settings stand under
// TunerKey.
const char ProductListKey[] = "HKCU\\Software\\TAVIKON\\WDH314\\1.00.000\\Products";

// The status is the raw result of pclose, or -1 when the command could not be started. Compare it
// only with 0, which means success.
struct CommandResult {
    int status;
    std::string output;
};

// Runs a shell command on the real host, not on the simulated machine. Error output is merged into
// the result so that a failed check can show it.
CommandResult RunOnHost(const std::string& command)
{
    CommandResult result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t count = 0;
    // The pipe is read to its end before pclose waits for the command, or a command with much
    // output would block on a full pipe.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    result.status = pclose(pipe);
    return result;
}

// The shell's "command -v" finds a tool without running it and fails when there is none.
bool HostHas(const char* tool)
{
    return RunOnHost(std::string("command -v ") + tool).status == 0;
}

// Keeps the shell from splitting a path at blanks. The path itself must not contain a single
// quote.
std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// Every value of every setting by product and name, for comparing two
// databases.
std::map<std::string, std::string> Dump(const TavikDbFile& db)
{
    std::map<std::string, std::string> dump;
    for (const auto& [number, settings] : db.GetAllProducts()) {
        for (const auto& [name, setting] : settings) {
            TStringList values;
            setting->SaveToLines(&values);
            // The product number is part of the key, as in "235[Gravlin WDH-235]", because several
            // products can hold settings of the same name, the nameless ones of 111 and 112 among
            // them.
            dump[std::to_string(number) + "[" + name + "]"] = values.Text();
        }
    }
    return dump;
}

// Names the settings that differ, rather than printing all their values.
void ExpectSameSettings(const TavikDbFile& actual, const TavikDbFile& expected)
{
    const std::map<std::string, std::string> a = Dump(actual);
    const std::map<std::string, std::string> b = Dump(expected);
    for (const auto& [name, values] : b) {
        const auto found = a.find(name);
        if (found == a.end()) {
            ADD_FAILURE() << name << " is missing";
        } else if (found->second != values) {
            ADD_FAILURE() << name << " has other values";
        }
    }
    // The loop finds settings that are missing or changed; only the sizes reveal extra ones in the
    // actual database.
    EXPECT_EQ(a.size(), b.size());
}

// Each test runs on a machine whose program is ProgramPath. The helpers go through the member
// machine, so they follow when a test replaces it.
class SettingDbTest : public SettingsMachineTest {
protected:
    // Stands in place of the base SetUp; the base TearDown still resets the OS cache after each
    // test.
    void SetUp() override { machine = Builder().make_current(); }

    // Static and unfinished, so a test can add registry entries before it makes the machine
    // current.
    static winsim::MachineBuilder Builder() { return winsim::MachineBuilder("xp32").program(ProgramPath); }

    // The real path behind the simulated one, for handing the archive to host tools.
    std::filesystem::path HostArchive() const { return machine->files().lookup(ArchivePath).host; }
    std::string ArchiveBytes() const { return machine->files().read(ArchivePath).value_or(""); }
    void PutArchive(const std::string& bytes) { machine->files().write(ArchivePath, bytes); }
    // An archive holding the text as its member.
    void PutMember(const std::string& text, const std::string& password = DefaultSettingDbPassword)
    {
        // With no existing archive as the first argument, the result holds just this member.
        PutArchive(WriteArchiveMember({}, Member, text, password));
    }
    // A placeholder stands for an absent member, so that it cannot be confused with an empty one.
    // A wrong password throws instead.
    std::string MemberText(const std::string& password = DefaultSettingDbPassword) const
    {
        return ReadArchiveMember(ArchiveBytes(), Member, password).value_or("<missing>");
    }
};

TEST_F(SettingDbTest, FirstRunCreatesTheArchiveAndTheBuiltInProducts)
{
    ASSERT_EQ(TavikDbFile::GetArchivePath(), ArchivePath);
    TavikDbFile db(DefaultSettingDbPassword);

    EXPECT_EQ(MemberText(), "");
    EXPECT_NE(machine->registry().open(ProductListKey), nullptr);
    // The built-in products are there in memory after construction alone, without a call to Save.
    EXPECT_EQ(db.GetAllProducts().size(), 38u);
    EXPECT_EQ(db.GetProductSettings(836)->size(), 8u);  // ten rows, two names repeat

    const TavikDbFile::ProductSettings* p235 = db.GetProductSettings(235);
    ASSERT_NE(p235, nullptr);
    ASSERT_EQ(p235->size(), 4u);
    const HwSettingIO* row1 = db.Find(235, "Ulvo/Velmar/Pirtu WDH-235");
    ASSERT_NE(row1, nullptr);
    struct Case {
        int32_t id;
        const char* value;
    };
    // The expected values of one built-in row, compared as text. InstallDriver and Q_HardwareID
    // both equal the product number, 235.
    const Case cases[] = {
        {ParamId::hwVidPidDescription, "1E3B2351"}, {ParamId::hwSubSystemId, "00000000"},
        {ParamId::SoundCardAudioAvailable, "1"},    {ParamId::UsbPciAudioAvailable, "1"},
        {ParamId::DvbtAvailable, "0"},              {ParamId::TunerAvailable, "1"},
        {ParamId::AtscAvailable, "0"},              {ParamId::Dvbt2Available, "0"},
        {ParamId::FmAvailable, "0"},                {ParamId::Av1Available, "1"},
        {ParamId::Av2Available, "0"},               {ParamId::Svhs1Available, "1"},
        {ParamId::Svhs2Available, "0"},             {ParamId::testCheckEprom, "1"},
        {ParamId::OemCompany, "2"},                 {ParamId::OemProductName, "Ulvo/Velmar/Pirtu WDH-235"},
        {ParamId::InstallDriver, "235"},            {ParamId::Q_HardwareID, "235"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(row1->GetString(c.id), c.value) << c.id;
    }
    EXPECT_STREQ(db.Find(836, "Tavik XN-836")->GetString(ParamId::hwSubSystemId), "83611E3C");
    EXPECT_STREQ(db.Find(536, "RV-643A")->GetString(ParamId::AtscAvailable), "1");

    // A product without rows gets one nameless default, selected; so does a
    // product with one row.
    const HwSettingIO* plain = db.Find(111, "");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(db.GetProductSettings(111)->size(), 1u);
    EXPECT_STREQ(plain->GetString(ParamId::Db_Selected), "1");
    EXPECT_STREQ(db.Find(914, "Tavik JWL/XN-914")->GetString(ParamId::Db_Selected), "1");
    // Product 235 has four settings, so none is chosen for the user; the automatic selection
    // applies to a product with a single setting.
    EXPECT_STRNE(row1->GetString(ParamId::Db_Selected), "1");
}

TEST_F(SettingDbTest, SaveAndLoadRoundTrip)
{
    auto db = std::make_unique<TavikDbFile>(DefaultSettingDbPassword);
    db->Find(235, "Gravlin WDH-235")->SetString(ParamId::UiCaption, "Edited 235");
    // Nameless settings of two products each keep their own values.
    db->Find(111, "")->SetString(ParamId::UiCaption, "Plain 111");
    db->Find(112, "")->SetString(ParamId::UiCaption, "Plain 112");

    HwSettingIO custom(5000, 5000);
    // Brackets and an equals sign in the name and the value would be taken for ini syntax if they
    // were written or read carelessly.
    custom.SetName("Custom [A] = B");
    custom.SetString(ParamId::UiCaption, "value = with [brackets]");
    db->AddOrUpdate(5000, &custom);
    // Renaming and adding the same object again must give a second setting and leave the first
    // alone, so AddOrUpdate has to copy from its source.
    custom.SetName("Another");
    db->AddOrUpdate(5000, &custom);
    // A setting of this name lives in the database while it is in memory, but Save leaves it out,
    // as the reloaded copy shows.
    HwSettingIO unknown(925, 925);
    unknown.SetName("Device Unknown");
    db->AddOrUpdate(925, &unknown);
    ASSERT_NE(db->Find(925, "Device Unknown"), nullptr);
    db->Save();

    const TavikDbFile reloaded(DefaultSettingDbPassword);
    EXPECT_STREQ(reloaded.Find(235, "Gravlin WDH-235")->GetString(ParamId::UiCaption), "Edited 235");
    EXPECT_STREQ(reloaded.Find(111, "")->GetString(ParamId::UiCaption), "Plain 111");
    EXPECT_STREQ(reloaded.Find(112, "")->GetString(ParamId::UiCaption), "Plain 112");
    ASSERT_NE(reloaded.Find(5000, "Custom [A] = B"), nullptr);
    EXPECT_STREQ(reloaded.Find(5000, "Custom [A] = B")->GetString(ParamId::UiCaption), "value = with [brackets]");
    EXPECT_NE(reloaded.Find(5000, "Another"), nullptr);
    EXPECT_EQ(reloaded.Find(925, "Device Unknown"), nullptr);

    // Removed here because it was never written; otherwise the comparison would report it as
    // missing.
    db->Delete(925, "Device Unknown");
    ExpectSameSettings(reloaded, *db);
}

TEST_F(SettingDbTest, RegistryProductsComeFirst)
{
    const std::string regOne = std::string(TunerKey) + "Tavik JWL/XN-925";
    const std::string regZero = std::string(TunerKey) + "NoDriver";
    machine = Builder()
                  .reg_sz(ProductListKey, "Tavik JWL/XN-925", "")
                  .reg_sz(ProductListKey, "NoDriver", "")
                  .reg_sz(regOne, "Q_HardwareID", "925")
                  .reg_sz(regOne, "InstallDriver", "925")
                  .reg_sz(regOne, "UiCaption", "From registry")
                  .reg_sz(regZero, "InstallDriver", "0")
                  .make_current();
    // The archive competes with the registry. Its setting of the same name loses, "Archived" joins
    // product 925 beside the registry's, and [Zero] is dropped: InstallDriver decides the product,
    // so it does not appear under 5 either.
    PutMember("[Tavik JWL/XN-925]\r\nInstallDriver=925\r\nUiCaption=From archive\r\n"
              "[Archived]\r\nInstallDriver=925\r\nUiCaption=Archived\r\n"
              "[Zero]\r\nInstallDriver=0\r\nQ_HardwareID=5\r\n");
    const std::string before = ArchiveBytes();
    TavikDbFile db(DefaultSettingDbPassword);
    // Loading alone must not rewrite an existing archive.
    EXPECT_EQ(ArchiveBytes(), before);

    EXPECT_STREQ(db.Find(925, "Tavik JWL/XN-925")->GetString(ParamId::UiCaption), "From registry");
    EXPECT_STREQ(db.Find(925, "Archived")->GetString(ParamId::UiCaption), "Archived");
    // The product exists, so its table rows are not added.
    EXPECT_EQ(db.Find(925, "TKR47 XN-925"), nullptr);
    // One setting comes from the registry and one from the archive.
    EXPECT_EQ(db.GetProductSettings(925)->size(), 2u);
    EXPECT_EQ(db.GetProductSettings(0), nullptr);
    EXPECT_EQ(db.GetProductSettings(5), nullptr);
    // Two matches the entries of the product list, NoDriver included, although that one yields no
    // product.
    EXPECT_EQ(db.LoadRegistry(), 2);
}

TEST_F(SettingDbTest, AddUpdateDeleteAndFind)
{
    PutMember("[First]\r\nInstallDriver=925\r\nUiCaption=one\r\n");
    TavikDbFile db(DefaultSettingDbPassword);
    // As the only setting of its product it is selected without being marked in the archive.
    EXPECT_STREQ(db.Find(925, "First")->GetString(ParamId::Db_Selected), "1");
    // Names are matched with their case.
    EXPECT_EQ(db.Find(925, "first"), nullptr);
    EXPECT_EQ(db.Find(925, "FIRST"), nullptr);
    EXPECT_EQ(db.Find(4242, "First"), nullptr);
    EXPECT_EQ(db.GetProductSettings(4242), nullptr);

    // A name the product holds already: the old setting stays.
    auto duplicate = std::make_unique<HwSettingIO>(925, 925);
    duplicate->SetName("First");
    duplicate->SetString(ParamId::UiCaption, "two");
    // Ownership passes to the database, so duplicate is empty after this call even though the name
    // was already taken.
    db.Add(925, std::move(duplicate));
    EXPECT_STREQ(db.Find(925, "First")->GetString(ParamId::UiCaption), "one");

    // AddOrUpdate changes the values of the same object.
    HwSettingIO* kept = db.Find(925, "First");
    // Keeps the address to prove that an update works in place; pointers handed out earlier must
    // still see the new values.
    HwSettingIO source(925, 925);
    source.SetName("First");
    source.SetString(ParamId::UiCaption, "three");
    db.AddOrUpdate(925, &source);
    EXPECT_EQ(db.Find(925, "First"), kept);
    EXPECT_STREQ(kept->GetString(ParamId::UiCaption), "three");

    db.SetDbHwSelected(925, 7);
    EXPECT_STREQ(kept->GetString(ParamId::DbHw_Selected), "7");
    EXPECT_STRNE(db.Find(111, "")->GetString(ParamId::DbHw_Selected), "7");
    // With -1 in place of a product number the value also reaches product 111, which the call for
    // 925 left alone.
    db.SetDbHwSelected(-1, 3);
    EXPECT_STREQ(db.Find(111, "")->GetString(ParamId::DbHw_Selected), "3");

    // Deleting the last setting leaves a nameless default.
    db.Delete(925, "first");
    EXPECT_EQ(db.Find(925, "First"), kept);
    // The setting behind kept leaves the database here, so the pointer is not used again.
    db.Delete(925, "First");
    ASSERT_EQ(db.GetProductSettings(925)->size(), 1u);
    const HwSettingIO* fallback = db.Find(925, "");
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetString(ParamId::InstallDriver), "925");
    // The default's caption is made from the product number, 925.
    EXPECT_STREQ(fallback->GetString(ParamId::UiCaption), "XN925");
    // Deleting from an unknown product must not create a default for it.
    db.Delete(4242, "First");
    EXPECT_EQ(db.GetProductSettings(4242), nullptr);
}

TEST_F(SettingDbTest, ArchiveIsReadByOtherTools)
{
    TavikDbFile db(DefaultSettingDbPassword);
    db.Save();
    TStringList expected;
    // The plain ini text that the archive should hold; unzip must extract exactly these bytes.
    db.WriteIni(&expected);
    const std::string archive = Quoted(HostArchive());

    if (HostHas("unzip")) {
        const CommandResult listed = RunOnHost("unzip -Z -v " + archive);
        EXPECT_EQ(listed.status, 0) << listed.output;
        // The run of blanks is part of unzip's own output and must match exactly.
        EXPECT_NE(listed.output.find("file security status:                           encrypted"),
                  std::string::npos)
            << listed.output;
        EXPECT_NE(listed.output.find("compression method:                             deflated"),
                  std::string::npos)
            << listed.output;
        const CommandResult extracted = RunOnHost("unzip -P 7381 -p " + archive + " " + Member);
        EXPECT_EQ(extracted.status, 0);
        EXPECT_EQ(extracted.output, expected.Text());
        // A wrong password fails even if it passes the first check, because the data or its
        // checksum then does not fit.
        EXPECT_NE(RunOnHost("unzip -P 7382 -p " + archive + " " + Member).status, 0);
    }
    if (HostHas("7z")) {
        const CommandResult tested = RunOnHost("7z t -p7381 " + archive);
        EXPECT_EQ(tested.status, 0) << tested.output;
        EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
        const CommandResult details = RunOnHost("7z l -slt -p7381 " + archive);
        EXPECT_NE(details.output.find("Method = ZipCrypto Deflate"), std::string::npos) << details.output;
    }
    // Skipped only when both tools are absent, so that either one alone still checks the archive.
    if (!HostHas("unzip") && !HostHas("7z")) {
        GTEST_SKIP() << "neither unzip nor 7z is installed";
    }
}

TEST_F(SettingDbTest, ReadsArchivesOfOtherTools)
{
    if (!HostHas("zip")) {
        GTEST_SKIP() << "zip is not installed";
    }
    const std::filesystem::path folder = HostArchive().parent_path();
    // The host folder has to exist before the shell changes into it.
    std::filesystem::create_directories(folder);
    machine->files().write("C:\\Tools\\qSettingDb.ini",
                           "[Zipped]\r\nInstallDriver=925\r\nUiCaption=made by zip\r\n");
    machine->files().write("C:\\Tools\\other.txt", "another member\r\n");
    // The member is deleted once it is zipped, so the database can find it only in the archive.
    // The option -1 picks zip's fastest compression, and other.txt goes in first, which the order
    // check at the end relies on.
    const CommandResult zipped = RunOnHost("cd " + Quoted(folder) + " && zip -q -1 -P 7381 qSettingDb._bin other.txt " +
                                     Member + " && rm " + Member);
    ASSERT_EQ(zipped.status, 0) << zipped.output;

    auto db = std::make_unique<TavikDbFile>(DefaultSettingDbPassword);
    ASSERT_NE(db->Find(925, "Zipped"), nullptr);
    EXPECT_STREQ(db->Find(925, "Zipped")->GetString(ParamId::UiCaption), "made by zip");
    // The member is read without being unpacked into the program's folder.
    EXPECT_FALSE(machine->files().exists("C:\\Tools\\qSettingDb.ini"));

    // Saving replaces our member and keeps the other one.
    db->Find(925, "Zipped")->SetString(ParamId::UiCaption, "saved");
    db->Save();
    // The other member can still be read with the original password after the save.
    EXPECT_EQ(ReadArchiveMember(ArchiveBytes(), "other.txt", "7381"), "another member\r\n");
    db = std::make_unique<TavikDbFile>(DefaultSettingDbPassword);
    EXPECT_STREQ(db->Find(925, "Zipped")->GetString(ParamId::UiCaption), "saved");
    if (HostHas("unzip")) {
        const CommandResult listed = RunOnHost("unzip -Z -1 " + Quoted(HostArchive()));
        // The replaced member keeps its place after other.txt, and no second copy of it appears.
        EXPECT_EQ(listed.output, "other.txt\nqSettingDb.ini\n");
    }
}

TEST(SettingDbArchive, EveryWrongPasswordIsReportedAsOne)
{
    // About one wrong password in 256 passes the check at open and fails
    // later, on the compressed data or on the checksum.
    const std::string text(4000, 'x');
    const std::string archive = WriteArchiveMember({}, Member, text, "7381");
    EXPECT_EQ(ReadArchiveMember(archive, Member, "7381"), text);
    // With about one in 256 passing the first check, 2000 passwords let roughly 8 through to the
    // later failures, so those paths are exercised as well.
    for (int i = 0; i < 2000; ++i) {
        const std::string password = "wrong" + std::to_string(i);
        try {
            ReadArchiveMember(archive, Member, password);
            ADD_FAILURE() << password << " was taken";
        } catch (const ESettingDbError& error) {
            // ASSERT ends the test at the first wrong message instead of repeating it for the
            // remaining passwords.
            ASSERT_EQ(error.Message, "The settings database archive cannot be read: wrong password") << password;
        }
    }
}

// A member marked with an encryption method libzip cannot decode is refused as damaged, and the
// refusal leaves nothing allocated (a leak shows under the sanitizers when the process ends).
TEST(SettingDbArchive, MemberOfUnknownEncryptionIsRefused)
{
    std::ifstream file(SETTINGS_TEST_DATA "/unknown-encryption.zip", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string archive((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A test file that could not be opened would read as empty; stopping here shows that cause
    // directly.
    ASSERT_FALSE(archive.empty());
    try {
        ReadArchiveMember(archive, "setting.db", "fuzz");
        ADD_FAILURE() << "the member was read";
    } catch (const ESettingDbError& error) {
        EXPECT_EQ(error.Message, "The settings database archive is damaged: Encryption method not supported");
    }
}

TEST_F(SettingDbTest, FailuresLeaveTheArchiveAlone)
{
    struct Case {
        const char* name;
        std::string archive;
        const char* password;
        const char* message;
    };
    const std::string good = WriteArchiveMember({}, Member, "[S]\r\nInstallDriver=925\r\n", "7381");
    // A zip file ends with a directory record of at least 22 bytes. Cutting 30 removes it along
    // with the end of the directory before it.
    const std::string cases_damaged = good.substr(0, good.size() - 30);
    std::string flipped = good;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x55);
    const Case cases[] = {
        {"wrong password", good, "1234", "wrong password"},
        {"no password", good, "", "wrong password"},
        {"truncated", cases_damaged, "7381", "is damaged"},
        {"not a zip file", "[S]\r\nInstallDriver=925\r\n", "7381", "is damaged"},
        {"empty file", "", "7381", "is damaged"},
        {"flipped data byte", flipped, "7381", ""},
    };
    for (const Case& c : cases) {
        PutArchive(c.archive);
        try {
            TavikDbFile db(c.password);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const Exception& error) {
            EXPECT_NE(error.Message.find(c.message), std::string::npos) << c.name << ": " << error.Message;
            // The error text must not reveal the password.
            EXPECT_EQ(error.Message.find("7381"), std::string::npos) << c.name;
        }
        // A load that fails must leave the file byte for byte as it was.
        EXPECT_EQ(ArchiveBytes(), c.archive) << c.name;
    }
}

TEST_F(SettingDbTest, FailedSaveLeavesTheArchiveAlone)
{
    PutMember("[Saved]\r\nInstallDriver=925\r\n");
    const std::string before = ArchiveBytes();
    // Loaded while the archive is still good, so that each failure below arises in Save. The same
    // object is used for all three, which means a failed save must leave it usable.
    TavikDbFile db(DefaultSettingDbPassword);
    db.Find(925, "Saved")->SetString(ParamId::UiCaption, "changed");

    ASSERT_TRUE(SetFileAttributesA(ArchivePath, FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(db.Save(), Exception);
    EXPECT_EQ(ArchiveBytes(), before);
    ASSERT_TRUE(SetFileAttributesA(ArchivePath, FILE_ATTRIBUTE_NORMAL));

    // Damaged since it was loaded.
    PutArchive("garbage");
    // Save reads the present archive again, as it has to keep the other members, and so notices
    // the damage rather than overwriting it.
    EXPECT_THROW(db.Save(), ESettingDbError);
    EXPECT_EQ(ArchiveBytes(), "garbage");

    // Held open by another program that shares nothing.
    PutArchive(before);
    // A share mode of 0 makes other attempts to open the file fail until the handle is closed.
    HANDLE held = CreateFileA(ArchivePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(db.Save(), Exception);
    CloseHandle(held);
    EXPECT_EQ(ArchiveBytes(), before);
}

// A save writes "<archive>.new" and moves it over the archive. When that move
// fails, the old archive stays byte for byte and the new file is gone.
TEST_F(SettingDbTest, SaveReplacesTheArchiveInOneStep)
{
    const std::string newPath = std::string(ArchivePath) + ".new";
    // Windows lets a file be deleted if either the file grants DELETE or its folder grants
    // FILE_DELETE_CHILD. Both therefore have to be denied, here for the folder and below for the
    // file. The denying entries come first because entries are evaluated in order and the second
    // one grants everything.
    const winsim::SecurityInfo keepEntries{winsim::kAdministratorsSid, winsim::kSystemSid,
                                           std::vector<winsim::Ace>{
                                               {ACCESS_DENIED_ACE_TYPE, 0, FILE_DELETE_CHILD, winsim::kEveryoneSid},
                                               {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, winsim::kEveryoneSid}},
                                           0};
    const winsim::SecurityInfo keepFile{winsim::kAdministratorsSid, winsim::kSystemSid,
                                        std::vector<winsim::Ace>{
                                            {ACCESS_DENIED_ACE_TYPE, 0, DELETE, winsim::kEveryoneSid},
                                            {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, winsim::kEveryoneSid}},
                                        0};
    struct Case {
        const char* name;
        std::function<HANDLE(winsim::Machine&)> hold;  // makes the move fail; a handle to close after
    };
    const Case cases[] = {
        {"read-only archive",
         [](winsim::Machine& m) {
             m.files().set_attributes(ArchivePath, FILE_ATTRIBUTE_READONLY);
             return INVALID_HANDLE_VALUE;
         }},
        {"archive open in another program",
         [](winsim::Machine&) {
             // Sharing for reading lets Save read the old archive, while the lack of delete
             // sharing stops the move over it. The failure thus comes at the last step.
             return CreateFileA(ArchivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         }},
        {"archive that may not be deleted",
         [&](winsim::Machine& m) {
             // The lambda refers to the two descriptors by reference, so they must outlive the
             // loop that calls it.
             m.files().set_security("C:\\Tools", keepEntries);
             m.files().set_security(ArchivePath, keepFile);
             return INVALID_HANDLE_VALUE;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case, so that attributes, handles and access rules do not carry
        // over.
        machine = Builder().make_current();
        PutMember("[Saved]\r\nInstallDriver=925\r\n");
        const std::string before = ArchiveBytes();
        TavikDbFile db(DefaultSettingDbPassword);
        db.Find(925, "Saved")->SetString(ParamId::UiCaption, "changed");
        // The obstacle is set up after loading, so only the save meets it. INVALID_HANDLE_VALUE
        // means there is nothing to close.
        const HANDLE held = c.hold(*machine);
        // A failed move is an EWriteError, unlike the EFCreateError further down, where the new
        // file cannot be created at all.
        EXPECT_THROW(db.Save(), EWriteError);
        EXPECT_EQ(ArchiveBytes(), before);
        EXPECT_FALSE(machine->files().exists(newPath));
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
    }

    // A new file left by an earlier save is replaced; a successful save leaves none.
    machine = Builder().make_current();
    PutMember("[Saved]\r\nInstallDriver=925\r\n");
    machine->files().write(newPath, "left over");
    TavikDbFile db(DefaultSettingDbPassword);
    db.Find(925, "Saved")->SetString(ParamId::UiCaption, "changed");
    db.Save();
    EXPECT_FALSE(machine->files().exists(newPath));
    EXPECT_NE(MemberText().find("UiCaption=changed"), std::string::npos) << MemberText();

    // A new file that cannot be written is not ours to remove.
    const std::string before = ArchiveBytes();
    machine->files().write(newPath, "locked");
    // Read-only keeps Save from opening the new file. It must then also leave that file in place,
    // since the cleanup after a failed move applies to a file that Save wrote itself.
    machine->files().set_attributes(newPath, FILE_ATTRIBUTE_READONLY);
    EXPECT_THROW(db.Save(), EFCreateError);
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(machine->files().read(newPath), "locked");
}

TEST_F(SettingDbTest, AnUnreadableProductListIsLeftOutAndTheArchiveStillServes)
{
    // The key exists but refuses access, which is a different case from a machine without a
    // product list.
    machine = Builder().reg_key(ProductListKey).deny_key(ProductListKey).make_current();
    PutMember("[Saved]\r\nInstallDriver=925\r\n");
    const std::string before = ArchiveBytes();
    TavikDbFile db(DefaultSettingDbPassword);
    EXPECT_NE(db.Find(925, "Saved"), nullptr);
    EXPECT_NE(db.GetProductSettings(111), nullptr) << "the built-in products are there";
    // The refusal is only logged; it does not reach the caller as an exception.
    EXPECT_TRUE(machine->log().contains("cannot be opened"));
    EXPECT_EQ(ArchiveBytes(), before);
}

// Counts the messages its window receives.
int handledMessages = 0;

LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        ++handledMessages;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(SettingDbTest, PendingMessagesAreHandledWhileSettingsAreAdded)
{
    PutMember("[Saved]\r\nInstallDriver=925\r\n");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingWindowProc;
    windowClass.lpszClassName = "CountingWindow";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(0, "CountingWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Reset after the window exists and just before posting, so the count covers only this test's
    // message.
    handledMessages = 0;
    // Posting only queues the message. The test runs no message loop, so the count can rise only
    // if the constructor handles the queue while it adds settings.
    PostMessageA(window, WM_USER, 0, 0);
    TavikDbFile db(DefaultSettingDbPassword);
    EXPECT_EQ(handledMessages, 1);
    DestroyWindow(window);
}

TEST_F(SettingDbTest, ArchiveWithoutTheMemberEndsTheProgram)
{
    // In this style GoogleTest starts the test again in a new process for the checked statement,
    // so the setup above it runs there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PutArchive(WriteArchiveMember({}, "other.ini", "[S]\r\nInstallDriver=925\r\n", "7381"));
    // The answer's callback writes to stderr because that is the output EXPECT_EXIT matches. Exit
    // code 1 together with the text shows that the box appeared before the program ended; the
    // parent process cannot look into the child's machine.
    EXPECT_EXIT(
        {
            machine->script().answer(IDOK, "Error", "Can't find UnZip Ini file",
                                     [](winsim::Machine&) { std::fputs("box shown\n", stderr); });
            TavikDbFile db(DefaultSettingDbPassword);
        },
        ::testing::ExitedWithCode(1), "box shown");
}

TEST_F(SettingDbTest, NoArchiveCanBeCreated)
{
    // The program's folder holds a folder of the archive's name.
    machine->files().make_folders(ArchivePath);
    TavikDbFile db(DefaultSettingDbPassword);
    // The constructor does not throw here. It leaves a database without even the built-in products
    // and a line in the log.
    EXPECT_TRUE(db.GetAllProducts().empty());
    EXPECT_TRUE(machine->log().contains("qSettingDb: no new archive"));
}

TEST_F(SettingDbTest, PasswordIsAMachineSetting)
{
    EXPECT_EQ(GetSettingDbPassword(), "7381");
    const std::string key = std::string("HKLM\\") + SettingDbPasswordKey;
    machine = Builder().reg_sz(key, SettingDbPasswordValue, "").make_current();
    EXPECT_EQ(GetSettingDbPassword(), "7381");
    machine = Builder().reg_sz(key, SettingDbPasswordValue, "other secret").make_current();
    // The new value shows on the next call after the machine is replaced, so the password is read
    // from the registry each time and not remembered.
    EXPECT_EQ(GetSettingDbPassword(), "other secret");

    // The temporary creates the archive with the machine's password and saves to it. Afterwards
    // only that password is expected to work: the default one must be refused.
    TavikDbFile(GetSettingDbPassword()).Save();
    EXPECT_NO_THROW(ReadArchiveMember(ArchiveBytes(), Member, "other secret"));
    EXPECT_THROW(TavikDbFile db("7381"), ESettingDbError);
}

}  // namespace
