// The executable's own path, which the tool's files beside it hang on: also right while the file
// it was started from has been replaced or removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChildProgram.h"
#include "CompiledLocale.h"
#include "Pipes.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/waitable.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/text/ustring.h"

namespace {

using testing_support::HandleForFd;
using testing_support::MakePipe;
using testing_support::Pipe;
using testing_support::TempDir;

namespace fs = std::filesystem;

// A copy of the probe, running, that answers each question with its executable path.
class RunningProbe {
 public:
  explicit RunningProbe(const std::string& path) {
    questions_ = MakePipe();
    answers_ = MakePipe();
    STARTUPINFOW startup{};
    startup.cb = 68;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = HandleForFd(questions_.read.Release());
    startup.hStdOutput = HandleForFd(answers_.write.Release());
    std::u16string line = *os::QuoteProgramName(os::FromUtf8(path));
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info_) != FALSE;
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
  }
  ~RunningProbe() {
    questions_.write.Reset();  // the end of its input ends it
    if (started_) {
      WaitForSingleObject(info_.hProcess, INFINITE);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
    }
  }
  RunningProbe(const RunningProbe&) = delete;
  RunningProbe& operator=(const RunningProbe&) = delete;

  bool Started() const { return started_; }
  std::string Ask() {
    if (::write(questions_.write.Get(), "\n", 1) != 1) {
      return "(no answer)";
    }
    std::string answer;
    char c = 0;
    while (::read(answers_.read.Get(), &c, 1) == 1 && c != '\n') {
      answer += c;
    }
    return answer;
  }

 private:
  Pipe questions_;
  Pipe answers_;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

TEST(ExecutablePath, StaysRightWhileTheFileIsReplacedOrRemoved) {
  TempDir dir;
  // The second name ends the way the kernel marks a removed file, and is a real name all the same.
  for (const std::string& name :
       {std::string("SorixUpdater"), std::string("SorixUpdater (deleted)")}) {
    const std::string path = dir / name;
    fs::copy_file(EXE_PATH_PROBE, path);
    RunningProbe probe(path);
    ASSERT_TRUE(probe.Started()) << path;
    EXPECT_EQ(probe.Ask(), path);

    fs::copy_file(EXE_PATH_PROBE, path + ".new");  // an update puts a new file in its place
    fs::rename(path + ".new", path);
    EXPECT_EQ(probe.Ask(), path) << "replaced";

    fs::remove(path);
    EXPECT_EQ(probe.Ask(), path) << "removed";
  }
}

// Under a locale whose charset is not UTF-8, the tool started from a folder named in it knows its
// path as that folder's text, so that its files beside it are found.
TEST(ExecutablePath, AFolderNamedInTheLocalesCharsetReadsAsItsText) {
  const testing_support::CompiledLocale japanese("ja_JP", "EUC-JP");
  if (!japanese.Ok()) {
    GTEST_SKIP() << "no ja_JP.EUC-JP locale can be made here (localedef and `locales` needed)";
  }
  TempDir dir;
  const std::string folder = dir / "\xC6\xFC\xCB\xDC";  // the folder's name in EUC-JP
  fs::create_directory(folder);
  fs::copy_file(EXE_PATH_PROBE, folder + "/SorixUpdater");
  testing_support::Child probe({folder + "/SorixUpdater", "--once"},
                               {{"LOCPATH", japanese.Folder()}, {"LC_ALL", japanese.Name()}});
  const testing_support::ProgramResult result = probe.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, dir.Path() + "/\xE6\x97\xA5\xE6\x9C\xAC/SorixUpdater\n");  // UTF-8
}

}  // namespace
