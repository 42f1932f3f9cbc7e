#include <gtest/gtest.h>

#include <vector>

#include <windows.h>

#include <vcl.h>

#include "Execute.h"
#include "ToolMachine.h"

namespace {

// A window of the test (GUI) thread that counts its messages and notes whether the program ran then.
struct Watch {
    int handled = 0;
    int runningAtFirst = -1;
    int* running = nullptr;
};
Watch* g_watch = nullptr;

LRESULT CALLBACK WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_USER || !g_watch) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (g_watch->handled++ == 0) {
        g_watch->runningAtFirst = *g_watch->running;
    }
    return 0;
}

class ExecuteTest : public ToolMachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32")
                .program_file("C:\\Tools\\three.exe", {.name = "", .exit_code = 3, .duration_ms = 2000})
                .program_file("C:\\Program Files\\Codec Pack\\setup.exe",
                              {.name = "", .exit_code = 0, .duration_ms = 500}));
        WNDCLASSA watchClass = {};
        watchClass.lpfnWndProc = WatchProc;
        watchClass.lpszClassName = "TWatch";
        RegisterClassA(&watchClass);
        window = CreateWindowExA(0, "TWatch", "watch", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        watch.running = &running;
        g_watch = &watch;
    }
    void TearDown() override
    {
        g_watch = nullptr;
        ToolMachineTest::TearDown();
    }

    HWND window = nullptr;
    int running = 7;
    Watch watch;
};

TEST_F(ExecuteTest, RunAndWaitOfAMissingProgramGives259AndLeavesRunning)
{
    EXPECT_EQ(RunAndWait("C:\\Tools\\missing.exe /x", &running, 0), DWORD(259));
    EXPECT_EQ(running, 7);
    EXPECT_TRUE(machine().message_boxes().empty());
}

TEST_F(ExecuteTest, RunAndWaitGivesTheExitCodeAndHandlesMessagesMeanwhile)
{
    PostMessageA(window, WM_USER, 0, 0);
    EXPECT_EQ(RunAndWait("C:\\Tools\\three.exe /quiet", &running, 0), DWORD(3));
    EXPECT_EQ(running, 0);
    EXPECT_EQ(watch.handled, 1);
    EXPECT_EQ(watch.runningAtFirst, 1);
    EXPECT_EQ(machine().programs().command_lines("three.exe"), std::vector<std::string>{"C:\\Tools\\three.exe /quiet"});
}

// Counts how often the waiting GUI thread hands control to the event loop.
class CountingDispatcher : public TGuiDispatcher {
public:
    void Wake() override {}
    void ProcessEvents() override { ++passes; }
    int passes = 0;
};

TEST_F(ExecuteTest, APositivePumpTimeHandlesMessagesOnlyAtTheStartOfTheWait)
{
    CountingDispatcher loop;
    Application->SetDispatcher(&loop);
    EXPECT_EQ(RunAndWait("C:\\Tools\\three.exe", &running, 300), DWORD(3));
    EXPECT_EQ(loop.passes, 3);

    loop.passes = 0;
    EXPECT_EQ(RunAndWait("C:\\Tools\\three.exe", &running, 0), DWORD(3));
    Application->SetDispatcher(nullptr);
    EXPECT_GE(loop.passes, 20);  // all through the two seconds
}

TEST_F(ExecuteTest, RunQuotedAndWaitQuotesAPathWithBlanks)
{
    EXPECT_EQ(RunQuotedAndWait("C:\\Program Files\\Codec Pack\\setup.exe", "/s", &running, 0), DWORD(0));
    EXPECT_EQ(running, 0);
    const auto& runs = machine().programs().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].image_path, "C:\\Program Files\\Codec Pack\\setup.exe");
    EXPECT_EQ(runs[0].command_line, "\"C:\\Program Files\\Codec Pack\\setup.exe\" /s");
    EXPECT_EQ(RunQuotedAndWait("C:\\Tools\\none.exe", "", &running, 0), DWORD(259));
}

TEST_F(ExecuteTest, StartProcessShowsTheLaunchErrorForAMissingProgram)
{
    EXPECT_EQ(StartProcess("C:\\Tools\\missing.exe -a"), nullptr);
    const auto boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.caption, "Error executing command");
    EXPECT_EQ(boxes[0].call.text.rfind("Trying to open \"C:\\Tools\\missing.exe -a\"\r\nThe system cannot find the file "
                                       "specified.",
                                       0),
              0u);
    EXPECT_EQ(boxes[0].call.flags, UINT(MB_ICONWARNING | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST));
}

TEST_F(ExecuteTest, LaunchProcessStartsWithoutWaiting)
{
    const std::uint64_t before = machine().clock().now_ms();
    LaunchProcess("C:\\Tools\\three.exe");
    EXPECT_EQ(machine().clock().now_ms(), before);
    ASSERT_EQ(machine().programs().runs().size(), 1u);
    EXPECT_FALSE(machine().programs().runs()[0].exit_code);
    HANDLE process = StartProcess("C:\\Tools\\three.exe");
    ASSERT_NE(process, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    CloseHandle(process);
}

}  // namespace
