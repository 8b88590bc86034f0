// Temporary entries that name their writer, and the removal of those whose writer has ended.
//
// A file or folder written under a temporary name and renamed into place when whole stays behind
// when its writer is killed, or the machine stops, before the rename. Its name carries a mark of
// the writer, so that a later writer in the same folder can tell a leftover of an ended process
// (removed) from an entry that is still being written (kept):
//
//   <prefix><place>-<boot>-<pid>-<start>-<unique><suffix>
//
//   place   8 hex digits: a hash of the machine's identity (/etc/machine-id) and of the writer's
//           pid namespace
//   boot    8 hex digits: a hash of the kernel's boot id (/proc/sys/kernel/random/boot_id)
//   pid     the writer's pid in its namespace, decimal
//   start   the writer's start, in clock ticks after boot (/proc/<pid>/stat), decimal
//   unique  8 characters of 0-9 and a-z, at random
//
// A writer has ended when its place is this process's and its boot is an earlier one (the machine
// has started again since: none of its processes lives); or when place and boot are this
// process's and its pid names no process, a zombie, or a process that started at another time
// (the pid was handed out again). Anything else counts as running: a writer on another machine
// that shares the folder, one in a container with pids of its own, one whose start cannot be read,
// one whose machine has no identity to go by. So an entry is never removed on a guess; the price
// is that such leftovers stay.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Who writes a temporary entry.
struct WriterMark {
  std::uint32_t place = 0;
  std::uint32_t boot = 0;
  std::int64_t pid = 0;
  std::uint64_t start = 0;

  bool operator==(const WriterMark&) const = default;
};

// What the calling process knows of itself: its mark, and whether its machine has an identity
// (without one, "an earlier boot of this machine" cannot be told from "another machine").
struct WriterSelf {
  WriterMark mark;
  bool machine_known = false;
};

// The calling process's own; nothing when the system does not tell it (no /proc). Cheap after
// the first call in a process.
std::optional<WriterSelf> CurrentWriter();

// A process as the system shows it now.
struct ProcessSeen {
  enum class State { kNone, kRunning, kUnknown };
  State state = State::kUnknown;  // kNone also for a zombie: it writes nothing more
  std::uint64_t start = 0;        // when kRunning
};
using ProcessLookup = std::function<ProcessSeen(std::int64_t pid)>;

// /proc/<pid>/stat of this system.
ProcessSeen LookUpProcess(std::int64_t pid);

// Whether the writer of mark has ended, judged by self with look_up (see the top of this file).
bool WriterHasEnded(const WriterMark& mark, const WriterSelf& self, const ProcessLookup& look_up);

// A fresh temporary name for an entry that the calling process writes. Without a mark of its own
// (CurrentWriter() empty) the name carries an empty mark, which nobody ever judges ended.
std::string TemporaryName(std::string_view prefix, std::string_view suffix);

// The name for mark with the given unique part (8 characters of 0-9 and a-z).
std::string NameWithMark(std::string_view prefix, const WriterMark& mark, std::string_view unique,
                         std::string_view suffix);

// The mark that name carries; nothing unless name is exactly prefix, a mark, a unique part and
// suffix, as NameWithMark writes them (so that an entry that merely looks alike is passed over).
std::optional<WriterMark> MarkInName(std::string_view name, std::string_view prefix,
                                     std::string_view suffix);

// Removes from the open folder the entries named by prefix and suffix whose writer has ended and
// which belong to the caller's user (another user's entries are never touched, even where the
// folder would allow it). remove takes one entry away (it gets the folder, the name and the
// entry's lstat); what it cannot remove stays. Nothing happens when the caller has no mark of its
// own. Errors are not reported: a leftover that stays harms nothing but space.
using LeftoverRemover =
    std::function<void(int folder, const std::string& name, const struct stat& entry)>;
void RemoveLeftovers(int folder, std::string_view prefix, std::string_view suffix,
                     const LeftoverRemover& remove);

}  // namespace os
