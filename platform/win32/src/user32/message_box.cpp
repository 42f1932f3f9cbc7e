#include "../api.h"

using namespace winsim;

// The box goes to the machine's user, without the machine lock, and is recorded with its answer.
// Without a user nobody closes it but the system: it is dismissed.
extern "C" int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  Machine& machine = api::machine();
  MessageBoxCall call{lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType, this_thread().thread_id};
  std::shared_ptr<User> user = machine.user();
  const int answer = user ? user->message_box(machine, call) : dismissed_button(uType);
  machine.record_message_box(MessageBoxRecord{call, answer});
  return answer;
}
