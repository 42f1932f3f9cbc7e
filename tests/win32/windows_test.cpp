// Top-level windows and the message queues of our threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <windows.h>

#include "winsim/builder.h"
#include "winsim/desktop.h"

namespace {

// What the test window procedure saw, in order.
std::vector<UINT>& seen() {
  static std::vector<UINT> messages;
  return messages;
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  seen().push_back(message);
  if (message == WM_USER + 1) return LRESULT(wparam * 2);
  return DefWindowProcA(window, message, wparam, lparam);
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = winsim::MachineBuilder("xp32").make_current();
    seen().clear();
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = "TestWindow";
    ASSERT_NE(RegisterClassA(&window_class), 0);
  }
  void TearDown() override { winsim::set_current_machine(nullptr); }

  HWND MakeWindow(const char* title, DWORD ex_style = 0) {
    return CreateWindowExA(ex_style, "TestWindow", title, WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  }

  static int Pump() {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
      ++count;
    }
    return count;
  }

  std::shared_ptr<winsim::Machine> machine_;
};

TEST_F(WindowsTest, PostedMessagesWaitForTheOwningThreadAndArriveInOrder) {
  HWND window = MakeWindow("main");
  ASSERT_NE(window, nullptr);
  int wakes = 0;
  winsim::current_desktop()->set_wake(GetCurrentThreadId(), [&wakes] { ++wakes; });

  std::thread poster([window] {
    for (UINT i = 0; i < 5; ++i) PostMessageA(window, WM_USER + 10 + i, 0, 0);
  });
  poster.join();
  EXPECT_TRUE(seen().empty());  // nothing runs before the owner looks at its queue
  EXPECT_EQ(wakes, 5);
  EXPECT_EQ(Pump(), 5);
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_USER + 10, WM_USER + 11, WM_USER + 12, WM_USER + 13, WM_USER + 14}));
  winsim::current_desktop()->set_wake(GetCurrentThreadId(), {});
}

TEST_F(WindowsTest, PeekFiltersByWindowAndLeavesTheRest) {
  HWND first = MakeWindow("first");
  HWND second = MakeWindow("second");
  PostMessageA(first, WM_USER + 1, 1, 0);
  PostMessageA(second, WM_USER + 2, 2, 0);
  PostMessageA(first, WM_USER + 3, 3, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 2));
  EXPECT_FALSE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 1));
  EXPECT_EQ(Pump(), 2);
}

TEST_F(WindowsTest, SendFromAnotherThreadWaitsForTheOwnersAnswer) {
  HWND window = MakeWindow("main");
  LRESULT answer = 0;
  std::thread sender([&] { answer = SendMessageA(window, WM_USER + 1, 21, 0); });
  while (!winsim::current_desktop()->has_input(GetCurrentThreadId())) std::this_thread::yield();
  EXPECT_EQ(answer, 0);
  Pump();
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(SendMessageA(window, WM_USER + 1, 5, 0), 10);  // same thread: at once
}

TEST_F(WindowsTest, FindWindowMatchesClassAndTitleIgnoringCase) {
  auto desktop = winsim::current_desktop();
  HWND wizard = desktop->add_window("#32770", "Found New Hardware Wizard", 2400);
  HWND balloon = desktop->add_window("tooltips_class32", "", 2400);
  HWND named_tip = desktop->add_window("tooltips_class32", "tip", 2400);
  EXPECT_EQ(FindWindowA(nullptr, "found new hardware wizard"), wizard);
  EXPECT_EQ(FindWindowA("#32770", nullptr), wizard);
  EXPECT_EQ(FindWindowA("tooltips_class32", ""), balloon);
  EXPECT_EQ(FindWindowA("TOOLTIPS_CLASS32", "tip"), named_tip);
  EXPECT_EQ(FindWindowA(nullptr, "Found New Hardware"), nullptr);  // whole titles only
}

TEST_F(WindowsTest, AnotherProgramsWindowClosesOnWmCloseAndKeepsOtherMessages) {
  auto desktop = winsim::current_desktop();
  HWND app = desktop->add_window("Tkex451Main", "TavikKex451Main", 2500);
  HWND wizard = desktop->add_window("#32770", "Wizard", 2400);
  EXPECT_TRUE(PostMessageA(app, WM_CLOSE, 0, 0));
  EXPECT_FALSE(IsWindow(app));
  EXPECT_EQ(SendMessageA(wizard, WM_COMMAND, IDCANCEL, 0), 0);
  ASSERT_TRUE(IsWindow(wizard));
  const auto received = desktop->find(wizard)->received;
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, UINT(WM_COMMAND));
  EXPECT_EQ(received[0].wParam, WPARAM(IDCANCEL));
}

TEST_F(WindowsTest, SetWindowPosMovesBetweenBandsAndHides) {
  auto desktop = winsim::current_desktop();
  HWND main = MakeWindow("main");
  HWND other = desktop->add_window("Other", "other", 2500);
  EXPECT_TRUE(SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(desktop->windows().front().handle, main);

  EXPECT_TRUE(SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_TOPMOST);

  EXPECT_TRUE(SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(SetWindowPos(other, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
  EXPECT_FALSE(IsWindowVisible(other));
  EXPECT_FALSE(desktop->find(other)->topmost());
  EXPECT_EQ(desktop->windows().back().handle, other);
}

TEST_F(WindowsTest, FailuresGiveTheirErrors) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));

  WNDCLASSA again = {};
  again.lpfnWndProc = RecordingProc;
  again.lpszClassName = "testwindow";
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

  HWND window = MakeWindow("main");
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(seen(), std::vector<UINT>{WM_DESTROY});

  HWND mine = MakeWindow("mine");
  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread([&] {
    destroyed = DestroyWindow(mine);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));

  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

TEST_F(WindowsTest, DestroyingAWindowDropsItsQueuedMessagesAndGetMessageEndsAtQuit) {
  HWND window = MakeWindow("main");
  PostMessageA(window, WM_USER + 5, 0, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  DispatchMessageA(&msg);
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  DispatchMessageA(&msg);  // WM_CLOSE: the default handling destroys the window
  EXPECT_FALSE(IsWindow(window));
  std::thread([thread = GetCurrentThreadId()] { PostThreadMessageA(thread, WM_USER + 7, 0, 0); }).join();
  PostQuitMessage(3);
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, UINT(WM_USER + 7));
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, WPARAM(3));
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_USER + 5, WM_CLOSE, WM_DESTROY}));
}

TEST_F(WindowsTest, ANewMachineHasAnEmptyDesktop) {
  HWND window = MakeWindow("main");
  ASSERT_TRUE(IsWindow(window));
  winsim::MachineBuilder("vista32").make_current();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(winsim::current_desktop()->windows().empty());
}

}  // namespace

namespace {

TEST(StringResourceTest, LoadStringGivesTheWizardTitleOfNewdev) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  HMODULE newdev = LoadLibraryA("C:\\WINDOWS\\system32\\newdev.dll");
  ASSERT_NE(newdev, nullptr);
  char text[8] = {};
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(newdev), 2040, text, sizeof(text)), 7);
  EXPECT_STREQ(text, "Found N");  // cut to the buffer
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(newdev), 2041, text, sizeof(text)), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  winsim::set_current_machine(nullptr);
}

}  // namespace
