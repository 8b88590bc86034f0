#include "platform/os/file/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <random>
#include <vector>

#include "platform/os/core/dirstream.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"

namespace os {

namespace {

constexpr std::size_t kUniqueLength = 8;
constexpr std::string_view kUniqueDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// A small file of the system (/proc, /etc), whole; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    return std::nullopt;
  }
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd.Get(), buffer, sizeof buffer); });
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

// FNV-1a: a short, stable digest of the identities (not a secret, only a fingerprint).
std::uint32_t Digest(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The fields of /proc/<pid>/stat that tell a process: its pid (field 1), and after the command
// name (which may hold spaces and brackets) its state (field 3) and start time (field 22).
struct StatFields {
  std::int64_t pid = 0;
  char state = 0;
  std::uint64_t start = 0;
};

std::optional<StatFields> ParseStat(std::string_view text) {
  const auto open = text.find(" (");
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  StatFields fields;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + open, fields.pid);
  if (ec != std::errc() || end != text.data() + open) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') {
      rest.remove_prefix(1);
    }
    const auto end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) {
      return std::nullopt;
    }
    if (field == 3) {
      fields.state = value.front();
    } else if (field == 22) {
      const auto [ptr, ec] =
          std::from_chars(value.data(), value.data() + value.size(), fields.start);
      if (ec != std::errc() || ptr != value.data() + value.size()) {
        return std::nullopt;
      }
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return fields;
}

// What does not change in a process's life: the machine, the boot, the pid namespace.
struct SystemIdentity {
  bool known = false;
  bool machine_known = false;
  std::uint32_t place = 0;
  std::uint32_t boot = 0;
};

SystemIdentity ReadSystemIdentity() {
  SystemIdentity identity;
  const std::optional<std::string> boot = ReadSmallFile("/proc/sys/kernel/random/boot_id");
  char ns[64] = {};
  const ssize_t ns_length = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  if (!boot || Trimmed(*boot).empty() || ns_length <= 0) {
    return identity;
  }
  std::string machine;
  if (const std::optional<std::string> id = ReadSmallFile("/etc/machine-id")) {
    machine = std::string(Trimmed(*id));
  }
  identity.known = true;
  identity.machine_known = !machine.empty();
  identity.place = Digest(machine + "\n" + std::string(ns, static_cast<std::size_t>(ns_length)));
  identity.boot = Digest(Trimmed(*boot));
  return identity;
}

std::mutex g_lock;

std::string RandomUnique() {
  static std::mt19937_64 random{std::random_device{}()};
  std::string unique;
  const std::lock_guard<std::mutex> guard(g_lock);
  for (std::size_t i = 0; i < kUniqueLength; ++i) {
    unique += kUniqueDigits[random() % kUniqueDigits.size()];
  }
  return unique;
}

bool IsHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
         (text.size() == 1 || text.front() != '0');
}

}  // namespace

std::optional<WriterSelf> CurrentWriter() {
  static const SystemIdentity identity = ReadSystemIdentity();
  if (!identity.known) {
    return std::nullopt;
  }
  // The pid and start are asked again in a child made by fork, which has its own.
  static std::int64_t cached_pid = 0;
  static std::uint64_t cached_start = 0;
  const std::int64_t pid = ::getpid();
  std::uint64_t start = 0;
  {
    const std::lock_guard<std::mutex> guard(g_lock);
    if (cached_pid != pid) {
      // Only a /proc of this process's own pid namespace tells of the processes this one sees
      // (a container can show the machine's /proc, where pids mean other processes).
      const std::optional<std::string> text = ReadSmallFile("/proc/self/stat");
      const std::optional<StatFields> fields = text ? ParseStat(*text) : std::nullopt;
      if (!fields || fields->pid != pid) {
        return std::nullopt;
      }
      cached_pid = pid;
      cached_start = fields->start;
    }
    start = cached_start;
  }
  WriterSelf self;
  self.mark = {identity.place, identity.boot, pid, start};
  self.machine_known = identity.machine_known;
  return self;
}

ProcessSeen LookUpProcess(std::int64_t pid) {
  ProcessSeen seen;
  if (pid <= 0) {
    seen.state = ProcessSeen::State::kNone;
    return seen;
  }
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  errno = 0;
  const std::optional<std::string> text = ReadSmallFile(path.c_str());
  if (!text) {
    // ENOENT: no such process; ESRCH: it went while being read.
    seen.state = errno == ENOENT || errno == ESRCH ? ProcessSeen::State::kNone
                                                   : ProcessSeen::State::kUnknown;
    return seen;
  }
  const std::optional<StatFields> fields = ParseStat(*text);
  if (!fields || fields->pid != pid) {
    return seen;
  }
  if (fields->state == 'Z' || fields->state == 'X') {
    seen.state = ProcessSeen::State::kNone;  // a zombie writes nothing more
    return seen;
  }
  seen.state = ProcessSeen::State::kRunning;
  seen.start = fields->start;
  return seen;
}

bool WriterHasEnded(const WriterMark& mark, const WriterSelf& self, const ProcessLookup& look_up) {
  const WriterMark& own = self.mark;
  if (mark.place == 0 || mark.boot == 0 || own.place == 0 || own.boot == 0 ||
      mark.place != own.place) {
    return false;  // another machine or pid namespace, or no identity: nothing can be told
  }
  if (mark.boot != own.boot) {
    return self.machine_known;  // an earlier boot of this machine
  }
  if (mark.pid == own.pid && mark.start == own.start) {
    return false;  // this process
  }
  const ProcessSeen seen = look_up(mark.pid);
  switch (seen.state) {
    case ProcessSeen::State::kNone:
      return true;
    case ProcessSeen::State::kRunning:
      return seen.start != mark.start;  // another process under the same pid: the writer went
    case ProcessSeen::State::kUnknown:
      break;
  }
  return false;
}

std::string NameWithMark(std::string_view prefix, const WriterMark& mark, std::string_view unique,
                         std::string_view suffix) {
  char hex[2][9] = {};
  for (int i = 0; i < 2; ++i) {
    std::uint32_t value = i == 0 ? mark.place : mark.boot;
    for (int digit = 7; digit >= 0; --digit) {
      hex[i][digit] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    }
  }
  std::string name(prefix);
  name += hex[0];
  name += '-';
  name += hex[1];
  name += '-';
  name += std::to_string(mark.pid);
  name += '-';
  name += std::to_string(mark.start);
  name += '-';
  name += unique;
  name += suffix;
  return name;
}

std::string TemporaryName(std::string_view prefix, std::string_view suffix) {
  const std::optional<WriterSelf> self = CurrentWriter();
  return NameWithMark(prefix, self ? self->mark : WriterMark{}, RandomUnique(), suffix);
}

std::optional<WriterMark> MarkInName(std::string_view name, std::string_view prefix,
                                     std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() < prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::string_view parts[5];
  for (int i = 0; i < 5; ++i) {
    const auto dash = rest.find('-');
    if ((i < 4) == (dash == std::string_view::npos)) {
      return std::nullopt;  // four dashes exactly
    }
    parts[i] = rest.substr(0, dash);
    rest = i < 4 ? rest.substr(dash + 1) : std::string_view();
  }
  if (parts[0].size() != 8 || !IsHex(parts[0]) || parts[1].size() != 8 || !IsHex(parts[1]) ||
      !IsDecimal(parts[2]) || !IsDecimal(parts[3]) || parts[4].size() != kUniqueLength ||
      parts[4].find_first_not_of(kUniqueDigits) != std::string_view::npos) {
    return std::nullopt;
  }
  WriterMark mark;
  const auto number = [](std::string_view text, auto& value, int base) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size();
  };
  if (!number(parts[0], mark.place, 16) || !number(parts[1], mark.boot, 16) ||
      !number(parts[2], mark.pid, 10) || !number(parts[3], mark.start, 10)) {
    return std::nullopt;
  }
  return mark;
}

void RemoveLeftovers(int folder, std::string_view prefix, std::string_view suffix,
                     const LeftoverRemover& remove) {
  const std::optional<WriterSelf> self = CurrentWriter();
  if (!self) {
    return;
  }
  DirStream dir = DirStream::OpenAt(folder);
  if (!dir.Valid()) {
    return;
  }
  // Judged once the folder has been read: removing entries while reading it could hide others.
  std::vector<std::pair<std::string, WriterMark>> candidates;
  while (const dirent* entry = dir.Next()) {
    if (const std::optional<WriterMark> mark = MarkInName(entry->d_name, prefix, suffix)) {
      candidates.emplace_back(entry->d_name, *mark);
    }
  }
  dir = DirStream();
  const uid_t user = ::geteuid();
  for (const auto& [name, mark] : candidates) {
    struct stat st {};
    if (!WriterHasEnded(mark, *self, LookUpProcess) ||
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user) {
      continue;
    }
    remove(folder, name, st);
  }
}

}  // namespace os
