// The wizard suppressor against the desktop of machines of several Windows versions. The thread's
// half-second pauses pass on the virtual clock as soon as nothing else runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ToolMachine.h"
#include "checkDeviceWizard_thread.h"
#include "winsim/desktop.h"

namespace {

using namespace std::chrono_literals;

LRESULT CALLBACK MainFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

class CheckDeviceWizardTest : public ToolMachineTest {
protected:
    void Start(const char* preset)
    {
        Use(winsim::MachineBuilder(preset));
        desktop = winsim::current_desktop();
        WNDCLASSA formClass = {};
        formClass.lpfnWndProc = MainFormProc;
        formClass.lpszClassName = "TinstallForm";
        RegisterClassA(&formClass);
        Application->MainFormHandle =
            CreateWindowExA(0, "TinstallForm", "Install", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        wizardThread = std::make_unique<CheckDeviceWizardThread>(false);
        Application->ProcessMessages();  // the thread starts
    }
    void TearDown() override
    {
        wizardThread.reset();  // terminates and waits
        Application->MainFormHandle = nullptr;
        ToolMachineTest::TearDown();
    }

    // Waits (in real time) until the thread has made at least this many more passes.
    void LetPass(int passes)
    {
        const std::uint64_t until = machine().clock().now_ms() + std::uint64_t(passes) * 500;
        for (int i = 0; i < 2000 && machine().clock().now_ms() < until; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(machine().clock().now_ms(), until);
    }

    template <class Condition>
    bool WaitUntil(Condition condition)
    {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }

    bool Topmost() { return (GetWindowLongA(Application->MainFormHandle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    std::shared_ptr<winsim::Desktop> desktop;
    std::unique_ptr<CheckDeviceWizardThread> wizardThread;
};

struct WizardCase {
    const char* preset;
    const char* wizardTitle;
    bool closed;  // else cancelled and hidden at the bottom
};

void PrintTo(const WizardCase& c, std::ostream* out) { *out << c.preset; }

class WizardByVersionTest : public CheckDeviceWizardTest, public ::testing::WithParamInterface<WizardCase> {};

TEST_P(WizardByVersionTest, TheWizardAndItsBalloonAreDealtWith)
{
    const WizardCase& c = GetParam();
    Start(c.preset);
    HWND wizard = desktop->add_window("#32770", c.wizardTitle, 2400);
    HWND balloon = desktop->add_window("tooltips_class32", "", 2400);
    HWND namedTip = desktop->add_window("tooltips_class32", "Volume", 2400);
    HWND other = desktop->add_window("#32770", "Found New Hardware", 2400);
    wizardThread->Enable();

    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(balloon); }));
    if (c.closed) {
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(wizard); }));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(wizard); }));
        const auto window = desktop->find(wizard);
        ASSERT_TRUE(window);
        ASSERT_FALSE(window->received.empty());
        EXPECT_EQ(window->received[0].message, UINT(WM_COMMAND));
        EXPECT_EQ(window->received[0].wParam, WPARAM(IDCANCEL));
        EXPECT_EQ(desktop->windows().back().handle, wizard);
    }
    EXPECT_TRUE(IsWindow(namedTip));
    EXPECT_TRUE(IsWindow(other));
}

INSTANTIATE_TEST_SUITE_P(Versions, WizardByVersionTest,
                         ::testing::Values(WizardCase{"xp32", "Found New Hardware Wizard", true},
                                           WizardCase{"vista32", "Found New Hardware Wiza", true},
                                           WizardCase{"2000", "Found New Hardware Wizard", false}),
                         [](const auto& info) { return std::string(info.param.preset); });

TEST_F(CheckDeviceWizardTest, ADisabledThreadClosesNothing)
{
    Start("xp32");
    HWND wizard = desktop->add_window("#32770", "Found New Hardware Wizard", 2400);
    LetPass(4);
    EXPECT_TRUE(IsWindow(wizard));
    wizardThread->Enable();
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(wizard); }));
}

TEST_F(CheckDeviceWizardTest, OnXpTheLoopKeepsTheMainFormTopmostWhenAsked)
{
    Start("xp32");
    wizardThread->Enable();
    EXPECT_TRUE(wizardThread->SetTopmost(1));
    EXPECT_TRUE(Topmost());
    SetWindowPos(Application->MainFormHandle, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(WaitUntil([&] { return Topmost(); }));

    wizardThread->SetTopmost(0);
    EXPECT_FALSE(Topmost());
    LetPass(3);
    EXPECT_FALSE(Topmost());
}

TEST_F(CheckDeviceWizardTest, OnVistaTheMainFormNeverGoesTopmost)
{
    Start("vista32");
    wizardThread->Enable();
    SetWindowPos(Application->MainFormHandle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(wizardThread->SetTopmost(1));
    EXPECT_FALSE(Topmost());
    LetPass(3);
    EXPECT_FALSE(Topmost());
}

// A job that waits for half a minute in one-second steps, as the install jobs wait for a device.
class WaitingJob : public TThread {
public:
    explicit WaitingJob(winsim::Desktop& desktop) : TThread(true), desktop_(desktop) {}
    ~WaitingJob() override { EndThread(); }

    int steps = 0;
    std::uint64_t waitedMs = 0;
    bool wizardClosedMeanwhile = false;

protected:
    void Execute() override
    {
        const DWORD start = GetTickCount();
        HWND wizard = nullptr;
        while (GetTickCount() - start < 30000) {
            Sleep(1000);
            ++steps;
            if (steps == 10) {
                wizard = desktop_.add_window("#32770", "Found New Hardware Wizard", 2400);
            }
        }
        waitedMs = GetTickCount() - start;
        wizardClosedMeanwhile = wizard && !IsWindow(wizard);
    }

private:
    winsim::Desktop& desktop_;
};

TEST_F(CheckDeviceWizardTest, TheLoopDoesNotShortenAJobsWait)
{
    Start("xp32");
    wizardThread->Enable();
    WaitingJob job(*desktop);
    job.Start();
    job.WaitFor();
    EXPECT_EQ(job.steps, 30);
    EXPECT_EQ(job.waitedMs, 30000u);
    EXPECT_TRUE(job.wizardClosedMeanwhile);
}

}  // namespace
