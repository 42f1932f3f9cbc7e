#include "winsim/user.h"

#include <algorithm>
#include <iostream>

#include "winsim/machine.h"

namespace winsim {

std::vector<int> message_box_buttons(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

int default_button(UINT flags) {
  const std::vector<int> buttons = message_box_buttons(flags);
  const size_t index = (flags & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int dismissed_button(UINT flags) {
  const std::vector<int> buttons = message_box_buttons(flags);
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  return default_button(flags);
}

ScriptedUser& ScriptedUser::answer(int button, std::string caption, std::string text_contains,
                                   std::function<void(Machine&)> action) {
  std::lock_guard guard(mutex_);
  answers_.push_back(Answer{std::move(caption), std::move(text_contains), button, std::move(action)});
  return *this;
}

int ScriptedUser::message_box(Machine& machine, const MessageBoxCall& call) {
  Answer chosen;
  {
    std::lock_guard guard(mutex_);
    auto match = std::find_if(answers_.begin(), answers_.end(), [&](const Answer& answer) {
      return (answer.caption.empty() || answer.caption == call.caption) &&
             (answer.text_contains.empty() || call.text.find(answer.text_contains) != std::string::npos);
    });
    const std::string box = "message box \"" + call.text + "\" captioned \"" + call.caption + "\"";
    if (match == answers_.end()) {
      failures_.push_back("no scripted answer for the " + box + "; dismissed");
      std::cerr << "winsim: " << failures_.back() << '\n';
      return dismissed_button(call.flags);
    }
    chosen = std::move(*match);
    answers_.erase(match);
    const std::vector<int> buttons = message_box_buttons(call.flags);
    if (std::find(buttons.begin(), buttons.end(), chosen.button) == buttons.end()) {
      failures_.push_back("scripted answer " + std::to_string(chosen.button) + " is not a button of the " + box);
      std::cerr << "winsim: " << failures_.back() << '\n';
      chosen.button = default_button(call.flags);
    }
  }
  if (chosen.action) chosen.action(machine);
  return chosen.button;
}

ScriptedUser& ScriptedUser::choose_file(std::string path, std::string title, std::string pattern_contains,
                                        std::function<void(Machine&)> action) {
  std::lock_guard guard(mutex_);
  file_answers_.push_back(FileAnswer{std::move(title), std::move(pattern_contains), std::move(path), std::move(action)});
  return *this;
}

ScriptedUser& ScriptedUser::cancel_file(std::string title, std::string pattern_contains) {
  std::lock_guard guard(mutex_);
  file_answers_.push_back(FileAnswer{std::move(title), std::move(pattern_contains), std::nullopt, {}});
  return *this;
}

FileDialogAnswer ScriptedUser::open_file(Machine& machine, const FileDialogCall& call) {
  FileAnswer chosen;
  {
    std::lock_guard guard(mutex_);
    const std::string& patterns = call.filter.empty() ? call.file_name : call.filter;
    auto match = std::find_if(file_answers_.begin(), file_answers_.end(), [&](const FileAnswer& answer) {
      return (answer.title.empty() || answer.title == call.title) &&
             (answer.pattern_contains.empty() || patterns.find(answer.pattern_contains) != std::string::npos);
    });
    if (match == file_answers_.end()) {
      failures_.push_back("no scripted answer for the file dialog \"" + call.title + "\" asking for \"" + patterns +
                          "\"");
      std::cerr << "winsim: " << failures_.back() << '\n';
      return FileDialogAnswer{FileDialogAnswer::Kind::refused, {}};
    }
    chosen = std::move(*match);
    file_answers_.erase(match);
  }
  if (chosen.action) chosen.action(machine);
  if (!chosen.path) return FileDialogAnswer{FileDialogAnswer::Kind::cancelled, {}};
  return FileDialogAnswer{FileDialogAnswer::Kind::chosen, *chosen.path};
}

bool ScriptedUser::answers_windows() const {
  std::lock_guard guard(mutex_);
  return screen_;
}

void ScriptedUser::without_screen() {
  std::lock_guard guard(mutex_);
  screen_ = false;
}

std::vector<std::string> ScriptedUser::failures() const {
  std::lock_guard guard(mutex_);
  return failures_;
}

size_t ScriptedUser::pending() const {
  std::lock_guard guard(mutex_);
  return answers_.size() + file_answers_.size();
}

}  // namespace winsim
