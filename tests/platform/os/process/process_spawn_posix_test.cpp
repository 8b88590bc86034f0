// A child started on a terminal as a program in a terminal window runs: leading a session of its
// own, with the terminal as its controlling terminal on 0, 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HelperPrograms.h"
#include "Records.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/process_spawn.h"

namespace {

using testing_support::ScopedEnv;

TEST(SpawnOnATerminal, TheChildLeadsASessionWhoseControllingTerminalItIsGiven) {
  os::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.Valid());
  ASSERT_EQ(::grantpt(master.Get()), 0);
  ASSERT_EQ(::unlockpt(master.Get()), 0);
  char name[64] = {};
  ASSERT_EQ(::ptsname_r(master.Get(), name, sizeof name), 0);

  testing_support::TempDir dir;
  const std::string record_file = dir / "record.txt";
  ScopedEnv record("SORIX_RECORD_FILE", record_file);
  ScopedEnv wait("SORIX_RECORDER_WAIT_STDIN", "1");
  os::SpawnRequest request;
  request.program = testing_support::ArgvRecorderPath();
  request.argv = {request.program};
  request.new_process_group = true;  // not used with a terminal: the session is a group too
  request.controlling_terminal = name;
  os::SpawnedChild child;
  ASSERT_EQ(os::SpawnProcess(request, &child), static_cast<DWORD>(ERROR_SUCCESS));

  const auto records = testing_support::AwaitRecords(record_file, 1);
  ASSERT_EQ(records.size(), 1u);
  for (const auto& target : records[0].fd_targets) {
    EXPECT_EQ(target, name);
  }
  EXPECT_EQ(::getsid(child.pid), child.pid) << "the child leads a session of its own";
  EXPECT_EQ(::tcgetsid(master.Get()), child.pid) << "the terminal is that session's";
  EXPECT_EQ(::tcgetpgrp(master.Get()), child.pid) << "the child is in the foreground";

  master.Reset();  // the window goes: the terminal hangs up
  siginfo_t info{};
  ASSERT_EQ(::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.Get()), &info,
                     WEXITED),
            0);
  EXPECT_EQ(info.si_code, CLD_KILLED);
  EXPECT_EQ(info.si_status, SIGHUP) << "the session leader hears of the hang-up";
}

TEST(SpawnOnATerminal, ATerminalThatIsNotThereFailsTheStart) {
  os::SpawnRequest request;
  request.program = testing_support::ArgvRecorderPath();
  request.argv = {request.program};
  request.controlling_terminal = "/dev/pts/no-such-terminal";
  os::SpawnedChild child;
  EXPECT_EQ(os::SpawnProcess(request, &child), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(child.pidfd.Valid());
}

}  // namespace
