// The Open dialog: answered by the machine's user, recorded, and its choice handed back the way
// GetOpenFileNameA hands it back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "winsim/builder.h"

namespace {

// Runs GetOpenFileNameA against answers scripted on a simulated machine, then checks the caller's
// buffers, the extended error and the recorded calls. A test makes a machine current, queues
// answers on its script, fills an OpenDialog, adjusts the OPENFILENAMEA where needed and calls
// Run(). The dialog member points into the file and title arrays of the same object, so an
// instance must not be copied or moved.
struct OpenDialog {
  explicit OpenDialog(const char* start, const char* filter = nullptr, const char* defaultExt = nullptr) {
    // The array is zeroed before the constructor body runs, so copying one byte less than its size
    // always leaves a terminator.
    std::strncpy(file, start, sizeof file - 1);
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = sizeof title;
    dialog.lpstrInitialDir = "C:\\Tools";
    dialog.lpstrDefExt = defaultExt;
  }

  BOOL Run() { return GetOpenFileNameA(&dialog); }

  char file[MAX_PATH] = {};
  char title[64] = {};
  OPENFILENAMEA dialog = {};
};

TEST(OpenFileDialog, TheChosenFileComesBackWithItsNameAndOffsets) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  machine->script().choose_file("C:\\Tools\\Drivers\\a.inf", "", "*.inf",
                                [](winsim::Machine& m) { m.files().write("C:\\Tools\\Drivers\\a.inf", "x"); });
  OpenDialog open("*.inf", nullptr, "inf");
  ASSERT_TRUE(open.Run());
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(open.file, "C:\\Tools\\Drivers\\a.inf");
  EXPECT_STREQ(open.title, "a.inf");
  // Both offsets count from 0: "C:\Tools\Drivers\" is 3 + 6 + 8 = 17 characters, and "a." moves
  // the extension to 19.
  EXPECT_EQ(open.dialog.nFileOffset, 17);
  EXPECT_EQ(open.dialog.nFileExtension, 19);
  EXPECT_TRUE(machine->files().exists("C:\\Tools\\Drivers\\a.inf")) << "the answer acted on the machine first";
  EXPECT_EQ(machine->current_directory, "C:\\Tools\\Drivers") << "the dialog moves the current folder";

  const auto dialogs = machine->file_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].call.file_name, "*.inf");
  EXPECT_EQ(dialogs[0].call.initial_dir, "C:\\Tools");
  EXPECT_EQ(dialogs[0].call.default_ext, "inf");
  EXPECT_EQ(dialogs[0].call.thread_id, GetCurrentThreadId());
  EXPECT_EQ(dialogs[0].answer.kind, winsim::FileDialogAnswer::Kind::chosen);
}

TEST(OpenFileDialog, AnswersAreMatchedByTitleAndFilter) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  // The answers are queued out of order on purpose. The first dialog has no *.exe filter and takes
  // the second answer by its title; the program dialog then takes setup.exe and, on its second
  // run, "relative".
  machine->script()
      .choose_file("C:\\Tools\\setup.exe", "", "*.exe")
      .choose_file("C:\\Tools\\b.inf", "Pick the INF")
      .choose_file("relative", "", "Programs");
  OpenDialog inf("*.inf");
  inf.dialog.lpstrTitle = "Pick the INF";
  ASSERT_TRUE(inf.Run());
  EXPECT_STREQ(inf.file, "C:\\Tools\\b.inf");

  // The filter is a list of strings ended by an empty one: the written \0 ends the last string and
  // the literal's own terminator ends the list.
  OpenDialog program("", "Programs\0*.exe\0All\0*.*\0", "exe");
  ASSERT_TRUE(program.Run());
  EXPECT_STREQ(program.file, "C:\\Tools\\setup.exe") << "the filter names *.exe";
  EXPECT_EQ(machine->file_dialogs().back().call.filter, "Programs|*.exe|All|*.*");

  ASSERT_TRUE(program.Run());
  EXPECT_STREQ(program.file, "C:\\Tools\\relative.exe") << "made full from the current folder, with the default extension";
  EXPECT_TRUE(machine->script().failures().empty());
}

TEST(OpenFileDialog, CancelRefusalAndSmallBuffersFail) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  machine->script().cancel_file().choose_file("C:\\A\\long-name.inf").choose_file("D:\\elsewhere.inf");

  OpenDialog cancelled("start.inf");
  EXPECT_FALSE(cancelled.Run());
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "Cancel is no error";
  EXPECT_STREQ(cancelled.file, "start.inf");

  OpenDialog small("x");
  small.dialog.nMaxFile = 8;
  EXPECT_FALSE(small.Run());
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  // When the buffer is too small, its first two bytes receive the size needed, terminator
  // included: 18 characters + 1 = 19 here.
  WORD needed = 0;
  std::memcpy(&needed, small.file, sizeof needed);
  EXPECT_EQ(needed, std::strlen("C:\\A\\long-name.inf") + 1);

  OpenDialog offDrive("x");
  EXPECT_FALSE(offDrive.Run());
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_DIALOGFAILURE)) << "not a file of the machine";

  // The three queued answers are used up by now, so this dialog finds none, which the script
  // counts as its one failure.
  OpenDialog unanswered("x");
  EXPECT_FALSE(unanswered.Run());
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_DIALOGFAILURE));
  EXPECT_EQ(machine->script().failures().size(), 1u);
  EXPECT_TRUE(machine->log().contains("refused"));

  OpenDialog wrongSize("x");
  wrongSize.dialog.lStructSize = 12;
  EXPECT_FALSE(wrongSize.Run());
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
}

}  // namespace
