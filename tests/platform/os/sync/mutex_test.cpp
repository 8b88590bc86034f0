/*
 * Checks the Win32-style named mutex calls as built on lock files: how a name comes into being and
 * ends, who owns the mutex, which access rights count, and where the lock file may lie. The
 * fixture pins the lock folder to a private temporary one and compares the process's open handle
 * count before and after each test, so a test has to close what it opens. Questions that need a
 * second process go through a helper program, started by Probe, whose exit code is the answer.
 * Threads stand in for rival owners inside one process. The last test drops the pinned folder and
 * lets the real search for a per-user folder run among planted ones.
 */
#include "platform/os/sync/mutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "Pipes.h"
#include "Planted.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/process/process.h"

namespace {

using testing_support::HandleForFd;
using testing_support::MakePipe;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace fs = std::filesystem;

// MUTEX_PROBE has to be defined by the build as a string literal, the path of the helper program.
const std::string kProbe = MUTEX_PROBE;

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder_.Path().c_str(), 0700);
    os::SetMutexFolderForTesting(folder_.Path());
    // Counted last, so that whatever the set-up itself leaves open is part of the baseline.
    handles_before_ = os::OpenHandleCount();
  }
  void TearDown() override {
    // The pinned folder is process-wide state; left set, it would point later tests at a folder
    // that is gone.
    os::SetMutexFolderForTesting(std::nullopt);
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  // Runs the probe helper in a process of its own and returns its exit code. folder: the probe's
  // FOLDER argument, the test's pinned folder unless given.
  DWORD Probe(const std::string& mode, const std::string& name, std::string folder = "") {
    if (folder.empty()) {
      folder = folder_.Path();
    }
    // The name is quoted because some names hold spaces, such as "Held by another", and must reach
    // the probe as one argument. The line is kept in a string of its own since CreateProcessW
    // takes a writable buffer.
    std::u16string line =
        os::FromUtf8("\"" + kProbe + "\" \"" + folder + "\" " + mode + " \"" + name + "\"");
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      ADD_FAILURE() << "probe does not start";
      // Matches none of the exit codes the tests expect, so the caller's comparison fails as well.
      return 0xFFFFFFFF;
    }
    // Without the wait the exit code could still read as STILL_ACTIVE. It also means that a mutex
    // the probe opened or created has ended with its process by the time Probe returns.
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // A started process comes with two handles, and TearDown would report either one as a leak.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
  }

  TempDir folder_{"mutex"};
  std::size_t handles_before_ = 0;
};

// The probe's exit codes. Success is 0 in both modes, so kFound belongs to "open" and kCreated to
// "create"; only the failures, 3 and 4, differ.
constexpr DWORD kFound = 0;
constexpr DWORD kNotFound = 3;
constexpr DWORD kCreated = 0;
constexpr DWORD kExisted = 4;

TEST_F(MutexTest, CreateOpenAndTheNameGoingAway) {
  // A non-zero error is planted first, so the check below proves that a successful creation resets
  // it to ERROR_SUCCESS rather than leaving it alone.
  SetLastError(ERROR_INVALID_FUNCTION);
  HANDLE first = CreateMutexW(nullptr, FALSE, u"SorixUpdater");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(folder_ / "sorix-mutex-SorixUpdater.lock"));

  HANDLE second = CreateMutexW(nullptr, FALSE, u"SorixUpdater");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The mutex is shared, but each call hands out a handle of its own that has to be closed
  // separately.
  EXPECT_NE(second, first);

  HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater");
  EXPECT_NE(opened, nullptr);
  HANDLE local = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Local\\SorixUpdater");
  EXPECT_NE(local, nullptr) << "Local\\ names the same mutex";
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"sorixupdater"), nullptr) << "case counts";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The name lasts as long as one handle to it is open, so all four have to go before the open
  // below can fail.
  for (HANDLE h : {first, second, opened, local}) {
    EXPECT_TRUE(CloseHandle(h));
  }
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The file stayed, but nobody holds it: a fresh create is a creation.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"SorixUpdater");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(MutexTest, AnotherProcessSeesItWhileHeld) {
  EXPECT_EQ(Probe("open", "SorixUpdater"), kNotFound);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"SorixUpdater");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(Probe("open", "SorixUpdater"), kFound);
  EXPECT_EQ(Probe("open", "Local\\SorixUpdater"), kFound);
  EXPECT_EQ(Probe("open", "Other"), kNotFound);
  EXPECT_EQ(Probe("create", "SorixUpdater"), kExisted);
  // Releasing ownership does not end the name: the handle is still open.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(Probe("open", "SorixUpdater"), kFound);
  CloseHandle(mutex);
  EXPECT_EQ(Probe("open", "SorixUpdater"), kNotFound);
  EXPECT_EQ(Probe("create", "SorixUpdater"), kCreated);
}

// A holder in another process: the name exists while it runs and is gone once it has ended,
// whether it ended by itself or was killed (the kernel drops its lock).
TEST_F(MutexTest, TheNameEndsWithTheHoldingProcess) {
  // The first round ends the holder by closing its input, the second by killing it.
  for (bool kill : {false, true}) {
    auto in = MakePipe();
    auto out = MakePipe();
    HANDLE in_handle = HandleForFd(in.read.Release());
    HANDLE out_handle = HandleForFd(out.write.Release());
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_handle;
    startup.hStdOutput = out_handle;
    std::u16string line =
        os::FromUtf8("\"" + kProbe + "\" \"" + folder_.Path() + "\" hold \"Held by another\"");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    // The child has its own copies of these pipe ends. If this process kept the write end of the
    // output open, the read below would block forever on a child that died early instead of seeing
    // the end of the pipe.
    CloseHandle(in_handle);
    CloseHandle(out_handle);
    char ready[6] = {};
    ASSERT_EQ(::read(out.read.Get(), ready, sizeof ready), 6);  // "ready\n": it holds the mutex

    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Held by another");
    EXPECT_NE(seen, nullptr);
    if (seen != nullptr) {
      // This handle and mine below must be closed before the holder ends, or this process itself
      // would keep the name alive and the last check would fail.
      CloseHandle(seen);
    }
    HANDLE mine = CreateMutexW(nullptr, TRUE, u"Held by another");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mine)) << "initial ownership is not granted for an existing mutex";
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(mine);

    // In the killing round the input pipe stays open, so the holder cannot have left by itself.
    if (kill) {
      EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
    } else {
      in.write.Reset();  // the holder reads the end of its input and exits
    }
    // The lock is dropped only as the process ends, so looking for the name earlier would be a
    // race.
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Held by another"), nullptr) << "killed: " << kill;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(MutexTest, OwnershipBelongsToAThread) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"owned");
  ASSERT_NE(mutex, nullptr);
  DWORD other_release_error = 0;
  DWORD other_wait = 0;
  // Joined at once, so the plain variables it writes can be read afterwards without a lock.
  std::thread([&] {
    other_release_error = ReleaseMutex(mutex) ? 0 : GetLastError();
    other_wait = WaitForSingleObject(mutex, 0);
  }).join();
  EXPECT_EQ(other_release_error, ERROR_NOT_OWNER);
  EXPECT_EQ(other_wait, WAIT_TIMEOUT);

  // The owner may wait again (a count) and must release as often.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // Creation with initial ownership counted 1 and the wait made it 2; these two releases bring it
  // to 0, and a third has nothing left to release.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  // Now free: another thread takes it, and a third waiting one gets it when that one releases.
  HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"owned");
  ASSERT_NE(opened, nullptr);
  std::atomic<bool> taken{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
    taken = true;
    while (!release) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(ReleaseMutex(opened));
  });
  // Until the holder has the mutex, the zero wait below could take it itself instead of timing
  // out.
  while (!taken) {
    std::this_thread::yield();
  }
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  release = true;
  // The result is WAIT_OBJECT_0 and not WAIT_ABANDONED because the holder releases before its
  // thread ends.
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  // The holder still uses the handle opened, so it has to be finished before that is closed.
  holder.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(opened);
  CloseHandle(mutex);
}

TEST_F(MutexTest, AThreadThatEndsOwningItAbandonsIt) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"abandoned");
  ASSERT_NE(mutex, nullptr);
  // The thread ends without a release, and the join makes sure it has ended before the next wait.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the waiter owns it after all";
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(MutexTest, AccessRightsAreChecked) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"rights");
  HANDLE wait_only = OpenMutexW(SYNCHRONIZE, FALSE, u"rights");
  HANDLE modify_only = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, u"rights");
  ASSERT_TRUE(mutex != nullptr && wait_only != nullptr && modify_only != nullptr);

  EXPECT_EQ(WaitForSingleObject(wait_only, 0), WAIT_OBJECT_0);
  SetLastError(0);
  // This thread does own the mutex through the wait above, so the refusal is about the handle's
  // missing right, not about ownership.
  EXPECT_FALSE(ReleaseMutex(wait_only));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ReleaseMutex(modify_only));  // the same mutex, released through another handle

  SetLastError(0);
  // The mutex is free again here, so only the missing SYNCHRONIZE right can make the wait fail.
  EXPECT_EQ(WaitForSingleObject(modify_only, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  for (HANDLE h : {mutex, wait_only, modify_only}) {
    CloseHandle(h);
  }
}

TEST_F(MutexTest, UnnamedAndBadNames) {
  HANDLE a = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutexW(nullptr, FALSE, u"");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "unnamed mutexes are all distinct";
  // Only a was created owned. Were both handles the same mutex, the release through b would meet a
  // different state from the one checked here.
  EXPECT_TRUE(ReleaseMutex(a));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(b));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(a);
  CloseHandle(b);

  struct Case {
    LPCWSTR name;
    DWORD error;
  };
  const std::u16string too_long(MAX_PATH + 1, u'x');
  // A null name is fine for creating an unnamed mutex, but there is nothing to open by it.
  const Case cases[] = {
      {nullptr, ERROR_INVALID_PARAMETER},
      {u"", ERROR_FILE_NOT_FOUND},
      {too_long.c_str(), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, too_long.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MutexTest, NamesStayInsideTheFolder) {
  TempDir outside("outside");
  const std::u16string names[] = {
      u"../escape",   os::FromUtf8("../../../../../../.." + outside.Path() + "/planted"),
      u"/etc/passwd", u"..",
      u".",           u"a/b\\c",
  };
  // These names are accepted, not refused: escaping turns them into plain file names inside the
  // folder.
  for (const auto& name : names) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(h, nullptr) << os::ToUtf8(name);
    CloseHandle(h);
  }
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  for (const auto& entry : fs::directory_iterator(folder_.Path())) {
    // A slash taken literally in "a/b\c" would show up here as a subfolder.
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  EXPECT_FALSE(fs::exists(folder_.Path() + "/../escape"));
}

TEST(MutexLockFileName, EscapesAndStaysShort) {
  struct Case {
    std::u16string name;
    std::string file;
  };
  // "Local\" is dropped while "Global\" is kept and escaped. ASCII characters that need it become
  // %XX and others %uXXXX, per UTF-16 unit. The dot is escaped too, so no name can yield "..".
  const Case cases[] = {
      {u"SorixUpdater", "sorix-mutex-SorixUpdater.lock"},
      {u"Local\\SorixUpdater", "sorix-mutex-SorixUpdater.lock"},
      {u"Global\\SorixUpdater", "sorix-mutex-Global%5CSorixUpdater.lock"},
      {u"a_b-c", "sorix-mutex-a_b-c.lock"},
      {u"../x", "sorix-mutex-%2E%2E%2Fx.lock"},
      {u"100%", "sorix-mutex-100%25.lock"},
      {u"a b", "sorix-mutex-a%20b.lock"},
      {u"\u00FC\u65E5", "sorix-mutex-%u00FC%u65E5.lock"},
      {u"\xD800", "sorix-mutex-%uD800.lock"},  // a lone surrogate stays distinct
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::MutexLockFileName(c.name), c.file) << os::ToUtf8(c.name);
  }
  // Long names: bounded, and still distinct when they differ only at the end.
  const std::u16string long_a = std::u16string(MAX_PATH - 1, u'\u65E5') + u"a";
  const std::u16string long_b = std::u16string(MAX_PATH - 1, u'\u65E5') + u"b";
  // Each of these characters would escape to six, as in %u65E5, so with MAX_PATH at 260 the 259 of
  // them alone would take 1554 characters.
  EXPECT_LE(os::MutexLockFileName(long_a).size(), 200u);
  EXPECT_NE(os::MutexLockFileName(long_a), os::MutexLockFileName(long_b));
  // Names that escape alike stay apart: "%" is escaped itself.
  std::set<std::string> files;
  // The files' middle parts are a%2Eb, a%252Eb and a%25252Eb; the fourth literal is only another
  // spelling of "a.b".
  for (const std::u16string name : {u"a.b", u"a%2Eb", u"a%252Eb", u"a\u002E\u0062"}) {
    files.insert(os::MutexLockFileName(name));
  }
  EXPECT_EQ(files.size(), 3u);  // the last equals the first
}

TEST_F(MutexTest, FolderMustBeOursAndPrivate) {
  TempDir open_folder("open");
  ::chmod(open_folder.Path().c_str(), 0755);
  TempDir real("real");
  ::chmod(real.Path().c_str(), 0700);
  // The target is private and the user's own, so being reached through a link is the only ground
  // for refusal.
  const std::string link = folder_ / "link";
  fs::create_directory_symlink(real.Path(), link);
  struct Case {
    std::string folder;
    DWORD error;
  };
  const Case cases[] = {
      {open_folder.Path(), ERROR_ACCESS_DENIED},
      {link, ERROR_ACCESS_DENIED},
      {folder_ / "missing", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    os::SetMutexFolderForTesting(c.folder);
    SetLastError(0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"x"), nullptr) << c.folder;
    EXPECT_EQ(GetLastError(), c.error) << c.folder;
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"x"), nullptr) << c.folder;
    EXPECT_EQ(GetLastError(), c.error) << c.folder;
  }
  // A refusal must come before a lock file is made, also behind the link.
  EXPECT_TRUE(fs::is_empty(open_folder.Path()));
  EXPECT_TRUE(fs::is_empty(real.Path()));
}

// Without a pinned folder the lock files go to the user's private runtime folder, whatever another
// user has planted where it would be: a session folder of theirs ($XDG_RUNTIME_DIR kept across
// su), a link in its place, the name in the shared temporary folder taken first. Another process
// of the user, started the same way, finds the mutex: one copy per user holds.
TEST_F(MutexTest, PlantedFoldersDoNotSwitchTheRuleOff) {
  os::SetMutexFolderForTesting(std::nullopt);
  const bool root = testing_support::CanPlantForAnotherUser();
  TempDir dir("per-user");
  const std::string mine = dir / "mine";
  ::mkdir(mine.c_str(), 0700);
  const std::string open = dir / "open";
  ::mkdir(open.c_str(), 0755);
  const std::string linked = dir / "linked";  // private, but reached through a link
  ::mkdir(linked.c_str(), 0700);
  fs::create_directory_symlink(linked, dir / "link");
  const std::string theirs = dir / "theirs";
  if (root) {
    testing_support::PlantFolder(theirs);
  }
  // For user id 1000 this is sorix-runtime-1000; when that name is taken, the lock is expected in
  // sorix-runtime-1000.1.
  const std::string first_temp_name = "sorix-runtime-" + std::to_string(::geteuid());
  enum class Where { kSession, kCache, kSharedTempSecond };
  enum class Plant { kNothing, kTheirFolder, kLink };
  struct Case {
    const char* name;
    std::optional<std::string> runtime;  // $XDG_RUNTIME_DIR
    bool cache_usable;                   // else $XDG_CACHE_HOME cannot be made
    Plant shared_temp_plant;             // under the first name in the shared temporary folder
    Where where;
    bool needs_root = false;
  };
  // The expected order is session folder, then cache folder, then shared temporary folder; each
  // case spoils the earlier choices to force the next.
  const Case cases[] = {
      {"the session folder", mine, true, Plant::kNothing, Where::kSession},
      {"a session folder others may enter", open, true, Plant::kNothing, Where::kCache},
      {"a link as the session folder", dir / "link", true, Plant::kNothing, Where::kCache},
      {"another user's session folder", theirs, true, Plant::kNothing, Where::kCache, true},
      {"the shared name taken by another user", std::nullopt, false, Plant::kTheirFolder,
       Where::kSharedTempSecond, true},
      {"a link under the shared name", std::nullopt, false, Plant::kLink, Where::kSharedTempSecond},
  };
  int index = 0;
  for (const Case& c : cases) {
    if (c.needs_root && !root) {
      continue;
    }
    // Fresh folders for each case that runs, so that a lock file from an earlier one cannot
    // satisfy the check.
    const std::string shared_temp = dir / ("tmp" + std::to_string(index));
    const std::string cache = dir / ("cache" + std::to_string(index));
    ++index;
    ::mkdir(shared_temp.c_str(), 01777);
    if (c.shared_temp_plant == Plant::kTheirFolder) {
      testing_support::PlantFolder(shared_temp + "/" + first_temp_name);
    } else if (c.shared_temp_plant == Plant::kLink) {
      testing_support::PlantLink(linked, shared_temp + "/" + first_temp_name, ::geteuid());
    }
    os::SetSharedTempFolderForTesting(shared_temp);
    // Both variables stay set to the end of the round, because the probe processes inherit them
    // and must search the same way.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const ScopedEnv cache_home("XDG_CACHE_HOME",
                               c.cache_usable ? cache : dir / "no-such-home/cache");

    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"per-user");
    ASSERT_NE(mutex, nullptr) << c.name << ": " << os::ToUtf8(SysErrorMessage(GetLastError()));
    std::string folder;
    // If the cache folder was never made, the loop does not run, folder stays empty and the check
    // below fails instead of an exception ending the test.
    std::error_code ignored;
    switch (c.where) {
      case Where::kSession:
        folder = mine;
        break;
      case Where::kCache:
        for (const auto& entry : fs::directory_iterator(cache, ignored)) {
          folder = entry.path().string();  // sorix-runtime-<host>, the only entry
        }
        break;
      case Where::kSharedTempSecond:
        folder = shared_temp + "/" + first_temp_name + ".1";
        break;
    }
    EXPECT_TRUE(fs::exists(folder + "/sorix-mutex-per-user.lock")) << c.name;
    // Unlike the environment, the shared folder set above does not carry over to another process,
    // so the probe is told it by argument.
    const std::string probe_folder = "shared-temp:" + shared_temp;
    EXPECT_EQ(Probe("open", "per-user", probe_folder), kFound) << c.name;
    EXPECT_EQ(Probe("create", "per-user", probe_folder), kExisted) << c.name;
    CloseHandle(mutex);
    EXPECT_EQ(Probe("open", "per-user", probe_folder), kNotFound) << c.name;
    // The rejected folders must stay untouched, not merely go unused in the end.
    EXPECT_TRUE(fs::is_empty(open)) << c.name;
    EXPECT_TRUE(fs::is_empty(linked)) << c.name;
    if (root) {
      EXPECT_TRUE(fs::is_empty(theirs)) << c.name;
    }
  }
  os::SetSharedTempFolderForTesting(std::nullopt);
  // Skipped only after the other cases have run, so the report shows that some were left out.
  if (!root) {
    GTEST_SKIP() << "another user's folders are planted only as root";
  }
}

}  // namespace
