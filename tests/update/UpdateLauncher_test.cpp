// The update procedure: its checks and questions, the bytes of Update.bat, and the whole road to
// a stand-in programmer that records the arguments it was started with.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "Files.h"
#include "HelperPrograms.h"
#include "Records.h"
#include "ScopedEnv.h"
#include "ScopedNullStdin.h"
#include "ScriptedDialogHost.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "app/VXFL_MAIN.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/module.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadBytes;

class UpdateLauncher : public ::testing::Test {
 protected:
  // The application object is made just when none exists yet, and application_ remembers only one
  // made here. When another owner made it, application_ stays null and the delete in
  // TearDownTestSuite does nothing.
  static void SetUpTestSuite() {
    if (Application == nullptr) {
      application_ = new TApplication();
    }
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
  }

  // The overrides come before InstallTool, because the window and its language file are set up
  // under them. Terminal windows are off by default here; the one test that wants them turns them
  // back on.
  void SetUp() override {
    os::SetAcpForTesting(1252);
    os::SetAnsiCharsetForTesting("UTF-8");
    os::SetTerminalWindowsEnabledForTesting(false);
    InstallTool(dir_.Path());
  }

  // Lays the tool out in `folder` (made when missing): its language file, the stand-in
  // programmer and the batch runner beside it; the main window is made afresh there, COM12 chosen.
  void InstallTool(const std::string& folder) {
    // The old window goes before the folder and executable path change under it. A test may call
    // this again, but with a folder not yet installed: copy_file and create_symlink both throw
    // when their target exists.
    form_.reset();
    tool_dir_ = folder;
    fs::create_directories(tool_dir_ / "Lang");
    os::SetExecutablePathForTesting(os::FromUtf8((tool_dir_ / "SorixUpdater").string()));
    // The file name carries the code page number pinned in SetUp. The doubled backslash in
    // MesUpdateConfirm2 puts a literal \n into the file; the tests expect it to be shown as a line
    // break, with %s replaced by the firmware path.
    testing_support::WriteBytes(
        tool_dir_ / "Lang/1252.ini",
        testing_support::Utf16Bytes(
            u"[VXFL_MAIN]\r\nOpenDialogTitle=Pick firmware\r\n"
            u"OpenDialogFilter=HEX|*.hex|All|*.*\r\n"
            u"[Message]\r\nMesLCPSPNotFound=No programmer\r\nTitError=Err\r\n"
            u"MesUpdateConfirm1=Go on?\r\nTitConfirm=Confirm\r\n"
            u"MesCreateBatchFailed=No batch\r\n"
            u"MesUpdateConfirm2=Write\\n%s\\n?\r\n"));
    fs::copy_file(testing_support::ArgvRecorderPath(), tool_dir_ / "lpcsp.exe");
    fs::create_symlink(BATCH_RUNNER, tool_dir_ / "sorix-batchrun");  // beside the tool

    // Built after the executable path and language file are in place, and captions are applied
    // only once LangIni is set. Item indexes count from 0, so index 11 is COM12 and gives -P12.
    form_ = std::make_unique<TVXFL_MAIN>(nullptr);
    form_->LangIni = std::make_unique<TMemIniFile>(LangFileName());
    form_->ApplyLangCaptions();
    form_->CB_COM->SetItemIndex(11);  // COM12
  }

  void TearDown() override {
    // The window is destroyed while the overrides still hold; after that each process-wide setting
    // is put back so that the next test starts from the defaults. The caller terminal is reset for
    // all tests, though just one changes it.
    form_.reset();
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetCallerTerminalForTesting(os::CallerTerminal::kDetect);
    os::SetExecutablePathForTesting(std::nullopt);
    os::SetAcpForTesting(std::nullopt);
    os::SetAnsiCharsetForTesting(std::nullopt);
  }

  // Waits for the started programmer's arguments, argv[0] first (none when it never ran); the
  // batch runs on its own after StartUpdate.
  std::vector<std::string> AwaitProgrammer() const {
    // Takes the first record in the file, so a test that starts the programmer more than once must
    // remove record.txt between runs or it would read the earlier arguments again.
    const auto records = testing_support::AwaitRecords(dir_ / "record.txt", 1);
    return records.empty() ? std::vector<std::string>{} : records.front().args;
  }

  // Lays a firmware file at name below the test's folder fw/ (its folders made) and gives its
  // full path: only a file that is there is programmed.
  std::string Firmware(const std::string& name = "main.hex") const {
    const std::string path = dir_ / ("fw/" + name);
    testing_support::WriteBytes(path, ":00000001FF\r\n");
    return path;
  }

  std::string Programmer() const { return tool_dir_ / "lpcsp.exe"; }
  std::string Batch() const { return ReadBytes(tool_dir_ / "Update.bat"); }

  inline static TApplication* application_ = nullptr;
  // Declaration order matters from here on: record_env_ is built from dir_, and scope_ holds a
  // reference to host_. Destruction runs in reverse, so scope_ ends before the host it refers to.
  testing_support::TempDir dir_{"update"};
  fs::path tool_dir_;  // where the tool lives: dir_ unless a test moves it
  // The batch file ends with PAUSE, which waits for a key on a terminal: the children get a
  // standard input that is none.
  testing_support::ScopedNullStdin null_stdin_;
  testing_support::ScopedEnv record_env_{"SORIX_RECORD_FILE", dir_ / "record.txt"};
  std::unique_ptr<TVXFL_MAIN> form_;
  ScriptedDialogHost host_;
  os::ScopedDialogHost scope_{host_};
};

TEST_F(UpdateLauncher, DroppedFileReachesTheProgrammerAsOneArgument) {
  const std::vector<std::string> names = {
      "main.hex",
      "my firmware/main file.hex",
      "a\"b.hex",
      "tricky\\\"quote\\.hex",
      "dir\\",
      "R&D %PATH% $(touch pwned) `id` ;|<>^ 'x'.hex",
      "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9.hex",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string path = Firmware(name);
    fs::remove(dir_ / "record.txt");
    host_.AnswerMessageBox(IDYES);
    host_.AnswerMessageBox(IDYES);
    form_->StartUpdate(os::FromUtf8(path));
    const auto args = AwaitProgrammer();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], Programmer());
    EXPECT_EQ(args[1], path);
    EXPECT_EQ(args[2], "-P12:230400");
    EXPECT_EQ(form_->L_FileName->Caption(), os::FromUtf8(fs::path(path).filename().string()));
  }
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(UpdateLauncher, QuestionsAndBatchBytes) {
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDNO);
  form_->L_FileName->SetCaption(u"previous.hex");
  const std::string firmware = Firmware();
  form_->StartUpdate(os::FromUtf8(firmware));

  EXPECT_EQ(Batch(),
            "@ECHO OFF\r\n\"" + Programmer() + "\" \"" + firmware + "\" -P12:230400\r\nPAUSE\r\n");
  const auto& boxes = host_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Go on?");
  EXPECT_EQ(boxes[0].caption, u"Confirm");
  EXPECT_EQ(boxes[0].type, 0x144u);
  EXPECT_EQ(boxes[1].text, u"Write\n" + os::FromUtf8(firmware) + u"\n?");
  EXPECT_EQ(boxes[1].type, 0x144u);
  EXPECT_EQ(boxes[0].owner, form_->Handle());
  // No to the second question: the batch file stays, nothing else changes.
  EXPECT_EQ(form_->L_FileName->Caption(), u"previous.hex");
  EXPECT_TRUE(host_.OpenFileRequests().empty());
}

TEST_F(UpdateLauncher, PortNumberComesFromTheSelection) {
  struct Case {
    int item;
    const char* port_argument;
  };
  const Case cases[] = {{0, "-P1:230400"}, {19, "-P20:230400"}, {-1, "-P:230400"}};
  const std::string firmware = Firmware();
  for (const auto& c : cases) {
    form_->CB_COM->SetItemIndex(c.item);
    host_.AnswerMessageBox(IDYES);
    host_.AnswerMessageBox(IDNO);
    form_->StartUpdate(os::FromUtf8(firmware));
    EXPECT_EQ(Batch(), "@ECHO OFF\r\n\"" + Programmer() + "\" \"" + firmware + "\" " +
                           c.port_argument + "\r\nPAUSE\r\n");
  }
}

TEST_F(UpdateLauncher, ProgrammerMissingOrAFolder) {
  for (bool as_folder : {false, true}) {
    fs::remove(tool_dir_ / "lpcsp.exe");
    if (as_folder) {
      fs::create_directory(tool_dir_ / "lpcsp.exe");
    }
    host_.AnswerMessageBox(IDOK);
    form_->StartUpdate(os::FromUtf8(Firmware()));
    EXPECT_FALSE(fs::exists(tool_dir_ / "Update.bat"));
  }
  const auto& boxes = host_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, u"No programmer");
    EXPECT_EQ(box.caption, u"Err");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
  }
}

TEST_F(UpdateLauncher, NoToTheFirstQuestionOrCancelledDialogWritesNothing) {
  host_.AnswerMessageBox(IDNO);
  // An empty path makes StartUpdate ask for the file, but only after Yes to the first question; No
  // ends it before the dialog opens.
  form_->StartUpdate(u"");
  EXPECT_TRUE(host_.OpenFileRequests().empty());

  host_.AnswerMessageBox(IDYES);
  host_.CancelOpenFile();
  form_->StartUpdate(u"");
  ASSERT_EQ(host_.OpenFileRequests().size(), 1u);
  const auto& request = host_.OpenFileRequests()[0];
  EXPECT_EQ(request.title, u"Pick firmware");
  EXPECT_EQ(request.filter, u"HEX|*.hex|All|*.*");
  EXPECT_EQ(request.default_ext, u"hex");

  // One first question from each call. Cancelling the dialog ends the update before the batch file
  // is written and before the second question.
  EXPECT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_FALSE(fs::exists(tool_dir_ / "Update.bat"));
}

TEST_F(UpdateLauncher, FileChosenInTheDialog) {
  const std::string firmware = Firmware("u/v2 final.hex");
  host_.AnswerMessageBox(IDYES);
  host_.AnswerOpenFile(os::FromUtf8(firmware));
  host_.AnswerMessageBox(IDYES);
  form_->StartUpdate(u"");
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"Write\n" + os::FromUtf8(firmware) + u"\n?");
  EXPECT_EQ(form_->L_FileName->Caption(), u"v2 final.hex");
  const auto args = AwaitProgrammer();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], firmware);
}

// Only a regular file that can be read is programmed: whatever else is dropped opens the dialog,
// in the dropped folder or in the folder that holds the dropped name, and the file chosen there
// is the one programmed.
TEST_F(UpdateLauncher, ADroppedNameThatIsNoReadableFileAsksForTheFileInTheDialog) {
  const std::string fw = dir_ / "fw";
  const std::string chosen = Firmware("chosen.hex");
  fs::create_directories(fw + "/sub folder");
  fs::create_symlink(fw + "/gone.hex", fw + "/dangling.hex");
  ASSERT_EQ(::mkfifo((fw + "/pipe.hex").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string dropped;
    std::string initial_dir;  // where the dialog opens
    std::string file_name;    // what it shows at first
  };
  const std::vector<Case> cases = {
      {"a folder", fw + "/sub folder", fw + "/sub folder", ""},
      {"a name that is not there", fw + "/missing.hex", fw + "/", fw + "/missing.hex"},
      {"a link that leads nowhere", fw + "/dangling.hex", fw + "/", fw + "/dangling.hex"},
      {"a named pipe", fw + "/pipe.hex", fw + "/", fw + "/pipe.hex"},
      {"a name in no folder", "/no/such/folder/main.hex", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_->OpenDialog->SetInitialDir(u"");
    form_->OpenDialog->SetFileName(u"");
    fs::remove(tool_dir_ / "Update.bat");
    const std::size_t dialogs = host_.OpenFileRequests().size();
    const std::size_t boxes = host_.MessageBoxes().size();
    host_.AnswerMessageBox(IDYES);
    host_.AnswerOpenFile(os::FromUtf8(chosen));
    host_.AnswerMessageBox(IDNO);
    form_->StartUpdate(os::FromUtf8(c.dropped));

    ASSERT_EQ(host_.OpenFileRequests().size(), dialogs + 1);
    const auto& request = host_.OpenFileRequests().back();
    EXPECT_EQ(request.title, u"Pick firmware");
    EXPECT_EQ(request.initial_dir, os::FromUtf8(c.initial_dir));
    EXPECT_EQ(request.file_name, os::FromUtf8(c.file_name));
    ASSERT_EQ(host_.MessageBoxes().size(), boxes + 2);
    EXPECT_EQ(host_.MessageBoxes().back().text, u"Write\n" + os::FromUtf8(chosen) + u"\n?");
    EXPECT_EQ(Batch(),
              "@ECHO OFF\r\n\"" + Programmer() + "\" \"" + chosen + "\" -P12:230400\r\nPAUSE\r\n");
  }
}

// A name chosen or typed in the dialog that is no readable file is asked about again; cancelling
// then ends the run with nothing written.
TEST_F(UpdateLauncher, ADialogAnswerThatIsNoReadableFileIsAskedAgain) {
  const std::string fw = dir_ / "fw";
  fs::create_directories(fw + "/folder");
  host_.AnswerMessageBox(IDYES);
  host_.AnswerOpenFile(os::FromUtf8(fw + "/folder"));
  host_.AnswerOpenFile(os::FromUtf8(fw + "/typed.hex"));
  host_.CancelOpenFile();
  form_->StartUpdate(u"");

  const auto& requests = host_.OpenFileRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].initial_dir, os::FromUtf8(fw + "/folder"));
  EXPECT_EQ(requests[1].file_name, u"");
  EXPECT_EQ(requests[2].file_name, os::FromUtf8(fw + "/typed.hex"));
  EXPECT_EQ(host_.MessageBoxes().size(), 1u);  // the first question alone
  EXPECT_FALSE(fs::exists(tool_dir_ / "Update.bat"));
}

// A file this process may not read is no firmware it can program. Root reads every file, so the
// update runs with the file access of a user whom the permission bits bind.
TEST_F(UpdateLauncher, AFileThatMayNotBeReadIsAskedAbout) {
  const std::string locked = Firmware("locked.hex");
  testing_support::RunWithUnprivilegedFileAccess({dir_.Path()}, [&] {
    ASSERT_TRUE(forms::IsReadableFile(os::FromUtf8(locked))) << "readable before it is locked";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    host_.AnswerMessageBox(IDYES);
    host_.CancelOpenFile();
    form_->StartUpdate(os::FromUtf8(locked));
    ASSERT_EQ(host_.OpenFileRequests().size(), 1u);
    EXPECT_EQ(host_.OpenFileRequests()[0].file_name, os::FromUtf8(locked));
    EXPECT_FALSE(fs::exists(tool_dir_ / "Update.bat"));
  });
}

TEST_F(UpdateLauncher, BatchThatCannotBeWrittenStopsTheUpdate) {
  // A path the charset cannot name is no file that can be looked at; the others are there.
  struct Case {
    const char* name;
    std::u16string path;
    const char* charset;
    bool read_only_batch;
  };
  const std::u16string fw = os::FromUtf8(dir_ / "fw/");
  const Case cases[] = {
      {"read-only Update.bat", fw + u"main.hex", "UTF-8", true},
      {"character outside the charset", fw + u"\u65E5\u672C.hex", "ISO-8859-1", false},
      {"line break in the path", fw + u"a\nCALL evil.hex", "UTF-8", false},
      {"carriage return in the path", fw + u"a\r.hex", "UTF-8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.charset) == "UTF-8") {
      Firmware(os::ToUtf8(c.path.substr(fw.size())));
    }
    fs::remove(tool_dir_ / "Update.bat");
    if (c.read_only_batch) {
      std::ofstream(tool_dir_ / "Update.bat") << "old";
      fs::permissions(tool_dir_ / "Update.bat", fs::perms::owner_read | fs::perms::group_read);
    }
    os::SetAnsiCharsetForTesting(c.charset);
    form_->L_FileName->SetCaption(u"before");
    const std::size_t boxes_before = host_.MessageBoxes().size();
    host_.AnswerMessageBox(IDYES);
    host_.AnswerMessageBox(IDOK);
    form_->StartUpdate(c.path);

    ASSERT_EQ(host_.MessageBoxes().size(), boxes_before + 2);
    const auto& box = host_.MessageBoxes().back();
    EXPECT_EQ(box.text, u"No batch");
    EXPECT_EQ(box.caption, u"Err");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(form_->L_FileName->Caption(), u"before");
    EXPECT_EQ(ReadBytes(tool_dir_ / "Update.bat"), c.read_only_batch ? "old" : "");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));  // nothing was started
}

// Every path the launcher builds is quoted: a tool in a folder whose path holds spaces still
// reaches its programmer with the firmware path and the port.
TEST_F(UpdateLauncher, ToolInAFolderWhosePathHoldsSpaces) {
  InstallTool(dir_ / "My Tools/Sorix Updater 140309");
  const std::string firmware = Firmware();
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDYES);
  form_->StartUpdate(os::FromUtf8(firmware));
  const auto args = AwaitProgrammer();
  ASSERT_EQ(args.size(), 3u) << "the programmer did not run as asked";
  EXPECT_EQ(args[0], Programmer());
  EXPECT_EQ(args[1], firmware);
  EXPECT_EQ(args[2], "-P12:230400");
}

// A desktop tool has no terminal of its own: with a display there, the batch file runs in a
// terminal window, so the first program started is the emulator, asked to run the batch file.
TEST_F(UpdateLauncher, TheBatchRunsInATerminalWindowOfItsOwn) {
  const std::string log = dir_ / "terminal.log";
  const testing_support::ScopedEnv terminal("TERMINAL", FAKE_TERMINAL);
  const testing_support::ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "run");
  const testing_support::ScopedEnv log_env("SORIX_FAKE_TERMINAL_LOG", log);
  const testing_support::ScopedEnv display("DISPLAY", ":99");
  const testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  os::SetTerminalWindowsEnabledForTesting(true);
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
  InstallTool(dir_ / "Sorix Updater");
  const std::string firmware = Firmware();

  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDYES);
  form_->StartUpdate(os::FromUtf8(firmware));
  const auto args = AwaitProgrammer();

  std::vector<std::vector<std::string>> started;
  std::istringstream lines(ReadBytes(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) {
      fields.push_back(field);
    }
    started.push_back(fields);
  }
  ASSERT_EQ(started.size(), 1u) << "no terminal window was asked for";
  const auto& emulator = started.front();
  ASSERT_GE(emulator.size(), 4u);
  EXPECT_EQ(emulator[0], FAKE_TERMINAL);
  EXPECT_EQ(emulator[1], "-e");
  EXPECT_EQ(emulator[2], (tool_dir_ / "sorix-batchrun").string());
  EXPECT_EQ(emulator.back(), (tool_dir_ / "Update.bat").string())
      << "the window runs the batch file, not the programmer";
  ASSERT_EQ(args.size(), 3u) << "the batch in the window did not reach the programmer";
  EXPECT_EQ(args[0], Programmer());
  EXPECT_EQ(args[1], firmware);
  EXPECT_EQ(args[2], "-P12:230400");
}

// The processes whose parent is `parent`, by reading /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = ReadBytes(entry.path() / "stat");
    const auto close = stat.rfind(')');  // the command name may hold anything
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) {
      children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return children;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
  const std::string bytes = ReadBytes("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::istringstream in(bytes);
  for (std::string arg; std::getline(in, arg, '\0');) {
    args.push_back(arg);
  }
  return args;
}

// From the menu, with no terminal emulator anywhere: the batch runs in the tool's own console
// window, on a terminal of its own, and the programmer's output goes there (not to the tool's
// standard output). The window, not the batch, is the tool's child; closing it ends the batch.
TEST_F(UpdateLauncher, WithoutATerminalEmulatorTheBatchRunsInTheToolsOwnConsoleWindow) {
  const testing_support::TempDir bare("-bin");
  const testing_support::ScopedEnv path("PATH", bare.Path());  // no terminal emulator
  const testing_support::ScopedEnv terminal("TERMINAL", std::nullopt);
  const testing_support::ScopedEnv display("DISPLAY", ":99");  // the window itself is offscreen
  const testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const testing_support::ScopedEnv output("SORIX_RECORDER_STDOUT", "Programmed.\n");
  os::SetTerminalWindowsEnabledForTesting(true);
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
  InstallTool(dir_ / "Sorix Updater");
  fs::create_symlink(CONSOLE_WINDOW, tool_dir_ / "sorix-console");
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the batch comes here when its window goes

  const std::string firmware = Firmware();
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDYES);
  form_->StartUpdate(os::FromUtf8(firmware));
  const auto records = testing_support::AwaitRecords(dir_ / "record.txt", 1);
  ASSERT_EQ(records.size(), 1u) << "the programmer never ran";
  EXPECT_EQ(records[0].args, (std::vector<std::string>{Programmer(), firmware, "-P12:230400"}));
  for (const auto& target : records[0].fd_targets) {
    EXPECT_TRUE(target.starts_with("/dev/pts/")) << target << ": not on the window's terminal";
  }

  const auto children = ChildrenOf(::getpid());
  ASSERT_EQ(children.size(), 1u) << "one window, and nothing else, is the tool's child";
  const pid_t window = children.front();
  const auto window_command = CommandLineOf(window);
  ASSERT_GE(window_command.size(), 5u);
  EXPECT_EQ(fs::canonical("/proc/" + std::to_string(window) + "/exe"),
            fs::canonical(CONSOLE_WINDOW));
  EXPECT_EQ(window_command[1], "-T");
  EXPECT_EQ(window_command[2], (tool_dir_ / "Update.bat").string()) << "titled as a console is";
  EXPECT_EQ(window_command[3], "-e");
  EXPECT_EQ(window_command.back(), (tool_dir_ / "Update.bat").string());
  const auto batch = ChildrenOf(window);
  ASSERT_EQ(batch.size(), 1u) << "the batch runs in the window";

  ::kill(window, SIGTERM);  // the window goes while the batch waits at its PAUSE
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    const auto now = ChildrenOf(::getpid());
    return std::find(now.begin(), now.end(), batch.front()) != now.end();
  })) << "the batch was not handed over when its window went";
  int status = 0;
  ASSERT_EQ(::waitpid(batch.front(), &status, 0), batch.front());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
      << "the batch did not hear its terminal hang up: " << status;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
