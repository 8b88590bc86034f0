#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/process_spawn.h"
#include "platform/os/process/threadnice.h"

extern char** environ;

namespace os {

namespace {

// The errno conversion of this backend. EAGAIN from a spawn means that the user's processes or the
// system's resources ran out (not a lock held elsewhere, as it means for a port).
DWORD SpawnError(int err) {
  return err == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(err);
}

// Scope guards for the spawn attribute objects.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool Ok() const { return ok_; }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) {
      ::posix_spawnattr_destroy(&attributes_);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool Ok() const { return ok_; }
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

std::vector<char*> PointerArray(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) {
    out.push_back(const_cast<char*>(s.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

// Returns 0 and the child, or an errno value.
int Spawn(const SpawnRequest& request, SpawnedChild* child) {
  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.Ok() || !attributes.Ok()) {
    return ENOMEM;
  }

  // Standard streams. A given descriptor is first copied above 2, so that putting one stream in
  // place can never overwrite the source of another (a pipe end that happens to be descriptor 1).
  std::array<UniqueFd, 3> copies;
  if (request.controlling_terminal) {
    // Opened after setsid (glibc runs the file actions after the attributes), without
    // O_NOCTTY: the session leader's first terminal becomes its controlling terminal.
    int rc = ::posix_spawn_file_actions_addopen(actions.Get(), 0,
                                                request.controlling_terminal->c_str(), O_RDWR, 0);
    for (int target = 1; target < 3 && rc == 0; ++target) {
      rc = ::posix_spawn_file_actions_adddup2(actions.Get(), 0, target);
    }
    if (rc != 0) {
      return rc;
    }
  }
  for (int target = 0; target < 3 && !request.controlling_terminal; ++target) {
    const StdStream& stream = request.streams[static_cast<std::size_t>(target)];
    int rc = 0;
    switch (stream.kind) {
      case StdStream::Kind::kFd: {
        UniqueFd& copy = copies[static_cast<std::size_t>(target)];
        copy.Reset(::fcntl(stream.fd, F_DUPFD_CLOEXEC, 3));
        if (!copy.Valid()) {
          return errno;
        }
        rc = ::posix_spawn_file_actions_adddup2(actions.Get(), copy.Get(), target);
        break;
      }
      case StdStream::Kind::kInherit:
        if (::fcntl(target, F_GETFD) != -1) {
          break;
        }
        [[fallthrough]];  // the caller has none: never leave the number free for another file
      case StdStream::Kind::kNull:
        rc = ::posix_spawn_file_actions_addopen(actions.Get(), target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
    }
    if (rc != 0) {
      return rc;
    }
  }
  if (request.working_directory) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.Get(),
                                                        request.working_directory->c_str());
        rc != 0) {
      return rc;
    }
  }
  // Whatever descriptors this process holds without close-on-exec, the child gets none of them.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3); rc != 0) {
    return rc;
  }

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attributes.Get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.Get(), &all);
  if (request.controlling_terminal) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (request.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(attributes.Get(), 0);
  }
  ::posix_spawnattr_setflags(attributes.Get(), flags);

  std::vector<char*> argv = PointerArray(request.argv);
  std::vector<char*> envp;
  if (request.environment) {
    envp = PointerArray(*request.environment);
  }
  char* const* env = request.environment ? envp.data() : environ;

  pid_t pid = -1;
  int rc = 0;
  auto spawn = [&] {
    rc = ::posix_spawn(&pid, request.program.c_str(), actions.Get(), attributes.Get(), argv.data(),
                       env);
  };
  int current = 0;  // stays 0 when it cannot be read
  ReadThreadNice(CurrentThreadTid(), &current);
  if (request.nice && *request.nice != current) {
    // Spawn from a thread of its own that takes the child's nice value first: the child starts
    // with it, and the caller's own threads keep theirs.
    try {
      std::thread spawner([&] {
        SetThreadNice(CurrentThreadTid(), *request.nice);
        spawn();
      });
      spawner.join();
    } catch (const std::system_error& error) {
      return error.code().value();  // no thread to spawn from (EAGAIN)
    }
  } else {
    spawn();
  }
  if (rc != 0) {
    return rc;
  }

  // The child is ours and unreaped, so its id cannot have been reused yet. The descriptor comes
  // with close-on-exec set.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.Valid()) {
    // Without a process descriptor the child cannot be watched safely: end it and report.
    const int err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    RetryOnEintr([&] { return ::waitpid(pid, &status, 0); });
    return err;
  }
  child->pid = pid;
  child->pidfd = std::move(pidfd);
  return 0;
}

}  // namespace

DWORD SpawnProcess(const SpawnRequest& request, SpawnedChild* child) {
  return SpawnError(Spawn(request, child));
}

}  // namespace os
