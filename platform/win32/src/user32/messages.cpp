// Posting, sending and handling window messages through the queues of our threads.
#include "../api.h"
#include "winsim/desktop.h"

using namespace winsim;

namespace {

// Messages sent from other threads to this thread's windows are handled before anything posted.
void handle_sent_messages(Desktop& desktop) {
  while (auto sent = desktop.take_sent(this_thread().thread_id)) {
    std::optional<Window> window = desktop.find(sent->msg.hwnd);
    LRESULT result = 0;
    if (window && window->window_proc)
      result = window->window_proc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
    sent->reply.set_value(result);
  }
}

}  // namespace

extern "C" BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
  const DWORD error = current_desktop()->post(hWnd, Msg, wParam, lParam);
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return TRUE;
}

// The thread must have a message queue: it has made a window or looked at its messages.
extern "C" BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const DWORD error = current_desktop()->post_to_thread(idThread, Msg, wParam, lParam);
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return TRUE;
}

// A window of this thread gets the message at once; one of another of our threads when that thread
// next looks at its messages, while this one waits for the answer.
extern "C" LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto desktop = current_desktop();
  std::optional<Window> window = desktop->find(hWnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT(0));
  if (!window->window_proc) return desktop->deliver_to_program(hWnd, Msg, wParam, lParam);
  if (window->thread_id == this_thread().thread_id) return window->window_proc(hWnd, Msg, wParam, lParam);
  auto sent = std::make_shared<Desktop::SentMessage>();
  sent->msg = MSG{hWnd, Msg, wParam, lParam, 0, {}};
  std::future<LRESULT> reply = sent->reply.get_future();
  desktop->send_to_thread(window->thread_id, std::move(sent));
  OutsideClockWait waiting;
  return reply.get();
}

// hWnd null: any message of the thread; (HWND)-1: only messages posted to the thread itself.
extern "C" BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg) {
  if (!lpMsg) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  auto desktop = current_desktop();
  handle_sent_messages(*desktop);
  return desktop->peek(this_thread().thread_id, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                       lpMsg)
             ? TRUE
             : FALSE;
}

// Waits for a message; FALSE for WM_QUIT.
extern "C" BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return api::fail(ERROR_INVALID_PARAMETER, BOOL(-1));
  auto desktop = current_desktop();
  const DWORD thread = this_thread().thread_id;
  while (true) {
    handle_sent_messages(*desktop);
    if (desktop->peek(thread, hWnd, wMsgFilterMin, wMsgFilterMax, true, lpMsg))
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    OutsideClockWait waiting;
    desktop->wait_for_message(thread);
  }
}

// There is no keyboard input to translate.
extern "C" BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg || !lpMsg->hwnd) return 0;
  std::optional<Window> window = current_desktop()->find(lpMsg->hwnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT(0));
  if (!window->window_proc || window->thread_id != this_thread().thread_id)
    return api::fail(ERROR_ACCESS_DENIED, LRESULT(0));
  return window->window_proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
  current_desktop()->post_quit(this_thread().thread_id, nExitCode);
}
