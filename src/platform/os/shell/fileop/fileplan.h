// The plan of a file operation: which source goes where, worked out before anything is done, so
// that a name that does not exist, a destination that cannot take the sources, or a folder that
// would land inside itself stops the operation while everything is still untouched. Pure logic
// over a FileView.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/fileoptypes.h"
#include "platform/os/shell/fileview.h"
#include "platform/os/text/ustring.h"

namespace os {

// What an operation finds at a target.
enum class Conflict {
  kNone,     // nothing: the source goes there
  kReplace,  // a file or link: the source takes its place once the user agrees
  kMerge,    // a folder, and the source is a folder too: its contents go in once the user agrees
};

struct PlanStep {
  std::string source;                 // absolute
  std::string target;                 // absolute; empty for a delete
  EntryKind kind = EntryKind::kFile;  // the source's own kind (a link is a link)
  Conflict conflict = Conflict::kNone;
  bool cross_device = false;  // a move whose target lies on another file system
  std::uint64_t items = 0;    // entries below and including the source
  std::uint64_t bytes = 0;    // bytes of the regular files among them
};

struct FilePlan {
  DWORD error = ERROR_SUCCESS;           // not 0: the operation must not start
  std::string error_path;                // the name the error is about
  std::vector<std::string> new_folders;  // missing destination folders to make, outermost first
  std::vector<PlanStep> steps;           // in the order of the source names
  std::uint64_t total_items = 0;
  std::uint64_t total_bytes = 0;  // bytes that are copied (copies and moves across devices)
};

struct FileOpRequest {
  UINT func = 0;  // FO_*
  FILEOP_FLAGS flags = 0;
  std::vector<UnicodeString> from;
  std::vector<UnicodeString> to;
};

// The plan, as the flags say:
// - FO_COPY and FO_MOVE: without FOF_MULTIDESTFILES every source goes to the one destination;
//   with it the n-th source goes to the n-th destination (the counts must agree). A destination
//   that is a folder receives the sources by their names. A destination that does not exist is
//   the new name of a single source (one name, no wildcard, no trailing "/"), otherwise the
//   folder to make for them. A move drops a source that lies inside an earlier one (it goes
//   with it).
// - FO_RENAME: sources paired with new names as above, each in its own folder (DE_DIFFDIR
//   otherwise); no wildcards.
// - FO_DELETE: the sources; duplicates and sources inside other sources are dropped.
// FOF_RENAMEONCOLLISION turns every conflict into a free name; FOF_FILESONLY lets wildcards
// match files only.
FilePlan PlanFileOperation(const FileOpRequest& request, const FileView& view);

// The conflict at a target for a source of the given kind, or the DE_* error that forbids it
// (DE_FLDDESTISFILE, DE_FILEDESTISFLD). target is nothing when the target does not exist.
struct TargetCheck {
  DWORD error = ERROR_SUCCESS;
  Conflict conflict = Conflict::kNone;
};
TargetCheck CheckTarget(EntryKind source, const std::optional<EntryInfo>& target);

// The first of "stem (2).ext", "stem (3).ext", ... for which taken is false; a folder keeps its
// whole name as stem ("folder (2)"), and so does a name whose only dot is its first character.
std::string CollisionFreeName(const std::string& target, bool folder,
                              const std::function<bool(const std::string&)>& taken);

}  // namespace os
