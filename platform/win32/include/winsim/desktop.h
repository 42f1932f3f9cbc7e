// The desktop of the machine: top-level windows, the message queues of our threads and the windows'
// device-notification registrations.
//
// Windows of our process are made with RegisterClassA / CreateWindowExA and belong to the thread that
// created them: PostMessageA puts a message in that thread's queue, PeekMessageA / GetMessageA take it
// out and DispatchMessageA hands it to the window procedure. Windows of other programs (the system's
// new-hardware wizard, a TV application) are added by tests; such a window keeps the messages it
// receives and closes on WM_CLOSE, which is what a program's default handling does.
//
//     auto desktop = winsim::current_desktop();
//     HWND wizard = desktop->add_window("#32770", "Found New Hardware Wizard", 2400);
//     ... run the code ...
//     EXPECT_FALSE(desktop->find(wizard));                  // it was closed
//
// A host event loop (the Qt application) learns of new messages for its thread through set_wake, and
// then pumps the queue with PeekMessageA / DispatchMessageA on that thread.
//
// Device events reach the windows as Windows broadcasts them: DBT_DEVNODES_CHANGED to every top-level
// window, DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE of an interface class to the windows registered
// for it (RegisterDeviceNotificationA), with a DEV_BROADCAST_DEVICEINTERFACE_A record. They are sent
// without waiting for the answer: the window's thread handles them the next time it looks at its
// messages, and the record lives until then.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace winsim {

// A message that reached another program's window; a device event keeps the record lParam points to,
// shared by the copies.
struct ReceivedMessage : MSG {
  std::shared_ptr<const std::vector<unsigned char>> data;
};

struct Window {
  HWND handle = nullptr;
  std::string class_name;
  std::string title;
  DWORD process_id = 0;
  DWORD thread_id = 0;  // our windows: the thread whose queue gets their messages; 0 for other programs'
  DWORD style = 0;      // WS_VISIBLE, ...
  DWORD ex_style = 0;   // WS_EX_TOPMOST, ...
  WNDPROC window_proc = nullptr;
  LONG_PTR user_data = 0;
  std::vector<ReceivedMessage> received;  // messages that reached another program's window, in order

  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool topmost() const { return (ex_style & WS_EX_TOPMOST) != 0; }
};

class Desktop {
 public:
  // A top-level window of another program.
  HWND add_window(std::string class_name, std::string title, DWORD process_id, bool visible = true);
  // Every window in z-order: the topmost band first, the bottom window last.
  std::vector<Window> windows() const;
  std::optional<Window> find(HWND window) const;
  // The first window whose class and title equal these (ignoring case); a null one matches any.
  HWND find_window(const char* class_name, const char* title) const;

  // `wake` runs on the posting thread whenever a message arrives for thread `thread_id`; an empty
  // function removes it.
  void set_wake(DWORD thread_id, std::function<void()> wake);

  // What the user32 functions do; the results are Win32 error codes (ERROR_SUCCESS when done).
  DWORD register_class(const WNDCLASSA& window_class);
  DWORD create_window(const Window& window, HWND* created);  // class_name must be registered
  DWORD remove_window(HWND window, DWORD caller_thread);      // only its own thread removes a window
  DWORD update(HWND window, const std::function<void(Window&)>& change);
  // SetWindowPos's z-order part: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a window.
  DWORD place(HWND window, HWND insert_after);

  DWORD post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  DWORD post_to_thread(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
  void post_quit(DWORD thread_id, int exit_code);
  // A message sent to a window of another of our threads waits for that thread to handle it.
  struct SentMessage {
    MSG msg{};
    std::promise<LRESULT> reply;
    std::vector<unsigned char> data;  // what lParam points to, for a message that carries a record
  };
  DWORD send_to_thread(DWORD thread_id, std::shared_ptr<SentMessage> sent);
  std::shared_ptr<SentMessage> take_sent(DWORD thread_id);
  // The first queued message of the thread that matches the filter (see PeekMessageA).
  bool peek(DWORD thread_id, HWND filter, UINT first, UINT last, bool remove, MSG* found);
  // Blocks until the thread's queue holds a posted or sent message or a quit request.
  void wait_for_message(DWORD thread_id);
  bool has_input(DWORD thread_id) const;

  // Handles a message to another program's window as that program does: records it; WM_CLOSE closes
  // the window. Returns what the program answers.
  LRESULT deliver_to_program(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // RegisterDeviceNotificationA for a window: interface events of `interface_class` ("{...}"), or of
  // every class. Gives the registration's handle.
  HDEVNOTIFY register_device_notification(HWND window, std::string interface_class, bool all_classes);
  DWORD unregister_device_notification(HDEVNOTIFY notification);
  // WM_DEVICECHANGE for a device event: `interface_class` and `symbolic_link` name the interface of an
  // arrival or removal; both are empty for DBT_DEVNODES_CHANGED.
  void broadcast_device_change(UINT event, const std::string& interface_class, const std::string& symbolic_link);

 private:
  struct DeviceNotification {
    HDEVNOTIFY handle = nullptr;
    HWND window = nullptr;
    std::string interface_class;  // upper case
    bool all_classes = false;
  };
  struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::optional<int> quit_code;
    std::function<void()> wake;
  };

  std::vector<Window>::iterator locate(HWND window);
  std::vector<Window>::const_iterator locate(HWND window) const;
  void enqueue(DWORD thread_id, const MSG& msg, std::unique_lock<std::mutex>& guard);
  void wake_all(std::unique_lock<std::mutex>& guard, std::vector<DWORD> threads);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, WNDCLASSA> classes_;  // by upper-case name
  std::vector<Window> windows_;               // z-order, top first
  std::map<DWORD, Queue> queues_;
  std::vector<DeviceNotification> notifications_;
};

// The desktop of the current machine (a new machine starts with an empty one); it keeps the machine
// alive while it is held.
std::shared_ptr<Desktop> current_desktop();

}  // namespace winsim
