// Window classes and top-level windows on the machine's desktop (winsim/desktop.h).
#include <algorithm>
#include <atomic>

#include "../api.h"
#include "winsim/desktop.h"

using namespace winsim;

extern "C" ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (!lpWndClass) return api::fail(ERROR_INVALID_PARAMETER, ATOM(0));
  static std::atomic<ATOM> next_atom{0xC000};
  const DWORD error = current_desktop()->register_class(*lpWndClass);
  if (error != ERROR_SUCCESS) return api::fail(error, ATOM(0));
  return next_atom.fetch_add(1);
}

// Top-level windows only: a parent, a menu and the creation data are not used.
extern "C" HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int,
                                       int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  if (!lpClassName) return api::fail(ERROR_INVALID_PARAMETER, HWND(nullptr));
  Window window;
  window.class_name = lpClassName;
  window.title = lpWindowName ? lpWindowName : "";
  window.process_id = api::machine().process_id();
  window.thread_id = this_thread().thread_id;
  window.style = dwStyle;
  window.ex_style = dwExStyle;
  HWND created = nullptr;
  const DWORD error = current_desktop()->create_window(window, &created);
  if (error != ERROR_SUCCESS) return api::fail(error, HWND(nullptr));
  return created;
}

// The window procedure gets WM_DESTROY, then the window and its queued messages are gone.
extern "C" BOOL WINAPI DestroyWindow(HWND hWnd) {
  auto desktop = current_desktop();
  std::optional<Window> window = desktop->find(hWnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (window->thread_id != this_thread().thread_id) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (window->window_proc) window->window_proc(hWnd, WM_DESTROY, 0, 0);
  const DWORD error = desktop->remove_window(hWnd, this_thread().thread_id);
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI IsWindow(HWND hWnd) { return current_desktop()->find(hWnd) ? TRUE : FALSE; }

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd) {
  std::optional<Window> window = current_desktop()->find(hWnd);
  return window && window->visible() ? TRUE : FALSE;
}

// Returns whether the window was visible before.
extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  bool was_visible = false;
  const DWORD error = current_desktop()->update(hWnd, [&](Window& window) {
    was_visible = window.visible();
    if (nCmdShow == SW_HIDE)
      window.style &= ~DWORD(WS_VISIBLE);
    else
      window.style |= WS_VISIBLE;
  });
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return was_visible ? TRUE : FALSE;
}

extern "C" HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return current_desktop()->find_window(lpClassName, lpWindowName);
}

extern "C" int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  std::optional<Window> window = current_desktop()->find(hWnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (!lpString || nMaxCount <= 0) return 0;
  const size_t length = std::min(window->title.size(), size_t(nMaxCount - 1));
  window->title.copy(lpString, length);
  lpString[length] = '\0';
  return int(length);
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::optional<Window> window = current_desktop()->find(hWnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, DWORD(0));
  if (lpdwProcessId) *lpdwProcessId = window->process_id;
  return window->thread_id;
}

// Position and size are not modelled; the z-order, the topmost band and showing or hiding are.
extern "C" BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int, int, int, int, UINT uFlags) {
  auto desktop = current_desktop();
  DWORD error = ERROR_SUCCESS;
  if (!(uFlags & SWP_NOZORDER)) error = desktop->place(hWnd, hWndInsertAfter);
  if (error == ERROR_SUCCESS && (uFlags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
    error = desktop->update(hWnd, [uFlags](Window& window) {
      if (uFlags & SWP_SHOWWINDOW) window.style |= WS_VISIBLE;
      if (uFlags & SWP_HIDEWINDOW) window.style &= ~DWORD(WS_VISIBLE);
    });
  }
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return TRUE;
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  std::optional<Window> window = current_desktop()->find(hWnd);
  if (!window) return api::fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
  switch (nIndex) {
    case GWL_STYLE: return LONG_PTR(window->style);
    case GWL_EXSTYLE: return LONG_PTR(window->ex_style);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->window_proc);
    case GWLP_USERDATA: return window->user_data;
    default: return api::fail(ERROR_INVALID_INDEX, LONG_PTR(0));
  }
}

extern "C" LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  if (nIndex != GWL_STYLE && nIndex != GWL_EXSTYLE) return api::fail(ERROR_INVALID_INDEX, LONG(0));
  return LONG(GetWindowLongPtrA(hWnd, nIndex));
}

// The user data and the window procedure of our own windows can be changed; gives the old value.
extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  if (nIndex != GWLP_USERDATA && nIndex != GWLP_WNDPROC) return api::fail(ERROR_INVALID_INDEX, LONG_PTR(0));
  std::optional<Window> target = current_desktop()->find(hWnd);
  if (!target) return api::fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
  if (!target->window_proc) return api::fail(ERROR_ACCESS_DENIED, LONG_PTR(0));  // another program's window
  LONG_PTR old = 0;
  const DWORD error = current_desktop()->update(hWnd, [&](Window& window) {
    if (nIndex == GWLP_USERDATA) {
      old = window.user_data;
      window.user_data = dwNewLong;
    } else {
      old = reinterpret_cast<LONG_PTR>(window.window_proc);
      window.window_proc = reinterpret_cast<WNDPROC>(dwNewLong);
    }
  });
  if (error != ERROR_SUCCESS) return api::fail(error, LONG_PTR(0));
  return old;
}

// WM_CLOSE destroys the window; every other message is answered with 0.
extern "C" LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  if (Msg == WM_CLOSE) DestroyWindow(hWnd);
  return 0;
}
