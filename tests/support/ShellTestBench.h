// Shared pieces of the shell file-operation tests: name lists, running SHFileOperationW, a small
// tmpfs of its own, and file permissions that hold for root too.
#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ScriptedDialogHost.h"
#include "TempDir.h"
#include "platform/os/core/clock.h"
#include "platform/os/shell/fileop/fileop.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace testing_support {

// A double-NUL name list of the names (given in UTF-8).
inline std::u16string NameList(const std::vector<std::string>& names) {
  std::u16string list;
  for (const std::string& name : names) {
    list += os::FromUtf8(name);
    list += u'\0';
  }
  list += u'\0';
  return list;
}

// What a file-operation test works in: a temporary folder with the home trash inside it
// ($XDG_DATA_HOME is dir_/data), file names in UTF-8, a clock that stands still (no progress window
// appears unless the test moves it on), and the scripted dialog host.
class ShellTestBench {
 protected:
  ShellTestBench() { os::SetAnsiCharsetForTesting("UTF-8"); }
  ~ShellTestBench() { os::SetAnsiCharsetForTesting(std::nullopt); }
  ShellTestBench(const ShellTestBench&) = delete;
  ShellTestBench& operator=(const ShellTestBench&) = delete;

  std::string P(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
  ScopedEnv data_home_{"XDG_DATA_HOME", dir_ / "data"};
  os::VirtualClock clock_;
  os::ScopedClock clock_scope_{clock_};
  ScriptedDialogHost host_;
  os::ScopedDialogHost host_scope_{host_};
};

struct FileOpResult {
  int code = -1;
  BOOL aborted = FALSE;
};

inline FileOpResult RunFileOp(UINT func, const std::vector<std::string>& from,
                              const std::vector<std::string>& to, FILEOP_FLAGS flags,
                              HWND owner = nullptr) {
  const std::u16string from_list = NameList(from);
  const std::u16string to_list = NameList(to);
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = func;
  op.pFrom = from_list.c_str();
  op.pTo = to.empty() ? nullptr : to_list.c_str();
  op.fFlags = flags;
  op.fAnyOperationsAborted = TRUE;  // must be reset by the call
  op.hNameMappings = &op;           // likewise
  const int code = SHFileOperationW(&op);
  EXPECT_EQ(op.hNameMappings, nullptr);
  return {code, op.fAnyOperationsAborted};
}

// The names in a folder, sorted; hidden ones too.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A tmpfs of the given size mounted on a fresh folder for one scope: another file system, and
// one that fills up. Mounting needs root; without it Mounted() is false and the test skips that
// part. The mount lives in a mount namespace of the test's own (made once per process), so that
// it vanishes with the process whatever happens.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const std::string& size = "64k") : dir_("tmpfs") {
    static const bool private_namespace = [] {
      return ::unshare(CLONE_NEWNS) == 0 &&
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)private_namespace;
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) {
      ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// File permissions hold for the calling thread for one scope, also when it runs as root: the
// capabilities that override them are taken out of its effective set and put back afterwards.
class ScopedPermissionsApply {
 public:
  ScopedPermissionsApply() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      active_ = false;
      return;
    }
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ScopedPermissionsApply() {
    if (active_) {
      ::syscall(SYS_capset, &header_, saved_);
    }
  }
  ScopedPermissionsApply(const ScopedPermissionsApply&) = delete;
  ScopedPermissionsApply& operator=(const ScopedPermissionsApply&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace testing_support
