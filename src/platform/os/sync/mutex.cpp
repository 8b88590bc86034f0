#include "platform/os/sync/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/core/eintr.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"

namespace os {

namespace {

constexpr std::u16string_view kLocalPrefix = u"Local\\";
// Serialises the look-and-lock steps of every process on the folder, so that no process ever
// sees a lock file between its creator's exclusive test and its shared lock.
constexpr const char* kGuardFile = "sorix-mutex.guard";

class MutexState;

// The mutexes the current thread owns, so that its end abandons them.
struct ThreadOwnership {
  ThreadOwnership() = default;
  ThreadOwnership(const ThreadOwnership&) = delete;
  ThreadOwnership& operator=(const ThreadOwnership&) = delete;
  ~ThreadOwnership();
  std::vector<std::weak_ptr<MutexState>> owned;
};
thread_local ThreadOwnership t_ownership;

struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<MutexState>> named;
};

Registry& TheRegistry() {
  // Never destroyed: mutex handles still open at exit are freed during static destruction and
  // unregister themselves then.
  static Registry* registry = new Registry;
  return *registry;
}

// One mutex of this process, shared by all its handles. Holds the shared lock on the lock file.
class MutexState : public std::enable_shared_from_this<MutexState> {
 public:
  MutexState(std::string key, UniqueFd lock_file)
      : key_(std::move(key)), lock_file_(std::move(lock_file)) {}
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  ~MutexState() {
    lock_file_.Reset();  // the name is free for other processes from here on
    if (!key_.empty()) {
      auto& registry = TheRegistry();
      std::lock_guard<std::mutex> guard(registry.lock);
      auto it = registry.named.find(key_);
      if (it != registry.named.end() && it->second.expired()) {
        registry.named.erase(it);
      }
    }
  }

  DWORD Acquire(DWORD ms) {
    std::unique_lock<std::mutex> lock(lock_);
    const auto me = std::this_thread::get_id();
    if (owner_ == me) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    auto free = [this] { return owner_ == std::thread::id(); };
    if (ms == INFINITE) {
      changed_.wait(lock, free);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), free)) {
      return WAIT_TIMEOUT;
    }
    owner_ = me;
    count_ = 1;
    t_ownership.owned.push_back(weak_from_this());
    return std::exchange(abandoned_, false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    std::lock_guard<std::mutex> lock(lock_);
    if (owner_ != std::this_thread::get_id()) {
      return false;
    }
    if (--count_ == 0) {
      owner_ = std::thread::id();
      std::erase_if(t_ownership.owned, [this](const std::weak_ptr<MutexState>& weak) {
        auto state = weak.lock();
        return !state || state.get() == this;
      });
      changed_.notify_one();
    }
    return true;
  }

  // The end of a thread that still owns the mutex.
  void Abandon(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(lock_);
    if (owner_ == thread) {
      owner_ = std::thread::id();
      count_ = 0;
      abandoned_ = true;
      changed_.notify_one();
    }
  }

 private:
  const std::string key_;  // empty for an unnamed mutex
  UniqueFd lock_file_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread::id owner_;
  unsigned count_ = 0;
  bool abandoned_ = false;
};

ThreadOwnership::~ThreadOwnership() {
  const auto me = std::this_thread::get_id();
  for (auto& weak : owned) {
    if (auto state = weak.lock()) {
      state->Abandon(me);
    }
  }
}

class MutexObject : public WaitableObject {
 public:
  MutexObject(std::shared_ptr<MutexState> state, DWORD access)
      : state_(std::move(state)), access_(access) {}

  DWORD Wait(DWORD ms) override {
    if ((access_ & SYNCHRONIZE) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    return state_->Acquire(ms);
  }

  BOOL Release() {
    if ((access_ & MUTEX_MODIFY_STATE) == 0) {
      return FailWith(ERROR_ACCESS_DENIED);
    }
    return state_->Release() ? TRUE : FailWith(ERROR_NOT_OWNER);
  }

 private:
  std::shared_ptr<MutexState> state_;
  const DWORD access_;
};

std::mutex g_folder_hook_lock;
std::optional<std::string> g_folder_hook;

int Flock(int fd, int operation) {
  return RetryOnEintr([&] { return ::flock(fd, operation); });
}

DWORD OpenLockFolder(UniqueFd* folder) {
  {
    std::lock_guard<std::mutex> guard(g_folder_hook_lock);
    if (g_folder_hook) {
      return OpenPrivateFolder(*g_folder_hook, folder);
    }
  }
  std::string path;
  return OpenPrivateRuntimeFolder(folder, &path);
}

std::string FolderKey(int folder) {
  struct stat st {};
  ::fstat(folder, &st);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/";
}

// Opens the lock file under the guard and takes its shared lock. `create`: make it when missing
// (CreateMutexW); otherwise a file that nobody holds means there is no such mutex (OpenMutexW).
DWORD OpenLockFile(int folder, const std::string& name, bool create, UniqueFd* out, bool* existed) {
  UniqueFd guard(::openat(folder, kGuardFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!guard.Valid() || Flock(guard.Get(), LOCK_EX) != 0) {
    return ErrorFromErrno(errno);
  }
  UniqueFd fd(::openat(folder, name.c_str(),
                       O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);  // ENOENT: ERROR_FILE_NOT_FOUND
  }
  if (Flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: the mutex does not exist.
    if (!create) {
      return ERROR_FILE_NOT_FOUND;
    }
    *existed = false;
    // Turning the lock into a shared one is not atomic; the guard keeps everyone out meanwhile.
    if (Flock(fd.Get(), LOCK_SH) != 0) {
      return ErrorFromErrno(errno);
    }
  } else if (errno == EWOULDBLOCK) {
    *existed = true;
    if (Flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
      return ERROR_ACCESS_DENIED;  // held exclusively by something outside this protocol
    }
  } else {
    return ErrorFromErrno(errno);
  }
  *out = std::move(fd);
  return ERROR_SUCCESS;
}

std::u16string_view WithoutLocalPrefix(std::u16string_view name) {
  if (name.starts_with(kLocalPrefix)) {
    name.remove_prefix(kLocalPrefix.size());
  }
  return name;
}

// Finds or opens the named mutex. Returns the state, or null with the last error set.
std::shared_ptr<MutexState> NamedMutex(std::u16string_view name, bool create, bool* existed) {
  if (name.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  UniqueFd folder;
  if (DWORD error = OpenLockFolder(&folder); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  const std::string file = MutexLockFileName(name);
  const std::string key = FolderKey(folder.Get()) + file;
  auto& registry = TheRegistry();
  std::shared_ptr<MutexState> state;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    state = registry.named[key].lock();
    if (state) {
      *existed = true;
    } else {
      UniqueFd lock_file;
      if (DWORD error = OpenLockFile(folder.Get(), file, create, &lock_file, existed);
          error != ERROR_SUCCESS) {
        registry.named.erase(key);
        SetLastError(error);
        return nullptr;
      }
      state = std::make_shared<MutexState>(key, std::move(lock_file));
      registry.named[key] = state;
    }
  }
  return state;
}

}  // namespace

std::string MutexLockFileName(std::u16string_view name) {
  name = WithoutLocalPrefix(name);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a over the UTF-16 units
  for (char16_t c : name) {
    hash = (hash ^ static_cast<std::uint64_t>(c)) * 0x100000001b3ULL;
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (plain) {
      escaped += static_cast<char>(c);
    } else if (c < 0x80) {
      escaped += '%';
      escaped += kHex[(c >> 4) & 0xF];
      escaped += kHex[c & 0xF];
    } else {
      escaped += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) {
        escaped += kHex[(c >> shift) & 0xF];
      }
    }
  }
  constexpr std::size_t kMaxEscaped = 180;
  if (escaped.size() > kMaxEscaped) {
    escaped.resize(120);
    escaped += '-';
    for (int shift = 60; shift >= 0; shift -= 4) {
      escaped += kHex[(hash >> shift) & 0xF];
    }
  }
  return "sorix-mutex-" + escaped + ".lock";
}

DWORD OpenMutexFolder(UniqueFd* folder) {
  return OpenLockFolder(folder);
}

void SetMutexFolderForTesting(std::optional<std::string> folder) {
  std::lock_guard<std::mutex> guard(g_folder_hook_lock);
  g_folder_hook = std::move(folder);
}

}  // namespace os

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*lpMutexAttributes*/, BOOL bInitialOwner,
                    LPCWSTR lpName) {
  std::shared_ptr<os::MutexState> state;
  bool existed = false;
  if (lpName == nullptr || *lpName == u'\0') {
    state = std::make_shared<os::MutexState>(std::string(), os::UniqueFd());
  } else {
    state = os::NamedMutex(lpName, /*create=*/true, &existed);
    if (!state) {
      return nullptr;
    }
  }
  if (bInitialOwner && !existed) {
    state->Acquire(0);
  }
  HANDLE handle = os::AddHandle(std::make_shared<os::MutexObject>(state, MUTEX_ALL_ACCESS));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL /*bInheritHandle*/, LPCWSTR lpName) {
  if (lpName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (*lpName == u'\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);  // unnamed mutexes cannot be opened by name
    return nullptr;
  }
  bool existed = false;
  auto state = os::NamedMutex(lpName, /*create=*/false, &existed);
  if (!state) {
    return nullptr;
  }
  return os::AddHandle(std::make_shared<os::MutexObject>(state, dwDesiredAccess));
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto object = os::FindHandleAs<os::MutexObject>(hMutex);
  if (!object) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  return object->Release();
}
