// The person in front of the machine. Message boxes and file dialogs go to the machine's user: a
// scripted responder in tests and in runs without a screen, a real dialog in the GUI program (which
// installs its own User).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

// An Open dialog asking for one file. Paths are machine paths ("C:\\Tools\\a.inf").
struct FileDialogCall {
  std::string title;        // empty: the dialog's own title
  std::string filter;       // description|pattern pairs joined by '|'; empty when the dialog has none
  std::string initial_dir;  // empty: the current folder
  std::string file_name;    // what the name box starts with, such as "*.inf"
  std::string default_ext;
  DWORD thread_id = 0;
};

struct FileDialogAnswer {
  enum class Kind {
    chosen,
    cancelled,
    refused,  // nobody could answer: no screen and no scripted answer
  };
  Kind kind = Kind::refused;
  std::string path;  // the chosen file, when chosen
};

struct FileDialogRecord {
  FileDialogCall call;
  FileDialogAnswer answer;
};

// The buttons a box of these flags shows, in order, and the one Enter presses.
std::vector<int> message_box_buttons(UINT flags);
int default_button(UINT flags);
// What a box gives when it is closed without a button (Esc, its close button, or nobody there to
// answer it): Cancel when it has one, OK when OK is its only button; a box that cannot be closed
// that way gives its default button.
int dismissed_button(UINT flags);

class User {
 public:
  virtual ~User() = default;
  // Shows the box and returns the button pressed. Called without the machine lock held.
  virtual int message_box(Machine& machine, const MessageBoxCall& call) = 0;
  // Shows the Open dialog and returns the choice. Called without the machine lock held.
  virtual FileDialogAnswer open_file(Machine& machine, const FileDialogCall& call) = 0;
  // Someone answers the program's own modal windows (its forms); without, each is dismissed as Esc
  // dismisses it.
  virtual bool answers_windows() const { return true; }
};

// Answers queued by a test. Each box takes the first queued answer that matches it (caption equal
// when given, text containing the given part when given). A box without a matching answer, or an
// answer that names a button the box lacks, is a failure: it is kept in failures() and reported on
// stderr. A box without a matching answer is dismissed (dismissed_button), one with a wrong answer
// returns its default button.
// File dialogs take queued file answers the same way (title equal when given; the pattern part found
// in the filter, or in the initial file name when the dialog has no filter). A dialog without a
// matching answer is refused and kept in failures().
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

  struct FileAnswer {
    std::string title;             // empty: any title
    std::string pattern_contains;  // empty: any filter
    std::optional<std::string> path;       // nullopt: Cancel
    std::function<void(Machine&)> action;  // run before the dialog returns
  };

  // The next matching file dialog picks `path` (a machine path).
  ScriptedUser& choose_file(std::string path, std::string title = {}, std::string pattern_contains = {},
                            std::function<void(Machine&)> action = {});
  ScriptedUser& cancel_file(std::string title = {}, std::string pattern_contains = {});

  int message_box(Machine& machine, const MessageBoxCall& call) override;
  FileDialogAnswer open_file(Machine& machine, const FileDialogCall& call) override;
  bool answers_windows() const override;
  // A program run without a screen: nobody answers its forms either (tests answer them).
  void without_screen();

  std::vector<std::string> failures() const;
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::deque<FileAnswer> file_answers_;
  std::vector<std::string> failures_;
  bool screen_ = true;
};

}  // namespace winsim
