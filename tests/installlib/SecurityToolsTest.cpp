// Forced deletes of locked files and the INF tests behind the INF clean-ups.
#include <string>

#include <winsim/processes.h>
#include <winsim/security.h>

#include "LibraryTest.h"

namespace {

// A file only the system may delete: the user is refused DELETE explicitly,
// in front of the inherited entries.
winsim::SecurityInfo LockedAgainst(const std::string& userSid)
{
    winsim::SecurityInfo security;
    security.owner = winsim::kAdministratorsSid;
    security.dacl = std::vector<winsim::Ace>{
        {ACCESS_DENIED_ACE_TYPE, 0, DELETE, userSid},
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_ALL, winsim::kSystemSid},
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_READ, winsim::kAdministratorsSid},
    };
    security.control = SE_DACL_AUTO_INHERITED;
    return security;
}

class SecurityTools : public LibraryTest {
protected:
    void StartLoaded(winsim::MachineBuilder builder)
    {
        Start(builder);
        ASSERT_TRUE(dll->LoadDrvMgr());
    }

    bool Exists(const char* path) { return machine->files().exists(path); }
};

TEST_F(SecurityTools, ForceDeleteFileTakesAReadOnlyFileThatRefusesTheUser)
{
    const char* path = "C:\\WINDOWS\\system32\\TVRating.dll";
    winsim::MachineBuilder builder("xp32");
    builder.file(path, "filter", FILE_ATTRIBUTE_READONLY).then([&](winsim::Machine& m) {
        m.files().set_security(path, LockedAgainst(m.accounts().process_account().sid));
    });
    StartLoaded(builder);
    ASSERT_FALSE(DeleteFileA(path)) << "the file is not locked";

    EXPECT_TRUE(dll->forceDeleteFile(path));

    EXPECT_FALSE(Exists(path));
}

TEST_F(SecurityTools, ForceDeleteFileGivesTheUserOneAllowEntryBeforeTheInheritedOnes)
{
    // A module of a running process stays, so its new DACL can be read.
    const char* path = "C:\\WINDOWS\\system32\\Cpnotify.ax";
    std::string userSid;
    winsim::MachineBuilder builder("xp32");
    builder.file(path, "filter")
        .process("C:\\Program Files\\Player\\player.exe", {path})
        .then([&](winsim::Machine& m) {
            userSid = m.accounts().process_account().sid;
            winsim::SecurityInfo security = LockedAgainst(userSid);
            security.dacl->insert(security.dacl->begin(),
                                  {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, winsim::kUsersSid});
            security.dacl->insert(security.dacl->begin(), {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, userSid});
            m.files().set_security(path, security);
        });
    StartLoaded(builder);

    EXPECT_TRUE(dll->forceDeleteFile(path));
    ASSERT_TRUE(Exists(path)) << "a file in use stays";

    const winsim::SecurityInfo after = machine->files().own_security(path).value();
    ASSERT_TRUE(after.dacl.has_value());
    const std::vector<winsim::Ace>& aces = *after.dacl;
    ASSERT_EQ(aces.size(), 4u);
    EXPECT_EQ(aces[0].sid, winsim::kUsersSid);
    EXPECT_EQ(aces[1].sid, userSid);
    EXPECT_EQ(aces[1].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(aces[1].flags, OBJECT_INHERIT_ACE);
    EXPECT_EQ(winsim::map_generic_rights(winsim::ObjectKind::file, aces[1].mask),
              winsim::map_generic_rights(winsim::ObjectKind::file, GENERIC_ALL));
    EXPECT_EQ(aces[2].sid, winsim::kSystemSid);
    EXPECT_EQ(aces[3].sid, winsim::kAdministratorsSid);
    EXPECT_TRUE(aces[2].flags & INHERITED_ACE);
    EXPECT_TRUE(after.control & SE_DACL_AUTO_INHERITED);
}

TEST_F(SecurityTools, ForceDeleteFileOfAFileWithoutADaclGivesOnlyTheUsersEntry)
{
    const char* path = "C:\\Data\\open.ax";
    winsim::MachineBuilder builder("xp32");
    builder.file(path, "x")
        .process("C:\\Program Files\\Player\\player.exe", {path})
        .then([&](winsim::Machine& m) {
            winsim::SecurityInfo security;
            security.owner = m.accounts().process_account().sid;
            m.files().set_security(path, security);
        });
    StartLoaded(builder);

    dll->forceDeleteFile(path);

    const winsim::SecurityInfo after = machine->files().own_security(path).value();
    ASSERT_TRUE(after.dacl.has_value());
    ASSERT_EQ(after.dacl->size(), 1u);
    EXPECT_EQ(after.dacl->front().sid, machine->accounts().process_account().sid);
}

TEST_F(SecurityTools, TheUsersAccessGoesToTheTokensUserNotToASameNamedGroup)
{
    const char* path = "C:\\Data\\open.ax";
    winsim::MachineBuilder builder("xp32");
    builder.user("Users", /*administrator=*/true)
        .file(path, "x")
        .process("C:\\Program Files\\Player\\player.exe", {path})
        .then([&](winsim::Machine& m) { m.files().set_security(path, LockedAgainst(m.accounts().process_account().sid)); });
    StartLoaded(builder);

    dll->forceDeleteFile(path);

    const winsim::SecurityInfo after = machine->files().own_security(path).value();
    ASSERT_TRUE(after.dacl.has_value());
    ASSERT_FALSE(after.dacl->empty());
    EXPECT_EQ(after.dacl->front().sid, machine->accounts().process_account().sid);
    for (const winsim::Ace& ace : *after.dacl)
        EXPECT_NE(ace.sid, winsim::kUsersSid) << "the group Users got the access";
}

TEST_F(SecurityTools, IsAdministratorIsFalseWhenTheTokensGroupsDoNotFitItsBuffer)
{
    StartLoaded(winsim::MachineBuilder("xp32").user("Ann", /*administrator=*/true));
    ASSERT_TRUE(dll->IsAdministrator());
    for (int i = 0; i < 40; ++i)
        machine->process_token().groups.push_back({"S-1-5-21-1-2-3-" + std::to_string(2000 + i), SE_GROUP_ENABLED});

    EXPECT_FALSE(dll->IsAdministrator());
}

// INF files in the INF folder and whether DelInfFile takes them for the
// USB device 1234:5678.
struct InfCase {
    const char* label;
    const char* manufacturer;  // the [Manufacturer] section's lines
    const char* models;        // the model sections with their headers
    bool deleted;
};
void PrintTo(const InfCase& value, std::ostream* out) { *out << value.label; }

class InfSections : public SecurityTools, public ::testing::WithParamInterface<InfCase> {};

TEST_P(InfSections, DelInfFileReadsTheFirstManufacturersModels)
{
    const std::string inf = std::string("[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n") +
                            GetParam().manufacturer + GetParam().models + "[Strings]\r\nMfg=\"Maker\"\r\n";
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\WINDOWS\\inf\\oem7.inf", inf));
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    dll->DelInfFile(&tuner, 1);

    EXPECT_EQ(!Exists("C:\\WINDOWS\\inf\\oem7.inf"), GetParam().deleted);
}

INSTANTIATE_TEST_SUITE_P(
    SecurityTools, InfSections,
    ::testing::Values(
        InfCase{"PlainSection", "%Mfg%=Models\r\n", "[Models]\r\n%D%=I,USB\\VID_1234&PID_5678\r\n", true},
        InfCase{"DecoratedSection", "%Mfg%=Models,NTx86,NTamd64\r\n",
                "[Models.NTx86]\r\n%D%=I,USB\\VID_1234&PID_5678\r\n", true},
        InfCase{"FirstKeyEmpty", "%Old%=\r\n%Mfg%=Models.NTx86\r\n",
                "[Models.NTx86]\r\n%D%=I,USB\\VID_1234&PID_5678\r\n", true},
        InfCase{"CommentedModelLine", "%Mfg%=Models\r\n", "[Models]\r\n; %D%=I,USB\\VID_1234&PID_5678\r\n", false},
        InfCase{"BracketInACommentKeepsTheSection", "%Mfg%=Models\r\n",
                "[Models]\r\n%A%=I,USB\\VID_AAAA&PID_0001 ; see [Notes]\r\n%D%=I,USB\\VID_1234&PID_5678\r\n", true},
        InfCase{"OnlyAnotherManufacturersSectionListsIt", "%Mfg%=Models\r\n%Other%=Others\r\n",
                "[Models]\r\n%A%=I,USB\\VID_AAAA&PID_0001\r\n[Others]\r\n%D%=I,USB\\VID_1234&PID_5678\r\n", false},
        InfCase{"TheNextSectionEndsTheModels", "%Mfg%=Models\r\n",
                "[Models]\r\n%A%=I,USB\\VID_AAAA&PID_0001\r\n[Install] ; files\r\nX=USB\\VID_1234&PID_5678\r\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SecurityTools, DeleteInfFileByStringSearchesFilesBelow128KiBIgnoringCase)
{
    auto padded = [](size_t size) {
        std::string text = "; uses NtrBda2.SYS\r\n;";
        text.append(size - text.size() - 2, 'x');
        return text + "\r\n";
    };
    StartLoaded(winsim::MachineBuilder("xp32")
                    .file("C:\\WINDOWS\\inf\\oem10.inf", padded(0x20000))
                    .file("C:\\WINDOWS\\inf\\oem11.inf", padded(0x1FFFF))
                    .file("C:\\WINDOWS\\inf\\Other\\oem9.inf", "[Files]\r\nntrbda2.sys\r\n")
                    .file("C:\\WINDOWS\\inf\\oem8.inf", "[Files]\r\nntrbda.sys\r\n"));

    EXPECT_TRUE(dll->deleteInfFile__ByString("ntrbda2.sys"));

    EXPECT_TRUE(Exists("C:\\WINDOWS\\inf\\oem10.inf"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\inf\\oem11.inf"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\inf\\Other\\oem9.inf"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\inf\\oem8.inf"));
}

TEST_F(SecurityTools, DeleteInfFileByStringWithAnEmptyTextDeletesNothing)
{
    StartLoaded(winsim::MachineBuilder("xp32").file("C:\\WINDOWS\\inf\\oem8.inf", "[Files]\r\nntrbda.sys\r\n"));

    EXPECT_TRUE(dll->deleteInfFile__ByString(""));

    EXPECT_TRUE(Exists("C:\\WINDOWS\\inf\\oem8.inf"));
}

}  // namespace
