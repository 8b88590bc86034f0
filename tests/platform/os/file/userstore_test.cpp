// The per-user store: the files kept beside the executable (settings, Update.bat, lpcsp.exe) go
// to the user's store when the executable's folder may not be written, and are read from there
// first; in a folder that may be written everything stays beside the executable. The parts that
// need permissions to bind run as an ordinary user also when the suite runs as root.
#include "platform/os/file/userstore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Files.h"
#include "Planted.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileapi.h"
#include "platform/os/file/filestore.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/text/pathbytes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::RunUnprivileged;
using testing_support::ScopedEnv;
using testing_support::WriteBytes;

// Every regular file below root, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      found.insert(fs::relative(entry.path(), root).string());
    }
  }
  return found;
}

std::string Read(const std::string& path) {
  std::string bytes;
  const DWORD error = os::ReadWholeFile(os::BytesToPath(path), &bytes);
  return error == ERROR_SUCCESS ? bytes : "error " + std::to_string(error);
}

DWORD Write(const std::string& path, std::string_view bytes) {
  return os::ReplaceFileAtomically(os::BytesToPath(path), bytes);
}

std::string ShortName(const std::string& path) {
  const std::u16string wide = os::BytesToPath(path);
  char16_t buffer[1024] = {};
  return GetShortPathNameW(wide.c_str(), buffer, 1024) == 0
             ? std::string()
             : os::PathToBytes(std::u16string(buffer)).value_or(std::string());
}

// Whether a regular file is found at path where the tool looks for its kept files (the store
// first when that holds one).
bool SeenAsFile(const std::string& path) {
  std::string place;
  return os::PlaceOfKeptFile(path, os::StoreAccess::kRead, &place) == ERROR_SUCCESS &&
         fs::is_regular_file(place);
}

std::string Located(const std::string& path) {
  std::string found;
  return os::LocateApplication(path, &found) == ERROR_SUCCESS ? found : std::string();
}

// The tool installed in root/app (its executable root/app/SorixUpdater), the user's data folder
// root/home/data, and nothing else.
class UserStore : public ::testing::Test {
 protected:
  UserStore() {
    fs::create_directories(app_);
    fs::create_directories(dir_ / "home");
    WriteBytes(app_ + "/SorixUpdater", "tool");
    os::SetExecutablePathForTesting(os::BytesToPath(app_ + "/SorixUpdater"));
  }
  ~UserStore() override { os::SetExecutablePathForTesting(std::nullopt); }

  // The executable's folder as a system-wide install leaves it: nobody may write to it.
  void MakeAppReadOnly() {
    fs::create_directories(app_ + "/Lang");
    fs::permissions(app_, fs::perms(0555));
  }

  testing_support::TempDir dir_{"userstore"};
  std::string app_ = dir_ / "app";
  std::string data_ = dir_ / "home/data";
  std::string store_ = data_ + "/sorixupdater";
  ScopedEnv data_home_{"XDG_DATA_HOME", data_};
  ScopedEnv home_{"HOME", dir_ / "home"};
};

TEST_F(UserStore, StoreFolderFollowsTheDataHomeElseTheHomeFolder) {
  const std::string home = dir_ / "home";
  const struct {
    std::optional<std::string> data_home;
    std::string expected;
  } cases[] = {
      {data_, store_},
      {data_ + "//", store_},
      {"relative/data", home + "/.local/share/sorixupdater"},  // not absolute: not used
      {std::nullopt, home + "/.local/share/sorixupdater"},
  };
  for (const auto& c : cases) {
    const ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(os::UserStoreFolder(), c.expected) << c.data_home.value_or("(unset)");
  }
}

TEST_F(UserStore, WritableFolderKeepsEverythingBesideTheExecutable) {
  for (const std::string name : {"SorixUpdater.ini", "Update.bat"}) {
    EXPECT_EQ(Write(app_ + "/" + name, "beside"), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    EXPECT_EQ(Read(app_ + "/" + name), "beside") << name;
  }
  // A store that holds copies already is not looked at while the folder may be written.
  WriteBytes(store_ + "/lpcsp.exe", "in store");
  WriteBytes(store_ + "/Update.bat", "in store");
  WriteBytes(app_ + "/lpcsp.exe", "beside");
  EXPECT_EQ(Read(app_ + "/Update.bat"), "beside");
  EXPECT_EQ(ShortName(app_ + "/Update.bat"), app_ + "/Update.bat");
  EXPECT_EQ(Located(app_ + "/lpcsp.exe"), app_ + "/lpcsp.exe");
  EXPECT_EQ(FilesBelow(dir_.Path()),
            (std::set<std::string>{"app/SorixUpdater", "app/SorixUpdater.ini", "app/Update.bat",
                                   "app/lpcsp.exe", "home/data/sorixupdater/lpcsp.exe",
                                   "home/data/sorixupdater/Update.bat"}));
}

TEST_F(UserStore, ReadOnlyFolderSendsTheKeptFilesToTheStore) {
  MakeAppReadOnly();
  RunUnprivileged({dir_.Path()}, [&] {
    // The settings and the batch file go to the store, which is made private to the user; any
    // spelling of the executable's folder is the same folder.
    const struct {
      std::string written;
      std::string lands;
    } cases[] = {
        {app_ + "/SorixUpdater.ini", store_ + "/SorixUpdater.ini"},
        {app_ + "/Update.bat", store_ + "/Update.bat"},
        {dir_ / "app/../app/./Update.bat", store_ + "/Update.bat"},
    };
    for (const auto& c : cases) {
      const std::string bytes = "for " + c.written;
      ASSERT_EQ(Write(c.written, bytes), static_cast<DWORD>(ERROR_SUCCESS)) << c.written;
      EXPECT_EQ(ReadBytes(c.lands), bytes) << c.written;
      EXPECT_EQ(Read(c.written), bytes) << c.written;
      EXPECT_EQ(ShortName(c.written), c.lands) << c.written;
      EXPECT_TRUE(SeenAsFile(c.written)) << c.written;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(store_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(data_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Other names are not redirected: the folder refuses them as it is.
    EXPECT_EQ(Write(app_ + "/notes.txt", "x"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    fs::permissions(app_ + "/Lang", fs::perms(0555));
    EXPECT_EQ(Write(app_ + "/Lang/Update.bat", "x"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  });
  EXPECT_EQ(FilesBelow(dir_.Path()),
            (std::set<std::string>{"app/SorixUpdater", "home/data/sorixupdater/SorixUpdater.ini",
                                   "home/data/sorixupdater/Update.bat"}));
}

TEST_F(UserStore, ReadOnlyFolderReadsTheStoreFirstThenBesideTheExecutable) {
  // What the administrator put beside the tool, and what the user has in the store.
  WriteBytes(app_ + "/SorixUpdater.ini", "installed settings");
  WriteBytes(app_ + "/lpcsp.exe", "installed programmer");
  fs::permissions(app_ + "/lpcsp.exe", fs::perms(0755));
  MakeAppReadOnly();
  RunUnprivileged({dir_.Path()}, [&] {
    // Nothing in the store yet: everything is found beside the executable.
    EXPECT_EQ(Read(app_ + "/SorixUpdater.ini"), "installed settings");
    EXPECT_EQ(Read(app_ + "/Update.bat"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SeenAsFile(app_ + "/Update.bat"));
    EXPECT_EQ(Located(app_ + "/lpcsp.exe"), app_ + "/lpcsp.exe");
    EXPECT_FALSE(fs::exists(store_)) << "a read makes no store";

    // The user's own settings and programmer, in the store: found there first.
    fs::create_directories(store_);
    fs::permissions(store_, fs::perms(0700));
    WriteBytes(store_ + "/SorixUpdater.ini", "user settings");
    WriteBytes(store_ + "/lpcsp.exe", "user programmer");
    EXPECT_EQ(Read(app_ + "/SorixUpdater.ini"), "user settings");
    EXPECT_EQ(Located(app_ + "/lpcsp.exe"), store_ + "/lpcsp.exe");
    EXPECT_EQ(ShortName(app_ + "/lpcsp.exe"), store_ + "/lpcsp.exe");
    EXPECT_TRUE(SeenAsFile(app_ + "/lpcsp.exe"));
    // A save replaces the store's copy and leaves the installed one alone.
    ASSERT_EQ(Write(app_ + "/SorixUpdater.ini", "saved"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Read(app_ + "/SorixUpdater.ini"), "saved");
  });
  EXPECT_EQ(ReadBytes(app_ + "/SorixUpdater.ini"), "installed settings");
  EXPECT_EQ(FilesBelow(dir_.Path()),
            (std::set<std::string>{"app/SorixUpdater", "app/SorixUpdater.ini", "app/lpcsp.exe",
                                   "home/data/sorixupdater/SorixUpdater.ini",
                                   "home/data/sorixupdater/lpcsp.exe"}));
}

// A store the user does not hold alone is neither read nor written: a link in its place, a folder
// others may write to, another user's folder.
TEST_F(UserStore, StoreThatIsNotTheUsersOwnIsRefused) {
  if (!testing_support::CanPlantForAnotherUser()) {
    GTEST_SKIP() << "planting for another user needs root";
  }
  WriteBytes(app_ + "/lpcsp.exe", "installed programmer");
  MakeAppReadOnly();
  fs::create_directories(data_);
  // The ordinary user may pass through to the data folder, and owns it; the rest stays root's, so
  // that each planted store keeps the owner it was given.
  using testing_support::kUnprivilegedGid;
  using testing_support::kUnprivilegedUid;
  for (const std::string& folder : {dir_.Path(), dir_ / "home", data_}) {
    ASSERT_EQ(::chown(folder.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0) << folder;
  }
  const std::string elsewhere = dir_ / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a folder of the user's",
       [&] {
         fs::create_directories(elsewhere);
         fs::permissions(elsewhere, fs::perms(0700));
         ASSERT_EQ(::chown(elsewhere.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
         testing_support::PlantLink(elsewhere, store_, kUnprivilegedUid);
       }},
      {"a folder others may write to",
       [&] {
         testing_support::PlantFolder(store_, 0777, kUnprivilegedUid);
         fs::permissions(store_, fs::perms(0777));
       }},
      {"another user's folder", [&] { testing_support::PlantFolder(store_, 0755); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store_);
    fs::remove_all(elsewhere);
    c.plant();
    WriteBytes(store_ + "/lpcsp.exe", "planted programmer");
    RunUnprivileged({}, [&] {
      EXPECT_EQ(Write(app_ + "/Update.bat", "x"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      EXPECT_EQ(Located(app_ + "/lpcsp.exe"), app_ + "/lpcsp.exe");
    });
  }
}

}  // namespace
