#include "winsim/desktop.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include <dbt.h>

#include "guid_text.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

bool same_text(const std::string& a, const char* b) { return upper(a) == upper(b); }

// Window handles are unique in the process, also across machines.
HWND new_handle() {
  static std::atomic<ULONG_PTR> next{0x10010};
  return reinterpret_cast<HWND>(next.fetch_add(2));
}

// Registration handles are unique in the process, like window handles.
HDEVNOTIFY new_notification_handle() {
  static std::atomic<ULONG_PTR> next{0x7E0010};
  return reinterpret_cast<HDEVNOTIFY>(next.fetch_add(8));
}

// DEV_BROADCAST_DEVICEINTERFACE_A of an interface: the record and the symbolic link after it.
std::vector<unsigned char> interface_record(const GUID& interface_class, const std::string& symbolic_link) {
  const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + symbolic_link.size() + 1;
  std::vector<unsigned char> data(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)), 0);
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(data.data());
  record->dbcc_size = DWORD(size);
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  record->dbcc_classguid = interface_class;
  std::memcpy(record->dbcc_name, symbolic_link.c_str(), symbolic_link.size() + 1);
  return data;
}

bool in_range(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

}  // namespace

HWND Desktop::add_window(std::string class_name, std::string title, DWORD process_id, bool visible) {
  Window window;
  window.handle = new_handle();
  window.class_name = std::move(class_name);
  window.title = std::move(title);
  window.process_id = process_id;
  window.style = visible ? WS_VISIBLE : 0;
  std::lock_guard guard(mutex_);
  auto first_plain = std::find_if(windows_.begin(), windows_.end(), [](const Window& w) { return !w.topmost(); });
  windows_.insert(first_plain, window);
  return window.handle;
}

std::vector<Window> Desktop::windows() const {
  std::lock_guard guard(mutex_);
  return windows_;
}

std::optional<Window> Desktop::find(HWND window) const {
  std::lock_guard guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return std::nullopt;
  return *it;
}

HWND Desktop::find_window(const char* class_name, const char* title) const {
  std::lock_guard guard(mutex_);
  for (const Window& window : windows_) {
    if (class_name && !same_text(window.class_name, class_name)) continue;
    if (title && !same_text(window.title, title)) continue;
    return window.handle;
  }
  return nullptr;
}

void Desktop::set_wake(DWORD thread_id, std::function<void()> wake) {
  std::lock_guard guard(mutex_);
  queues_[thread_id].wake = std::move(wake);
}

DWORD Desktop::register_class(const WNDCLASSA& window_class) {
  if (!window_class.lpszClassName || !*window_class.lpszClassName || !window_class.lpfnWndProc)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(mutex_);
  auto [it, added] = classes_.emplace(upper(window_class.lpszClassName), window_class);
  if (!added) return ERROR_CLASS_ALREADY_EXISTS;
  it->second.lpszClassName = nullptr;  // the caller's text may go away
  return ERROR_SUCCESS;
}

DWORD Desktop::create_window(const Window& window, HWND* created) {
  std::lock_guard guard(mutex_);
  auto window_class = classes_.find(upper(window.class_name));
  if (window_class == classes_.end()) return ERROR_CANNOT_FIND_WND_CLASS;
  Window made = window;
  made.handle = new_handle();
  made.window_proc = window_class->second.lpfnWndProc;
  queues_[made.thread_id];
  auto position = made.topmost() ? windows_.begin()
                                  : std::find_if(windows_.begin(), windows_.end(),
                                                 [](const Window& w) { return !w.topmost(); });
  windows_.insert(position, made);
  *created = made.handle;
  return ERROR_SUCCESS;
}

DWORD Desktop::remove_window(HWND window, DWORD caller_thread) {
  std::lock_guard guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return ERROR_INVALID_WINDOW_HANDLE;
  if (it->thread_id != caller_thread) return ERROR_ACCESS_DENIED;
  windows_.erase(it);
  auto queue = queues_.find(caller_thread);
  if (queue != queues_.end()) {
    std::erase_if(queue->second.posted, [window](const MSG& msg) { return msg.hwnd == window; });
    // Messages sent without a waiting sender go with the window; a waiting sender gets 0.
    for (auto& sent : queue->second.sent)
      if (sent->msg.hwnd == window) sent->reply.set_value(0);
    std::erase_if(queue->second.sent, [window](const auto& sent) { return sent->msg.hwnd == window; });
  }
  return ERROR_SUCCESS;
}

DWORD Desktop::update(HWND window, const std::function<void(Window&)>& change) {
  std::lock_guard guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return ERROR_INVALID_WINDOW_HANDLE;
  change(*it);
  return ERROR_SUCCESS;
}

DWORD Desktop::place(HWND window, HWND insert_after) {
  std::lock_guard guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return ERROR_INVALID_WINDOW_HANDLE;
  Window moved = *it;
  windows_.erase(it);
  if (insert_after == HWND_TOPMOST) moved.ex_style |= WS_EX_TOPMOST;
  if (insert_after == HWND_NOTOPMOST || insert_after == HWND_BOTTOM) moved.ex_style &= ~DWORD(WS_EX_TOPMOST);

  auto band_start = moved.topmost() ? windows_.begin()
                                    : std::find_if(windows_.begin(), windows_.end(),
                                                   [](const Window& w) { return !w.topmost(); });
  auto band_end = moved.topmost() ? std::find_if(windows_.begin(), windows_.end(),
                                                 [](const Window& w) { return !w.topmost(); })
                                  : windows_.end();
  auto position = band_start;
  if (insert_after == HWND_BOTTOM) {
    position = band_end;
  } else if (insert_after != HWND_TOP && insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST) {
    auto after = locate(insert_after);
    if (after != windows_.end() && after->topmost() == moved.topmost()) position = after + 1;
  }
  windows_.insert(position, moved);
  return ERROR_SUCCESS;
}

void Desktop::enqueue(DWORD thread_id, const MSG& msg, std::unique_lock<std::mutex>& guard) {
  queues_[thread_id].posted.push_back(msg);
  wake_all(guard, {thread_id});
}

DWORD Desktop::post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::unique_lock guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return ERROR_INVALID_WINDOW_HANDLE;
  if (!it->window_proc) {
    guard.unlock();
    deliver_to_program(window, message, wparam, lparam);
    return ERROR_SUCCESS;
  }
  enqueue(it->thread_id, MSG{window, message, wparam, lparam, 0, {}}, guard);
  return ERROR_SUCCESS;
}

DWORD Desktop::post_to_thread(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  std::unique_lock guard(mutex_);
  if (!queues_.contains(thread_id)) return ERROR_INVALID_THREAD_ID;
  enqueue(thread_id, MSG{nullptr, message, wparam, lparam, 0, {}}, guard);
  return ERROR_SUCCESS;
}

// Tells the waiting threads and the threads' host loops; the guard is released.
void Desktop::wake_all(std::unique_lock<std::mutex>& guard, std::vector<DWORD> threads) {
  std::vector<std::function<void()>> wakes;
  for (DWORD thread : threads)
    if (const std::function<void()>& wake = queues_[thread].wake) wakes.push_back(wake);
  changed_.notify_all();
  guard.unlock();
  for (const auto& wake : wakes) wake();
}

void Desktop::post_quit(DWORD thread_id, int exit_code) {
  std::unique_lock guard(mutex_);
  queues_[thread_id].quit_code = exit_code;
  wake_all(guard, {thread_id});
}

DWORD Desktop::send_to_thread(DWORD thread_id, std::shared_ptr<SentMessage> sent) {
  std::unique_lock guard(mutex_);
  queues_[thread_id].sent.push_back(std::move(sent));
  wake_all(guard, {thread_id});
  return ERROR_SUCCESS;
}

std::shared_ptr<Desktop::SentMessage> Desktop::take_sent(DWORD thread_id) {
  std::lock_guard guard(mutex_);
  Queue& queue = queues_[thread_id];
  if (queue.sent.empty()) return nullptr;
  auto sent = queue.sent.front();
  queue.sent.pop_front();
  return sent;
}

bool Desktop::peek(DWORD thread_id, HWND filter, UINT first, UINT last, bool remove, MSG* found) {
  std::lock_guard guard(mutex_);
  Queue& queue = queues_[thread_id];
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    const bool window_matches = !filter || (filter == reinterpret_cast<HWND>(-1) ? !it->hwnd : it->hwnd == filter);
    if (!window_matches || !in_range(it->message, first, last)) continue;
    *found = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  if (queue.quit_code && !filter && in_range(WM_QUIT, first, last)) {
    *found = MSG{nullptr, WM_QUIT, WPARAM(*queue.quit_code), 0, 0, {}};
    if (remove) queue.quit_code.reset();
    return true;
  }
  return false;
}

void Desktop::wait_for_message(DWORD thread_id) {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] {
    const Queue& queue = queues_[thread_id];
    return !queue.posted.empty() || !queue.sent.empty() || queue.quit_code;
  });
}

bool Desktop::has_input(DWORD thread_id) const {
  std::lock_guard guard(mutex_);
  auto queue = queues_.find(thread_id);
  return queue != queues_.end() &&
         (!queue->second.posted.empty() || !queue->second.sent.empty() || queue->second.quit_code);
}

LRESULT Desktop::deliver_to_program(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard guard(mutex_);
  auto it = locate(window);
  if (it == windows_.end()) return 0;
  it->received.push_back({MSG{window, message, wparam, lparam, 0, {}}, nullptr});
  if (message == WM_CLOSE) windows_.erase(it);
  return 0;
}

HDEVNOTIFY Desktop::register_device_notification(HWND window, std::string interface_class, bool all_classes) {
  std::lock_guard guard(mutex_);
  if (locate(window) == windows_.end()) return nullptr;
  DeviceNotification notification;
  notification.handle = new_notification_handle();
  notification.window = window;
  notification.interface_class = upper(std::move(interface_class));
  notification.all_classes = all_classes;
  notifications_.push_back(notification);
  return notification.handle;
}

DWORD Desktop::unregister_device_notification(HDEVNOTIFY notification) {
  std::lock_guard guard(mutex_);
  const auto removed = std::erase_if(notifications_, [notification](const DeviceNotification& registered) {
    return registered.handle == notification;
  });
  return removed == 0 ? DWORD(ERROR_INVALID_HANDLE) : DWORD(ERROR_SUCCESS);
}

void Desktop::broadcast_device_change(UINT event, const std::string& interface_class,
                                      const std::string& symbolic_link) {
  std::unique_lock guard(mutex_);
  std::vector<DWORD> woken;
  auto send = [&](Window& window, std::vector<unsigned char> data) {
    if (!window.window_proc) {  // another program's window: it keeps the message
      std::shared_ptr<const std::vector<unsigned char>> record;
      if (!data.empty()) record = std::make_shared<const std::vector<unsigned char>>(std::move(data));
      const LPARAM lparam = record ? reinterpret_cast<LPARAM>(record->data()) : 0;
      window.received.push_back({MSG{window.handle, WM_DEVICECHANGE, WPARAM(event), lparam, 0, {}}, std::move(record)});
      return;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->data = std::move(data);
    const LPARAM record = sent->data.empty() ? 0 : reinterpret_cast<LPARAM>(sent->data.data());
    sent->msg = MSG{window.handle, WM_DEVICECHANGE, WPARAM(event), record, 0, {}};
    queues_[window.thread_id].sent.push_back(std::move(sent));
    woken.push_back(window.thread_id);
  };
  if (interface_class.empty()) {
    for (Window& window : windows_) send(window, {});
  } else if (const std::optional<GUID> guid = parse_guid(interface_class)) {
    const std::string wanted = upper(interface_class);
    for (const DeviceNotification& notification : notifications_) {
      if (!notification.all_classes && notification.interface_class != wanted) continue;
      auto window = locate(notification.window);
      if (window != windows_.end()) send(*window, interface_record(*guid, symbolic_link));
    }
  }
  std::sort(woken.begin(), woken.end());
  woken.erase(std::unique(woken.begin(), woken.end()), woken.end());
  wake_all(guard, woken);
}

std::vector<Window>::iterator Desktop::locate(HWND window) {
  return std::find_if(windows_.begin(), windows_.end(), [window](const Window& w) { return w.handle == window; });
}

std::vector<Window>::const_iterator Desktop::locate(HWND window) const {
  return std::find_if(windows_.begin(), windows_.end(), [window](const Window& w) { return w.handle == window; });
}

std::shared_ptr<Desktop> current_desktop() {
  std::shared_ptr<Machine> machine = current_machine_ptr();
  return std::shared_ptr<Desktop>(machine, &machine->desktop());
}

}  // namespace winsim
