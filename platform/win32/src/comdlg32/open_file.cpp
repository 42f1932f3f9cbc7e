#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

// "Text\0*.inf\0All\0*.*\0\0" -> "Text|*.inf|All|*.*".
std::string JoinFilter(LPCSTR filter) {
  std::string joined;
  for (const char* part = filter; part != nullptr && *part != '\0'; part += std::strlen(part) + 1) {
    if (!joined.empty()) joined += '|';
    joined += part;
  }
  return joined;
}

BOOL Fail(DWORD error) {
  this_thread().common_dialog_error = error;
  return FALSE;
}

}  // namespace

// The dialog goes to the machine's user, without the machine lock, and is recorded with its answer.
extern "C" BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn) {
  this_thread().common_dialog_error = 0;
  if (lpofn == nullptr || lpofn->lStructSize < sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if (lpofn->lpstrFile == nullptr || lpofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);

  Machine& machine = api::machine();
  FileDialogCall call;
  call.title = lpofn->lpstrTitle ? lpofn->lpstrTitle : "";
  call.filter = JoinFilter(lpofn->lpstrFilter);
  call.initial_dir = lpofn->lpstrInitialDir ? lpofn->lpstrInitialDir : "";
  call.file_name = std::string(lpofn->lpstrFile, strnlen(lpofn->lpstrFile, lpofn->nMaxFile));
  call.default_ext = lpofn->lpstrDefExt ? lpofn->lpstrDefExt : "";
  call.thread_id = this_thread().thread_id;

  std::shared_ptr<User> user = machine.user();
  FileDialogAnswer answer = user ? user->open_file(machine, call) : FileDialogAnswer{};
  std::optional<std::string> full;
  if (answer.kind == FileDialogAnswer::Kind::chosen) {
    auto guard = machine.lock();
    full = full_windows_path(answer.path, machine.current_directory);
    if (!full) answer = FileDialogAnswer{};  // not a file of the machine
  }
  machine.record_file_dialog(FileDialogRecord{call, answer});
  if (answer.kind == FileDialogAnswer::Kind::cancelled) return FALSE;
  if (answer.kind == FileDialogAnswer::Kind::refused) {
    machine.log().write("GetOpenFileNameA: nobody at the machine answers the file dialog \"" + call.title +
                        "\"; refused");
    return Fail(CDERR_DIALOGFAILURE);
  }

  std::string path = *full;
  const std::string name = file_name_of(path);
  if (name.find('.') == std::string::npos && !call.default_ext.empty()) path += "." + call.default_ext;
  if (path.size() + 1 > lpofn->nMaxFile) {
    // The first two bytes say how large the buffer must be.
    if (lpofn->nMaxFile >= sizeof(WORD)) {
      const WORD needed = static_cast<WORD>(path.size() + 1);
      std::memcpy(lpofn->lpstrFile, &needed, sizeof needed);
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(lpofn->lpstrFile, path.c_str(), path.size() + 1);
  const size_t offset = path.rfind('\\') + 1;
  const size_t dot = path.rfind('.');
  lpofn->nFileOffset = static_cast<WORD>(offset);
  lpofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > offset ? dot + 1 : path.size());
  if (lpofn->lpstrFileTitle != nullptr && lpofn->nMaxFileTitle > 0) {
    const std::string title = path.substr(offset).substr(0, lpofn->nMaxFileTitle - 1);
    std::memcpy(lpofn->lpstrFileTitle, title.c_str(), title.size() + 1);
  }
  if ((lpofn->Flags & OFN_NOCHANGEDIR) == 0) {
    auto guard = machine.lock();
    machine.current_directory = parent_path(path);
  }
  return TRUE;
}

extern "C" DWORD WINAPI CommDlgExtendedError(void) { return this_thread().common_dialog_error; }
