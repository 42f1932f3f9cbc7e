// The person in front of the machine. Message boxes go to the machine's user: a scripted responder in
// tests, a real dialog in the GUI program (which installs its own User).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace winsim {

class Machine;

struct MessageBoxCall {
  std::string text;
  std::string caption;
  UINT flags = 0;
  DWORD thread_id = 0;
};

struct MessageBoxRecord {
  MessageBoxCall call;
  int answer = 0;
};

// The buttons a box of these flags shows, in order, and the one Enter presses.
std::vector<int> message_box_buttons(UINT flags);
int default_button(UINT flags);

class User {
 public:
  virtual ~User() = default;
  // Shows the box and returns the button pressed. Called without the machine lock held.
  virtual int message_box(Machine& machine, const MessageBoxCall& call) = 0;
};

// Answers queued by a test. Each box takes the first queued answer that matches it (caption equal
// when given, text containing the given part when given). A box without a matching answer, or an
// answer that names a button the box lacks, is a failure: it is kept in failures(), reported on
// stderr, and the box returns its default button.
class ScriptedUser : public User {
 public:
  struct Answer {
    std::string caption;        // empty: any caption
    std::string text_contains;  // empty: any text
    int button = IDOK;
    std::function<void(Machine&)> action;  // run before the box returns
  };

  ScriptedUser& answer(int button, std::string caption = {}, std::string text_contains = {},
                       std::function<void(Machine&)> action = {});

  int message_box(Machine& machine, const MessageBoxCall& call) override;

  std::vector<std::string> failures() const;
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::string> failures_;
};

}  // namespace winsim
