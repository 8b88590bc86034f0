// The user's private runtime folder, with what another user would plant in its way: a folder of
// theirs under the name, a link, a folder that others may enter. The session's folder, the cache
// folder and the shared temporary folder are the test's own.
#include "platform/os/file/userfolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "Planted.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/os/core/winerror.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

struct Opened {
  DWORD error = ERROR_GEN_FAILURE;
  std::string path;
};

Opened OpenRuntime() {
  os::UniqueFd folder;
  Opened opened;
  opened.error = os::OpenPrivateRuntimeFolder(&folder, &opened.path);
  if (opened.error == ERROR_SUCCESS) {
    // The descriptor is the folder the path names.
    struct stat by_fd {};
    struct stat by_path {};
    EXPECT_EQ(::fstat(folder.Get(), &by_fd), 0);
    EXPECT_EQ(::lstat(opened.path.c_str(), &by_path), 0) << opened.path;
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino) << opened.path;
  }
  return opened;
}

// A folder of this user's that nobody else may enter or change.
void ExpectPrivate(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
  EXPECT_EQ(st.st_uid, ::geteuid()) << path;
  EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
}

class UserFolders : public ::testing::Test {
 protected:
  UserFolders() {
    fs::create_directories(dir_ / "tmp");
    os::SetSharedTempFolderForTesting(dir_ / "tmp");
  }
  ~UserFolders() override { os::SetSharedTempFolderForTesting(std::nullopt); }

  std::string Folder(const std::string& name, mode_t mode = 0700) const {
    const std::string path = dir_ / name;
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string SharedTemp(int i) const {
    const std::string first = dir_ / ("tmp/sorix-runtime-" + std::to_string(::geteuid()));
    return i == 0 ? first : first + "." + std::to_string(i);
  }

  testing_support::TempDir dir_{"userfolders"};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_ / "cache"};
  ScopedEnv home_{"HOME", dir_ / "home"};
};

TEST_F(UserFolders, TheSessionFolderIsTrustedOnlyWhenItIsPrivate) {
  struct Case {
    const char* name;
    std::string runtime;  // $XDG_RUNTIME_DIR
    bool trusted;
    bool needs_root = false;
  };
  const std::string mine = Folder("mine");
  const std::string open = Folder("open", 0755);
  const std::string readable = Folder("readable", 0750);
  fs::create_directory_symlink(mine, dir_ / "link-to-mine");
  testing_support::WriteBytes(dir_ / "file", "");
  ::chmod((dir_ / "file").c_str(), 0700);
  const bool root = testing_support::CanPlantForAnotherUser();
  if (root) {
    testing_support::PlantFolder(dir_ / "theirs");  // 0700, another user's: `su` keeps the variable
  }
  const Case cases[] = {
      {"mine, 0700", mine, true},
      {"mine, with a slash at the end", mine + "/", true},
      {"others may enter", open, false},
      {"the group may look in", readable, false},
      {"a link to a private folder", dir_ / "link-to-mine", false},
      {"a link, with a slash at the end", dir_ / "link-to-mine/", false},
      {"a file", dir_ / "file", false},
      {"missing", dir_ / "missing", false},
      {"relative", "mine", false},
      {"empty", "", false},
      {"another user's", dir_ / "theirs", false, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) {
      continue;
    }
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const Opened opened = OpenRuntime();
    ASSERT_EQ(opened.error, ERROR_SUCCESS) << c.name;
    if (c.trusted) {
      EXPECT_EQ(opened.path, mine) << c.name;
    } else {
      EXPECT_EQ(fs::path(opened.path).parent_path(), dir_ / "cache") << c.name;
      EXPECT_TRUE(fs::path(opened.path).filename().string().starts_with("sorix-runtime-"))
          << c.name;
      ExpectPrivate(opened.path);
    }
  }
  if (!root) {
    GTEST_SKIP() << "another user's folder is planted only as root";
  }
}

// Without a session folder: sorix-runtime-<host> in the cache folder, made private (also under
// a umask that would leave it open or shut), the cache folder made first when it is missing.
TEST_F(UserFolders, TheCacheFolderHoldsItOtherwise) {
  struct Case {
    const char* name;
    std::optional<std::string> cache;  // $XDG_CACHE_HOME
    std::string expected_parent;
    mode_t umask;
  };
  fs::create_directories(dir_ / "home");
  const Case cases[] = {
      {"$XDG_CACHE_HOME, missing", dir_ / "cache", dir_ / "cache", 022},
      {"$XDG_CACHE_HOME, a umask that keeps nothing", dir_ / "cache2", dir_ / "cache2", 0777},
      {"~/.cache", std::nullopt, dir_ / "home/.cache", 0},
      {"a relative $XDG_CACHE_HOME counts for nothing", "cache", dir_ / "home/.cache", 077},
  };
  for (const Case& c : cases) {
    const ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    const mode_t old_mask = ::umask(c.umask);
    const Opened opened = OpenRuntime();
    ::umask(old_mask);
    ASSERT_EQ(opened.error, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(fs::path(opened.path).parent_path(), c.expected_parent) << c.name;
    ExpectPrivate(opened.path);
    ExpectPrivate(c.expected_parent);
    EXPECT_EQ(OpenRuntime().path, opened.path) << c.name << ": found again";
  }
}

// Another user's folder or a link under the cache entry's name, or a cache folder that cannot be
// had: the shared temporary folder takes over.
TEST_F(UserFolders, APlantedCacheEntryGivesWayToTheSharedTemporaryFolder) {
  const std::string entry = OpenRuntime().path;  // the name the cache entry has on this machine
  ASSERT_FALSE(entry.empty());
  fs::remove(entry);
  const std::string elsewhere = Folder("elsewhere");
  testing_support::PlantLink(elsewhere, entry, ::geteuid());
  Opened opened = OpenRuntime();
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  EXPECT_EQ(opened.path, SharedTemp(0));
  ExpectPrivate(opened.path);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  {
    const ScopedEnv no_cache("XDG_CACHE_HOME", dir_ / "no-such-home/cache");
    EXPECT_EQ(OpenRuntime().path, SharedTemp(0)) << "a cache folder that cannot be made";
  }
  if (!testing_support::CanPlantForAnotherUser()) {
    GTEST_SKIP() << "another user's folder is planted only as root";
  }
  fs::remove(entry);
  testing_support::PlantFolder(entry);
  EXPECT_EQ(OpenRuntime().path, SharedTemp(0));
}

// In the shared temporary folder another user can take any name first: those names are passed
// over, and once the user has a folder there, every later call finds that one, whatever is
// planted or removed around it.
TEST_F(UserFolders, NamesTakenInTheSharedTemporaryFolderArePassedOver) {
  if (!testing_support::CanPlantForAnotherUser()) {
    GTEST_SKIP() << "another user's folder is planted only as root";
  }
  const ScopedEnv no_cache("XDG_CACHE_HOME", dir_ / "no-such-home/cache");
  const std::string mine = Folder("mine");
  testing_support::PlantFolder(SharedTemp(0));                       // another user's, 0700
  testing_support::PlantFolder(SharedTemp(1), 0777);                 // another user's, open
  testing_support::PlantLink(mine, SharedTemp(2), ::geteuid());      // a link to a private one
  testing_support::PlantLink(mine, SharedTemp(3));                   // another user's link
  testing_support::PlantFile(SharedTemp(4), "", 0700, ::geteuid());  // a file
  ::mkdir(SharedTemp(5).c_str(), 0755);                              // the user's, but open
  Opened opened = OpenRuntime();
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  EXPECT_EQ(opened.path, SharedTemp(6));
  ExpectPrivate(opened.path);
  EXPECT_TRUE(fs::is_empty(mine));

  // The other user gives up the first name: the user's folder stays the one.
  fs::remove(SharedTemp(0));
  EXPECT_EQ(OpenRuntime().path, SharedTemp(6));
  EXPECT_FALSE(fs::exists(SharedTemp(0)));

  // Every name taken: no folder at all, rather than one another user holds.
  fs::remove(SharedTemp(6));
  testing_support::PlantFolder(SharedTemp(0));
  testing_support::PlantFolder(SharedTemp(6));
  for (int i = 7; i < 16; ++i) {
    testing_support::PlantFolder(SharedTemp(i));
  }
  EXPECT_EQ(OpenRuntime().error, ERROR_ACCESS_DENIED);
}

TEST(UserHomeFolder, HomeVariableThenThePasswordEntry) {
  {
    const ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(os::UserHomeFolder(), "/home/someone");
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(), {"relative"}}) {
    const ScopedEnv home("HOME", value);
    const std::string found = os::UserHomeFolder();
    EXPECT_TRUE(found.starts_with("/")) << found;
  }
}

}  // namespace
