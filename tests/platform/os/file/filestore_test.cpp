// Whole-file reading and the atomic replacement of a file, on a temporary folder.
#include "platform/os/file/filestore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "ChildProgram.h"
#include "CompiledLocale.h"
#include "Files.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/leftovers.h"

// The saves are watched at the C library's door: these definitions stand in for the library's own
// in this executable and pass every call on to the kernel.
namespace watch {
std::atomic<int> umask_calls{0};
std::mutex lock;
std::vector<std::string> synced_folders;  // the folder syncs seen, as "<path>: <file's bytes>"
std::string watched_file;                 // the file whose bytes each folder sync notes
}  // namespace watch

extern "C" mode_t umask(mode_t mask) noexcept {
  ++watch::umask_calls;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

extern "C" int fsync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::lock_guard<std::mutex> guard(watch::lock);
    watch::synced_folders.push_back(
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() + ": " +
        (watch::watched_file.empty() ? std::string()
                                     : testing_support::ReadBytes(watch::watched_file)));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

UnicodeString PathIn(const TempDir& dir, const std::string& name) {
  return os::FromUtf8(dir / name);
}

std::size_t CountEntries(const TempDir& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileStore : public ::testing::Test {
 protected:
  UnicodeString Path(const std::string& name) const { return PathIn(dir_, name); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteBytes(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) const { return ReadBytes(dir_ / name); }
  std::size_t Entries() const { return CountEntries(dir_); }
  mode_t Mode(const std::string& name) const { return ModeOf(dir_ / name); }
  static mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }

  TempDir dir_{"-filestore"};
};

TEST_F(FileStore, ReadsEveryByteOfAFile) {
  // Zero bytes and more than one read's worth of data.
  std::string bytes(200000, 'x');
  bytes[5] = '\0';
  bytes.back() = '\xFF';
  Write("big.bin", bytes);
  Write("empty.bin", "");
  std::string read = "stale";
  EXPECT_EQ(os::ReadWholeFile(Path("big.bin"), &read), ERROR_SUCCESS);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(os::ReadWholeFile(Path("empty.bin"), &read), ERROR_SUCCESS);
  EXPECT_EQ(read, "");
}

TEST_F(FileStore, ReadFailuresGiveTheirCodeAndNoBytes) {
  Write("plain", "x");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    DWORD error;
  };
  const Case cases[] = {
      {"missing", ERROR_FILE_NOT_FOUND},
      {"folder", ERROR_DIRECTORY},
      {"plain/under-a-file", ERROR_PATH_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},       // an empty path
      {"device", ERROR_ACCESS_DENIED},  // only regular files are read
  };
  fs::create_symlink("/dev/null", dir_ / "device");
  for (const Case& c : cases) {
    std::string read = "stale";
    const UnicodeString path = *c.name != '\0' ? Path(c.name) : UnicodeString();
    EXPECT_EQ(os::ReadWholeFile(path, &read), c.error) << c.name;
    EXPECT_EQ(read, "") << c.name;
  }
}

// A FIFO in a file's place is refused at once: reading it would wait for a writer for ever. Should
// the read wait all the same, the test lets a writer come and go after 10 s, so that it ends.
TEST_F(FileStore, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    std::string bytes = "stale";
    const DWORD error = os::ReadWholeFile(Path("fifo"), &bytes);
    return std::make_pair(error, bytes);
  });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer";
    const int writer = open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
      close(writer);
    }
  }
  const auto [error, bytes] = read.get();
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(bytes, "");
}

TEST_F(FileStore, AnUnreadableFileIsAccessDeniedWhenNotPrivileged) {
  // Root reads files without read permission: the check runs as a user without privileges.
  testing_support::RunUnprivileged({dir_.Path()}, [&] {
    Write("secret", "x");
    fs::permissions(dir_ / "secret", fs::perms::owner_write);
    std::string read;
    EXPECT_EQ(os::ReadWholeFile(Path("secret"), &read), ERROR_ACCESS_DENIED);
  });
}

TEST_F(FileStore, ANewFileHoldsExactlyTheBytesWithTheUmaskMode) {
  const std::string bytes("a\0b\r\n", 5);
  ASSERT_EQ(os::ReplaceFileAtomically(Path("fresh"), bytes), ERROR_SUCCESS);
  EXPECT_EQ(Read("fresh"), bytes);
  EXPECT_EQ(Mode("fresh"), 0666 & ~Umask());
  EXPECT_EQ(Entries(), 1u);  // no temporary file stays behind
}

TEST_F(FileStore, AnExistingFileIsReplacedWholeAndKeepsItsPermissions) {
  Write("kept", "old contents that are longer than the new ones");
  fs::permissions(dir_ / "kept",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(os::ReplaceFileAtomically(Path("kept"), "new"), ERROR_SUCCESS);
  EXPECT_EQ(Read("kept"), "new");
  EXPECT_EQ(Mode("kept"), 0640u);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileStore, ALinkedFileIsReplacedAtItsTarget) {
  Write("real", "old");
  fs::create_symlink(dir_ / "real", dir_ / "link");
  ASSERT_EQ(os::ReplaceFileAtomically(Path("link"), "new"), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(Read("real"), "new");
  EXPECT_EQ(Entries(), 2u);
}

// Each link is followed to the file it finally names, also when that file does not exist yet: the
// links stay links and the file they lead to gets the bytes.
TEST_F(FileStore, LinksAreFollowedToTheirTargetEvenWhenItIsMissing) {
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("sub/made.ini", dir_ / "dangling");         // relative, missing
  fs::create_symlink(dir_ / "sub/second", dir_ / "chain");       // absolute, to a link
  fs::create_symlink("../sub/./deep.ini", dir_ / "sub/second");  // relative to sub/
  struct Case {
    const char* link;
    const char* target;
  };
  for (const Case& c : {Case{"dangling", "sub/made.ini"}, Case{"chain", "sub/deep.ini"}}) {
    ASSERT_EQ(os::ReplaceFileAtomically(Path(c.link), c.target), ERROR_SUCCESS) << c.link;
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
    EXPECT_EQ(Read(c.target), c.target) << c.link;
  }
  EXPECT_EQ(Mode("sub/made.ini"), 0666 & ~Umask());
  EXPECT_EQ(CountEntries(dir_), 3u);  // dangling, chain, sub: no temporary file beside them

  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  EXPECT_NE(os::ReplaceFileAtomically(Path("loop-a"), "x"), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a"));
}

// The umask is a setting of the whole process: changing it, even for a moment, would give files
// that other threads create meanwhile the wrong permissions.
TEST_F(FileStore, SavesLeaveTheProcessUmaskAlone) {
  Write("kept", "old");
  const int before = watch::umask_calls.load();
  ASSERT_EQ(os::ReplaceFileAtomically(Path("fresh"), "new"), ERROR_SUCCESS);
  ASSERT_EQ(os::ReplaceFileAtomically(Path("kept"), "new"), ERROR_SUCCESS);
  EXPECT_EQ(watch::umask_calls.load(), before);
}

// The rename is made durable too: the folder is synced once the new contents are in place.
TEST_F(FileStore, TheFolderIsSyncedAfterTheRename) {
  Write("s.ini", "old");
  {
    std::lock_guard<std::mutex> guard(watch::lock);
    watch::synced_folders.clear();
    watch::watched_file = dir_ / "s.ini";
  }
  ASSERT_EQ(os::ReplaceFileAtomically(Path("s.ini"), "new"), ERROR_SUCCESS);
  std::lock_guard<std::mutex> guard(watch::lock);
  watch::watched_file.clear();
  EXPECT_EQ(watch::synced_folders, std::vector<std::string>{dir_.Path() + ": new"});
}

// The temporary name a save of base by the process pid leaves (leftovers.h); start: when that
// process started (its own when empty).
std::string PartOf(const std::string& base, pid_t pid,
                   std::optional<std::uint64_t> start = std::nullopt) {
  os::WriterMark mark = os::CurrentWriter().value().mark;
  mark.pid = pid;
  mark.start = start ? *start : os::LookUpProcess(pid).start;
  return os::NameWithMark("." + base + ".part-", mark, "0000000a", "");
}

// What a save cut short by a crash left beside the file goes with the next save, unless the
// process that writes it may still run.
TEST_F(FileStore, LeftoversOfEndedSavesAreRemoved) {
  Write("s.ini", "old");
  const pid_t ended = testing_support::EndedProcessId();
  const std::string dead = PartOf("s.ini", ended);
  const std::string reused = PartOf("s.ini", getppid(), os::LookUpProcess(getppid()).start + 1);
  const std::string living = PartOf("s.ini", getppid());
  const std::string own = PartOf("s.ini", getpid());
  const std::string other = PartOf("other.ini", ended);
  for (const std::string& name : {dead, reused, living, own, other}) {
    Write(name, "partial");
  }
  ASSERT_EQ(os::ReplaceFileAtomically(Path("s.ini"), "new"), ERROR_SUCCESS);
  EXPECT_EQ(Read("s.ini"), "new");
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_FALSE(fs::exists(dir_ / reused));
  for (const std::string& name : {living, own, other}) {
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_EQ(Entries(), 4u);
}

// Under a locale whose charset is not UTF-8, a folder named in it (as the user's files there are)
// is found by its name as text.
TEST_F(FileStore, AFolderNamedInTheLocalesCharsetIsFound) {
  const testing_support::CompiledLocale japanese("ja_JP", "EUC-JP");
  if (!japanese.Ok()) {
    GTEST_SKIP() << "no ja_JP.EUC-JP locale can be made here (localedef and `locales` needed)";
  }
  const std::string folder = dir_ / "\xC6\xFC\xCB\xDC";  // the folder's name in EUC-JP
  fs::create_directory(folder);
  const UnicodeString path = os::FromUtf8(dir_.Path()) + u"/\u65E5\u672C/s.ini";
  ASSERT_EQ(os::ReplaceFileAtomically(path, "new"), ERROR_SUCCESS);
  EXPECT_EQ(ReadBytes(folder + "/s.ini"), "new");
  std::string read;
  EXPECT_EQ(os::ReadWholeFile(path, &read), ERROR_SUCCESS);
  EXPECT_EQ(read, "new");
  // A name the charset cannot write names no file at all.
  EXPECT_EQ(os::ReplaceFileAtomically(os::FromUtf8(dir_.Path()) + u"/\u0E01", "x"),
            ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(Entries(), 1u);
}

TEST(FileStoreFailures, UnwritableTargetsFailWithTheirCodeAndLeaveEverythingAlone) {
  const std::string original = "original";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    const char* path;
    DWORD error;
  };
  const Case cases[] = {
      {"read-only file",
       [&](const TempDir& dir) {
         WriteBytes(dir / "ro", original);
         fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read);
       },
       "ro", ERROR_ACCESS_DENIED},
      {"a folder", [](const TempDir& dir) { fs::create_directory(dir / "folder"); }, "folder",
       ERROR_DIRECTORY},
      {"under a plain file", [&](const TempDir& dir) { WriteBytes(dir / "plain", original); },
       "plain/s.ini", ERROR_PATH_NOT_FOUND},
      {"missing folder", [](const TempDir&) {}, "missing-dir/s.ini", ERROR_FILE_NOT_FOUND},
      {"a FIFO", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0); },
       "fifo", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    const TempDir dir("-filestore");
    c.arrange(dir);
    const std::size_t before = CountEntries(dir);
    EXPECT_EQ(os::ReplaceFileAtomically(PathIn(dir, c.path), "new"), c.error) << c.name;
    EXPECT_EQ(CountEntries(dir), before) << c.name;  // nothing of the failed write stays behind
    if (fs::is_regular_file(dir / c.path)) {
      EXPECT_EQ(ReadBytes(dir / c.path), original) << c.name;
    }
    if (std::string_view(c.path) == "fifo") {
      EXPECT_TRUE(fs::is_fifo(dir / c.path));
    }
  }
}

TEST_F(FileStore, AReadOnlyFolderIsRefusedWhenNotPrivileged) {
  // Root writes into read-only folders: the check runs as a user without privileges.
  testing_support::RunUnprivileged({dir_.Path()}, [&] {
    Write("s.ini", "old");
    fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(os::ReplaceFileAtomically(Path("s.ini"), "new"), ERROR_ACCESS_DENIED);
    fs::permissions(dir_.Path(), fs::perms::owner_all);
    EXPECT_EQ(Read("s.ini"), "old");
    EXPECT_EQ(Entries(), 1u);
  });
}

}  // namespace
