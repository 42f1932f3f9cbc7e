// Module and thread lists of a process in a MyStrings list, and ending a process.
#include <memory>
#include <string>
#include <vector>

#include <winsim/processes.h>

#include "LibraryTest.h"
#include "../support/case_name.h"

namespace {

const char* const Player = "C:\\Program Files\\Player\\player.exe";
const char* const Filter = "C:\\WINDOWS\\system32\\TVRating.dll";
const DWORD PlayerId = 2400;

TEST(MyStringsLayout, IsTheRecordBothDeliverablesShare)
{
    auto list = std::make_unique<MyStrings>();
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&list->count) - reinterpret_cast<const char*>(list.get()), 524288);
    for (int i = 0; i < MyStringsMaxCount; ++i)
        ASSERT_TRUE(list->Add(std::string(2000, 'x').c_str()));
    EXPECT_EQ(std::string(list->text[0]).size(), 1023u) << "an entry is cut to fit";
    EXPECT_FALSE(list->Add("one too many"));
    EXPECT_EQ(list->count, MyStringsMaxCount);
}

class ProcessTools : public LibraryTest {
protected:
    std::unique_ptr<MyStrings> list = std::make_unique<MyStrings>();

    std::vector<std::string> Entries() const { return {list->text, list->text + list->count}; }
};

// How the modules are listed on each system.
struct ListingCase {
    const char* preset;
    std::vector<std::string> entries;
};
void PrintTo(const ListingCase& value, std::ostream* out) { *out << value.preset; }

class ModuleListing : public ProcessTools, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ModuleListing, ListsTheModulesOfTheProcessWithoutTheManager)
{
    Start(winsim::MachineBuilder(GetParam().preset).process(Player, {Filter}, "", 1, PlayerId));

    EXPECT_TRUE(dll->ListProcessModules(PlayerId, list.get(), 512));

    EXPECT_EQ(Entries(), GetParam().entries);
}

TEST_F(ProcessTools, AModuleEntryIsNeverLongerThan512Characters)
{
    const std::string longPath = "C:\\" + std::string(300, 'd') + "\\" + std::string(300, 'f') + ".dll";
    Start(winsim::MachineBuilder("vista32").process(Player, {longPath}, "", 1, PlayerId));

    EXPECT_TRUE(dll->ListProcessModules(PlayerId, list.get(), 512));

    ASSERT_EQ(list->count, 2);
    const std::string entry = list->text[1];
    EXPECT_LE(entry.size(), 512u);
    EXPECT_GT(entry.size(), std::string("MODULE NAME: C:\\").size());
    EXPECT_EQ(("MODULE NAME: " + longPath).compare(0, entry.size(), entry), 0) << "the entry is the path's start";
}

INSTANTIATE_TEST_SUITE_P(
    ProcessTools, ModuleListing,
    ::testing::Values(ListingCase{"xp32", {"player.exe", "TVRating.dll"}},
                      ListingCase{"vista32",
                                  {std::string("MODULE NAME: ") + Player, std::string("MODULE NAME: ") + Filter}},
                      ListingCase{"vista64",
                                  {std::string("MODULE NAME: ") + Player, std::string("MODULE NAME: ") + Filter}}),
    [](const auto& info) { return std::string(info.param.preset); });

// A process with 600 modules.
winsim::MachineBuilder ManyModules(const char* preset)
{
    std::vector<std::string> modules;
    for (int i = 0; i < 599; ++i)
        modules.push_back("C:\\Program Files\\Player\\plugin" + std::to_string(i) + ".dll");
    winsim::MachineBuilder builder(preset);
    builder.process(Player, modules, "", 1, PlayerId);
    return builder;
}

class ModuleLimits : public ProcessTools, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModuleLimits, AListingStopsAtMaxAndAtAFullList)
{
    Start(ManyModules(GetParam()));

    EXPECT_TRUE(dll->ListProcessModules(PlayerId, list.get(), 512));
    EXPECT_EQ(list->count, 512);
    EXPECT_TRUE(dll->ListProcessModules(PlayerId, list.get(), 512)) << "a full list still lists";
    EXPECT_EQ(list->count, 512);

    auto few = std::make_unique<MyStrings>();
    EXPECT_TRUE(dll->ListProcessModules(PlayerId, few.get(), 3));
    EXPECT_EQ(few->count, 3);
}

TEST_P(ModuleLimits, AListingAppendsBehindTheCountedEntries)
{
    Start(ManyModules(GetParam()));
    for (int i = 0; i < 10; ++i)
        list->Add(("earlier " + std::to_string(i)).c_str());

    EXPECT_TRUE(dll->ListProcessModules(PlayerId, list.get(), 2));

    ASSERT_EQ(list->count, 12);
    EXPECT_EQ(std::string(list->text[9]), "earlier 9");
    EXPECT_NE(std::string(list->text[10]).find("player.exe"), std::string::npos);
    EXPECT_NE(std::string(list->text[11]).find("plugin0.dll"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ProcessTools, ModuleLimits, ::testing::Values("xp32", "vista32"),
    [](const auto& info) { return case_name(info.param); });

TEST_F(ProcessTools, WithoutTheProcessStatusLibraryTheListingFails)
{
    Start(winsim::MachineBuilder("xp32")
              .process(Player, {Filter}, "", 1, PlayerId)
              .remove_export("psapi.dll", "GetModuleBaseNameA"));

    EXPECT_FALSE(dll->ListProcessModules(PlayerId, list.get(), 512));
    EXPECT_EQ(list->count, 0);
}

TEST_F(ProcessTools, ListProcessThreadsListsOnlyTheThreadsOfTheProcess)
{
    DWORD recorder = 0;
    winsim::MachineBuilder builder("xp32");
    builder.process(Player, {}, "", 2, PlayerId).then([&](winsim::Machine& m) {
        winsim::Process process;
        process.user_sid = m.accounts().process_account().sid;
        process.modules = {{.path = "C:\\Program Files\\Recorder\\rec.exe"}};
        process.threads = {{.id = 2748}, {.id = 2752}, {.id = 65536}};
        recorder = m.processes().add(process);
    });
    Start(builder);

    EXPECT_TRUE(dll->ListProcessThreads(static_cast<int>(recorder), list.get()));

    EXPECT_EQ(Entries(), (std::vector<std::string>{"THREAD ID = 0x00000ABC", "THREAD ID = 0x00000AC0",
                                                   "THREAD ID = 0x00010000"}));
}

TEST_F(ProcessTools, KillProcessEndsAnotherUsersProcessWithTheExitCode)
{
    Start(winsim::MachineBuilder("xp32").process(Player, {Filter}, "SYSTEM", 1, PlayerId));

    EXPECT_TRUE(dll->KillProcess(PlayerId, 7));

    const winsim::Process* player = machine->processes().find(PlayerId);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->exit_code, 7u);
    EXPECT_FALSE(machine->process_token().enabled("SeDebugPrivilege")) << "enabled only for the call";
    EXPECT_FALSE(dll->KillProcess(PlayerId, 7)) << "it has ended";
}

TEST_F(ProcessTools, AProcessThatDoesNotExistGivesFalseEverywhere)
{
    Start(winsim::MachineBuilder("xp32").process(Player, {Filter}, "", 1, PlayerId));
    const int missing = 9999;

    EXPECT_FALSE(dll->ListProcessModules(missing, list.get(), 512));
    EXPECT_FALSE(dll->ListProcessThreads(missing, list.get()));
    EXPECT_FALSE(dll->KillProcess(missing, 0));
    EXPECT_EQ(list->count, 0);
}

}  // namespace
