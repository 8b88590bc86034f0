// Whole-file reading and the atomic replacement of a file, on a temporary folder.
#include "platform/os/file/filestore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "helpers/process_test_support.h"
#include "platform/os/core/winerror.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Exercises ReadWholeFile and ReplaceFileAtomically on real files, with a new temporary folder for
// each test or failure case. Paths go to these functions as UnicodeString, while arranging and
// checking use separate helpers on the same folder. Besides the returned code, the tests compare
// contents, permission bits and the number of folder entries, which reveals a temporary file left
// behind. The two tests that need an unreadable file or a read-only folder skip themselves for
// root.
UnicodeString PathIn(const TempDir& dir, const std::string& name) {
  return os::FromUtf8(dir / name);
}

std::size_t CountEntries(const TempDir& dir) {
  // Counts direct entries only, but includes names that begin with a dot, so a hidden temporary
  // file shows up too.
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits: a regular file with st_mode 0100640 gives 0640.
  return st.st_mode & 07777;
}

class FileStore : public ::testing::Test {
 protected:
  UnicodeString Path(const std::string& name) const { return PathIn(dir_, name); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) const { return ReadFile(dir_ / name); }
  std::size_t Entries() const { return CountEntries(dir_); }
  mode_t Mode(const std::string& name) const { return ModeOf(dir_ / name); }
  static mode_t Umask() {
    // The mask can only be read by setting it, so it is zero for a moment and then put back; the
    // setting belongs to the whole process.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }

  TempDir dir_{"-filestore"};
};

TEST_F(FileStore, ReadsEveryByteOfAFile) {
  // Zero bytes and more than one read's worth of data.
  std::string bytes(200000, 'x');
  // A zero byte early on catches data treated as a C string, and the distinct last byte catches a
  // lost tail.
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
      {"", ERROR_FILE_NOT_FOUND},  // an empty path
  };
  for (const Case& c : cases) {
    std::string read = "stale";
    // An empty name bypasses Path, which would join it to the folder instead of passing an empty
    // path.
    const UnicodeString path = *c.name != '\0' ? Path(c.name) : UnicodeString();
    EXPECT_EQ(os::ReadWholeFile(path, &read), c.error) << c.name;
    EXPECT_EQ(read, "") << c.name;
  }
}

TEST_F(FileStore, AnUnreadableFileIsAccessDeniedWhenNotPrivileged) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads files without read permission";
  }
  Write("secret", "x");
  fs::permissions(dir_ / "secret", fs::perms::owner_write);
  std::string read;
  EXPECT_EQ(os::ReadWholeFile(Path("secret"), &read), ERROR_ACCESS_DENIED);
}

TEST_F(FileStore, ANewFileHoldsExactlyTheBytesWithTheUmaskMode) {
  // The length is given because the literal would otherwise end at its zero byte, leaving just
  // "a".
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
  // Under a umask of 022 a new file would get 0644, so 0640 then shows that the old file's mode
  // was carried over.
  EXPECT_EQ(Mode("kept"), 0640u);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileStore, ALinkedFileIsReplacedAtItsTarget) {
  Write("real", "old");
  fs::create_symlink(dir_ / "real", dir_ / "link");
  ASSERT_EQ(os::ReplaceFileAtomically(Path("link"), "new"), ERROR_SUCCESS);
  // Renaming over the link itself would turn it into a regular file and leave real with its old
  // bytes.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(Read("real"), "new");
  EXPECT_EQ(Entries(), 2u);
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
         WriteFile(dir / "ro", original);
         // A rename needs write permission on the folder only, so this refusal has to come from
         // looking at the file itself.
         fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read);
       },
       "ro", ERROR_ACCESS_DENIED},
      {"a folder", [](const TempDir& dir) { fs::create_directory(dir / "folder"); }, "folder",
       ERROR_DIRECTORY},
      {"under a plain file", [&](const TempDir& dir) { WriteFile(dir / "plain", original); },
       "plain/s.ini", ERROR_PATH_NOT_FOUND},
      {"missing folder", [](const TempDir&) {}, "missing-dir/s.ini", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const TempDir dir("-filestore");
    c.arrange(dir);
    // Taken after arrange, so it is 1 for the first three cases and 0 for the missing folder.
    const std::size_t before = CountEntries(dir);
    EXPECT_EQ(os::ReplaceFileAtomically(PathIn(dir, c.path), "new"), c.error) << c.name;
    EXPECT_EQ(CountEntries(dir), before) << c.name;  // nothing of the failed write stays behind
    if (fs::is_regular_file(dir / c.path)) {
      EXPECT_EQ(ReadFile(dir / c.path), original) << c.name;
    }
  }
}

TEST_F(FileStore, AReadOnlyFolderIsRefusedWhenNotPrivileged) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only folders";
  }
  Write("s.ini", "old");
  fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  // EXPECT rather than ASSERT lets a failure run on to the next line, which gives the folder its
  // permissions back.
  EXPECT_EQ(os::ReplaceFileAtomically(Path("s.ini"), "new"), ERROR_ACCESS_DENIED);
  fs::permissions(dir_.Path(), fs::perms::owner_all);
  EXPECT_EQ(Read("s.ini"), "old");
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
