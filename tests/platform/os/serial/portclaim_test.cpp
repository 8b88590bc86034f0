// Other programs' ports are left alone: a pseudo-terminal stands in for the device, another
// process holds it, UUCP lock files name live and dead processes, and a console list of the
// test's own names it. The port is refused before its line settings change; a port this process
// opens carries its own lock file until it closes.
#include "platform/os/serial/portclaim.h"
#include "ErrorText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ChildProgram.h"
#include "Files.h"
#include "Planted.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comname.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

std::string LockContent(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// COM7 leads to the pseudo-terminal; the lock folders, the console list and (where a test says
// so) /proc are the test's own.
class PortClaim : public ::testing::Test {
 protected:
  PortClaim() {
    os::SetExecutablePathForTesting(os::FromUtf8(dir_ / "SorixUpdater"));
    fs::create_directories(dir_ / "dosdevices");
    fs::create_symlink(pty_.Terminal(), dir_ / "dosdevices/com7");
    fs::create_directories(dir_ / "run-lock");
    fs::create_directories(dir_ / "var-lock");
    WriteBytes(dir_ / "console-active", "tty0 ttyS0\n");
    roots_.lock_folders = {dir_ / "run-lock", dir_ / "var-lock"};
    roots_.console_list = dir_ / "console-active";
    os::SetPortClaimRootsForTesting(roots_);
  }
  ~PortClaim() override {
    os::SetPortClaimRootsForTesting(std::nullopt);
    os::SetExecutablePathForTesting(std::nullopt);
  }

  void UseRoots() const { os::SetPortClaimRootsForTesting(roots_); }

  static HANDLE Open() {
    return CreateFileW(u"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // "pts/3" for /dev/pts/3, as lock files and the console list name the device.
  std::string DeviceName() const { return pty_.Terminal().substr(5); }
  std::string LockName() const { return "LCK..pts_" + pty_.Terminal().substr(9); }
  std::string RunLock() const { return dir_ / ("run-lock/" + LockName()); }

  // Refused with access denied, and the line as the holder set it.
  void ExpectRefusedLineUntouched() const {
    const termios2 before = pty_.Settings();
    const HANDLE h = Open();
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
    const termios2 after = pty_.Settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
  }

  testing_support::TempDir dir_{"portclaim"};
  testing_support::PtyPair pty_;
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::PortClaimRoots roots_;
};

// Another program has the line at 115200 with XON/XOFF: it keeps both.
TEST_F(PortClaim, ALineHeldByAnotherProcessIsRefusedUntouched) {
  termios2 line = pty_.Settings();
  line.c_cflag = (line.c_cflag & ~CBAUD) | B115200;
  line.c_iflag |= IXON;
  ASSERT_TRUE(pty_.SetSettings(line));
  auto holder = std::make_unique<testing_support::Child>(std::vector<std::string>{
      "/bin/sh", "-c", "exec 3<>\"$0\"; echo ready; exec sleep 600", pty_.Terminal()});
  ASSERT_TRUE(holder->AwaitOutput("ready"));

  ExpectRefusedLineUntouched();
  EXPECT_EQ(pty_.Settings().c_ospeed, 115200u);
  EXPECT_NE(pty_.Settings().c_iflag & IXON, 0u);
  EXPECT_FALSE(fs::exists(RunLock())) << "a refused port leaves no lock file";

  holder.reset();  // killed and reaped: the line is free
  const HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  CloseHandle(h);
}

// The process at the master side holds the terminal side too (as the demo device does, to keep
// the line up): it is the device, not another user, and the port opens.
TEST_F(PortClaim, TheDeviceAtTheMasterSideIsNoOtherUser) {
  const fs::path proc = dir_ / "proc";
  const fs::path device = proc / "4242";
  fs::create_directories(device / "fd");
  fs::create_directories(device / "fdinfo");
  fs::create_symlink(pty_.Terminal(), device / "fd/5");
  WriteBytes(device / "fdinfo/5", "pos:\t0\nflags:\t02\n");
  fs::create_symlink("/dev/ptmx", device / "fd/4");
  WriteBytes(device / "fdinfo/4",
             "pos:\t0\nflags:\t02\ntty-index:\t" + pty_.Terminal().substr(9) + "\n");
  roots_.proc = proc.string();
  UseRoots();
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  CloseHandle(h);

  // The master of another terminal does not make it the device.
  WriteBytes(device / "fdinfo/4", "pos:\t0\nflags:\t02\ntty-index:\t99999\n");
  ExpectRefusedLineUntouched();
}

// Lock files: one of a live process refuses the port in either folder; one of a process that has
// ended, or one that names nobody, is stale and goes.
TEST_F(PortClaim, UucpLockFilesOfLiveProcessesRefuseThePort) {
  struct Case {
    const char* name;
    const char* folder;
    std::string content;
    bool refused;
  };
  const int binary_live = static_cast<int>(getppid());
  const Case cases[] = {
      {"live, ASCII", "run-lock", LockContent(getppid()), true},
      {"live, in the second folder", "var-lock", LockContent(getppid()), true},
      {"live, old binary form", "run-lock",
       std::string(reinterpret_cast<const char*>(&binary_live), sizeof binary_live), true},
      {"dead", "run-lock", LockContent(testing_support::EndedProcessId()), false},
      {"dead, second folder", "var-lock", LockContent(testing_support::EndedProcessId()), false},
      {"names nobody", "run-lock", "garbage\n", false},
      {"this process, no port of ours", "run-lock", LockContent(getpid()), false},
  };
  for (const Case& c : cases) {
    const std::string lock = dir_ / (std::string(c.folder) + "/" + LockName());
    WriteBytes(lock, c.content);
    if (c.refused) {
      ExpectRefusedLineUntouched();
      EXPECT_EQ(ReadBytes(lock), c.content) << c.name << ": another's lock stays";
      fs::remove(lock);
    } else {
      const HANDLE h = Open();
      ASSERT_NE(h, INVALID_HANDLE_VALUE)
          << c.name << ": " << testing_support::ErrorText(GetLastError());
      // The stale file is gone and ours is in the first folder.
      EXPECT_EQ(ReadBytes(RunLock()), LockContent(getpid())) << c.name;
      EXPECT_EQ(fs::exists(dir_ / ("var-lock/" + LockName())), false) << c.name;
      CloseHandle(h);
    }
    EXPECT_FALSE(fs::exists(RunLock())) << c.name;
  }
}

// While a port is open this process's lock names it: another open of it here is refused too,
// and the lock goes with the last close.
TEST_F(PortClaim, AnOpenPortHoldsItsLockFileUntilItCloses) {
  const HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(ReadBytes(RunLock()), LockContent(getpid()));
  EXPECT_EQ(fs::status(RunLock()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  ExpectRefusedLineUntouched();
  EXPECT_TRUE(fs::exists(RunLock())) << "the refused open took the open port's lock away";
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(fs::exists(RunLock()));
  // Nothing else is left in the folders (no temporary file).
  EXPECT_TRUE(fs::is_empty(dir_ / "run-lock"));
  EXPECT_TRUE(fs::is_empty(dir_ / "var-lock"));
}

// Where no lock folder can be written, the port opens without a lock file.
TEST_F(PortClaim, WithoutAWritableLockFolderThePortOpensWithoutALock) {
  roots_.lock_folders = {dir_ / "missing-lock-folder", "/proc"};
  UseRoots();
  std::unique_ptr<os::PortClaim> claim;
  ASSERT_EQ(os::ClaimTtyPort(pty_.Terminal(), &claim), ERROR_SUCCESS);
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(claim->LockFile(), "");
  claim.reset();
  const HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  CloseHandle(h);
}

// Anyone may write the shared lock folders, so names a temporary lock file could take may be
// taken first, by files of another user or by links. Such names are passed over: the port opens
// with its lock file, and what was planted stays as it was (a link is never followed).
TEST_F(PortClaim, TakenTemporaryNamesArePassedOver) {
  const uid_t owner =
      testing_support::CanPlantForAnotherUser() ? testing_support::kOtherUid : ::geteuid();
  // Names made of this process's pid and a count, as a guess at the names would be.
  for (const char* folder : {"run-lock/", "var-lock/"}) {
    for (int n = 0; n < 256; ++n) {
      testing_support::PlantFile(
          dir_ / (folder + ("LTMP." + std::to_string(::getpid()) + "." + std::to_string(n))), "",
          0644, owner);
    }
  }
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(ReadBytes(RunLock()), LockContent(getpid()));
  CloseHandle(h);

  // Names from a source the test sets: the first two draws give a name that a link holds.
  WriteBytes(dir_ / "elsewhere", "untouched");
  testing_support::PlantLink(dir_ / "elsewhere", dir_ / "run-lock/LTMP.taken", owner);
  int drawn = 0;
  os::SetLockTokensForTesting([&drawn] { return ++drawn <= 2 ? "taken" : "fresh"; });
  struct Unhook {
    ~Unhook() { os::SetLockTokensForTesting(nullptr); }
  } unhook;
  h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(drawn, 3);
  EXPECT_EQ(ReadBytes(RunLock()), LockContent(getpid()));
  EXPECT_EQ(ReadBytes(dir_ / "elsewhere"), "untouched");
  EXPECT_TRUE(fs::is_symlink(dir_ / "run-lock/LTMP.taken"));
  EXPECT_FALSE(fs::exists(dir_ / "run-lock/LTMP.fresh")) << "the temporary file stayed";
  CloseHandle(h);
}

// Under the lock name only a regular file that names a living process is a lock. Anything else
// is no lock: removed where it may be, the lock going to the next folder where it may not.
TEST_F(PortClaim, WhatIsNoLockDoesNotRefuseThePort) {
  WriteBytes(dir_ / "live-lock", LockContent(getppid()));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* lock_folder;  // where this process's lock goes
  };
  const Case cases[] = {
      {"a link to a live lock",
       [&](const std::string& path) { fs::create_symlink(dir_ / "live-lock", path); }, "run-lock"},
      {"a dangling link",
       [&](const std::string& path) { fs::create_symlink(dir_ / "missing", path); }, "run-lock"},
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "run-lock"},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }, "var-lock"},
  };
  for (const Case& c : cases) {
    c.plant(RunLock());
    const HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE)
        << c.name << ": " << testing_support::ErrorText(GetLastError());
    const std::string lock = dir_ / (std::string(c.lock_folder) + "/" + LockName());
    EXPECT_EQ(ReadBytes(lock), LockContent(getpid())) << c.name;
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(lock)) << c.name;
    std::error_code ignored;
    fs::remove(RunLock(), ignored);
  }
  EXPECT_EQ(ReadBytes(dir_ / "live-lock"), LockContent(getppid())) << "a link was followed";
}

// The shared lock folder is sticky: what another user left under the lock name, this user may not
// remove. Unless it is a lock of a living process, the port opens all the same, its lock going to
// the next folder. The claim runs as a user of its own (the probe), since root may remove
// anything.
TEST_F(PortClaim, AnotherUsersLeftoversInTheStickyFolderDoNotKeepThePort) {
  if (!testing_support::CanPlantForAnotherUser()) {
    GTEST_SKIP() << "another user's files are planted only as root";
  }
  const uid_t user = testing_support::kOtherUid + 1;  // opens the port; kOtherUid left the files
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0711), 0);
  const std::string shared = dir_ / "shared-lock";
  const std::string own = dir_ / "own-lock";
  const std::string no_processes = dir_ / "no-processes";
  for (const std::string& folder : {shared, own, no_processes}) {
    fs::create_directory(folder);
  }
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
  ASSERT_EQ(::chown(own.c_str(), user, user), 0);
  ASSERT_EQ(::chmod((dir_ / "console-active").c_str(), 0644), 0);
  WriteBytes(dir_ / "live-lock", LockContent(getpid()));
  ASSERT_EQ(::chmod((dir_ / "live-lock").c_str(), 0644), 0);

  using testing_support::PlantFile;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    bool refused;
  };
  const Case cases[] = {
      {"names nobody", [](const std::string& path) { PlantFile(path, "garbage\n"); }, false},
      {"of a process that has ended",
       [](const std::string& path) {
         PlantFile(path, LockContent(testing_support::EndedProcessId()));
       },
       false},
      {"a link to a live lock",
       [&](const std::string& path) { testing_support::PlantLink(dir_ / "live-lock", path); },
       false},
      {"unreadable", [](const std::string& path) { PlantFile(path, LockContent(getpid()), 0600); },
       false},
      {"a folder", [](const std::string& path) { testing_support::PlantFolder(path, 0755); },
       false},
      {"a lock of a living process",
       [](const std::string& path) { PlantFile(path, LockContent(getpid())); }, true},
  };
  const std::string planted = shared + "/" + LockName();
  for (const Case& c : cases) {
    c.plant(planted);
    const testing_support::ProgramResult probe =
        testing_support::RunProgram({PORTCLAIM_PROBE, std::to_string(user), no_processes,
                                     dir_ / "console-active", pty_.Terminal(), shared, own});
    ASSERT_EQ(probe.exit_code, 0) << c.name << ": " << probe.err;
    EXPECT_EQ(probe.out, c.refused ? "5 \n" : "0 " + own + "/" + LockName() + "\n") << c.name;
    struct stat st {};
    EXPECT_EQ(::lstat(planted.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_uid, testing_support::kOtherUid) << c.name;
    EXPECT_TRUE(fs::is_empty(own)) << c.name << ": the lock goes with the claim";
    fs::remove_all(planted);
  }
}

TEST_F(PortClaim, AnActiveSystemConsoleIsRefused) {
  WriteBytes(dir_ / "console-active", "tty0 " + DeviceName() + "\n");
  ExpectRefusedLineUntouched();
  EXPECT_FALSE(fs::exists(RunLock()));
}

}  // namespace
