/*
 * Works out a whole file operation before anything is changed, reading the file system only
 * through a FileView. Names become absolute paths, wildcards become items, and an item that is
 * copied, moved or renamed gets a target and a conflict. Steps are planned as if the earlier ones
 * had run: planned_ holds what they will leave, and target lookups ask it before the disk. Helpers
 * return false once an error is stored, and Run then empties the plan, so a caller gets the
 * complete list or none. CheckTarget also serves the execution, which repeats the check on the
 * state it finds.
 */
#include "platform/os/shell/fileop/fileplan.h"

#include <map>
#include <utility>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/wildcard.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

struct Item {
  std::string path;
  EntryInfo info;
};

// Good for a single Run: plan_ and planned_ fill up as it goes and are not reset for another. The
// request and the view are held by reference and must outlive it.
class Planner {
 public:
  Planner(const FileOpRequest& request, const FileView& view)
      : request_(request), view_(view), cwd_(view.CurrentFolder()) {}

  FilePlan Run();

 private:
  bool Fail(DWORD code, const std::string& path) {
    plan_.error = code;
    plan_.error_path = path;
    return false;
  }
  bool Fail(DWORD code, const UnicodeString& name) {
    const std::optional<std::string> bytes = PathToBytes(name);
    return Fail(code, bytes ? *bytes : ToUtf8(name));
  }
  bool Flag(FILEOP_FLAGS flag) const { return (request_.flags & flag) != 0; }

  bool ToPath(const UnicodeString& name, std::string* path, bool* trailing_slash = nullptr);
  bool Expand(const UnicodeString& name, std::vector<Item>* items);
  bool PlanNewFolders(const std::string& folder);
  // What is (or will be, after the steps planned so far) at path.
  std::optional<EntryInfo> Existing(const std::string& path) const;
  bool PlanGroup(const UnicodeString& destination, const std::vector<UnicodeString>& sources);
  bool PlanTransfer(const Item& item, std::string target);
  bool PlanRename(const UnicodeString& from, const UnicodeString& to);
  bool PlanDelete();
  void Count(const std::string& path, const EntryInfo& info, PlanStep* step) const;
  std::uint64_t DeviceOfFolder(std::string folder) const;
  std::string ResolvedTarget(const std::string& target) const;
  void AddStep(PlanStep step, EntryKind result);

  const FileOpRequest& request_;
  const FileView& view_;
  const std::string cwd_;
  FilePlan plan_;
  std::map<std::string, EntryKind> planned_;  // what the planned steps leave at their targets
};

FilePlan Planner::Run() {
  if (request_.from.empty()) {
    Fail(ERROR_INVALID_PARAMETER, std::string());
    return plan_;
  }
  const bool multi = Flag(FOF_MULTIDESTFILES);
  switch (request_.func) {
    case FO_DELETE:
      PlanDelete();
      break;
    case FO_COPY:
    case FO_MOVE:
    case FO_RENAME:
      if (request_.to.empty()) {
        Fail(DE_INVALIDFILES, std::string());
        break;
      }
      // Pairs need equal counts: 2 sources with 3 destinations is DE_MANYDEST, 3 with 2 is
      // DE_MANYSRC1DEST.
      if (multi && request_.to.size() != request_.from.size()) {
        Fail(request_.to.size() > request_.from.size() ? DE_MANYDEST : DE_MANYSRC1DEST,
             std::string());
        break;
      }
      if (!multi && request_.to.size() > 1) {
        Fail(DE_MANYDEST, std::string());
        break;
      }
      if (request_.func == FO_RENAME) {
        if (!multi && request_.from.size() > 1) {
          Fail(DE_MANYSRC1DEST, std::string());
          break;
        }
        for (std::size_t i = 0; i < request_.from.size(); ++i) {
          if (!PlanRename(request_.from[i], request_.to[i])) {
            break;
          }
        }
      } else if (multi) {
        for (std::size_t i = 0; i < request_.from.size(); ++i) {
          if (!PlanGroup(request_.to[i], {request_.from[i]})) {
            break;
          }
        }
      } else {
        PlanGroup(request_.to.front(), request_.from);
      }
      break;
    default:
      Fail(ERROR_INVALID_PARAMETER, std::string());
      break;
  }
  // If the third of five sources fails, the steps of the first two are dropped as well.
  if (plan_.error != ERROR_SUCCESS) {
    plan_.steps.clear();
    plan_.new_folders.clear();
    plan_.total_items = plan_.total_bytes = 0;
  }
  return plan_;
}

bool Planner::ToPath(const UnicodeString& name, std::string* path, bool* trailing_slash) {
  const std::optional<std::string> bytes = PathToBytes(name);
  if (!bytes) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION, name);
  }
  if (trailing_slash != nullptr) {
    *trailing_slash = !bytes->empty() && bytes->back() == '/';
  }
  *path = AbsolutePath(*bytes, cwd_);
  return true;
}

bool Planner::Expand(const UnicodeString& name, std::vector<Item>* items) {
  const auto slash = name.rfind(u'/');
  const UnicodeString folder_part =
      slash == UnicodeString::npos ? UnicodeString() : name.substr(0, slash + 1);
  const UnicodeString last = slash == UnicodeString::npos ? name : name.substr(slash + 1);
  if (HasWildcard(folder_part)) {
    return Fail(DE_INVALIDFILES, name);
  }
  if (!HasWildcard(last)) {
    Item item;
    if (!ToPath(name, &item.path)) {
      return false;
    }
    if (const DWORD rc = view_.Lstat(item.path, &item.info); rc != ERROR_SUCCESS) {
      return Fail(rc, item.path);
    }
    items->push_back(std::move(item));
    return true;
  }
  std::string folder;
  if (!ToPath(folder_part, &folder)) {
    return false;
  }
  std::vector<std::string> names;
  if (const DWORD rc = view_.List(folder, &names); rc != ERROR_SUCCESS) {
    return Fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc, folder);
  }
  bool matched = false;
  for (const std::string& entry : names) {
    if (!MatchesWildcard(last, BytesToPath(entry))) {
      continue;
    }
    Item item{JoinPath(folder, entry), {}};
    if (view_.Lstat(item.path, &item.info) != ERROR_SUCCESS) {
      continue;  // gone since the folder was listed
    }
    if (Flag(FOF_FILESONLY) && item.info.kind == EntryKind::kFolder) {
      continue;
    }
    matched = true;
    items->push_back(std::move(item));
  }
  // Entries that vanished or were left out by FOF_FILESONLY do not count as matches, so a pattern
  // that hits only folders can still fail.
  return matched || Fail(ERROR_FILE_NOT_FOUND, name);
}

std::optional<EntryInfo> Planner::Existing(const std::string& path) const {
  // The plan comes before the disk. Of an entry that is only planned the kind is known but no
  // inode, which is why callers test inode != 0 before comparing identities.
  if (const auto it = planned_.find(path); it != planned_.end()) {
    EntryInfo info;
    info.kind = it->second;
    return info;
  }
  EntryInfo info;
  if (view_.Lstat(path, &info) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return info;
}

// Climbs from folder until it meets a folder that exists or is planned. With only /a present,
// /a/b/c collects /a/b/c and then /a/b; the reversed loop adds /a/b first, because a folder can be
// made only inside its parent.
bool Planner::PlanNewFolders(const std::string& folder) {
  std::vector<std::string> missing;
  std::string path = folder;
  for (;;) {
    if (const auto it = planned_.find(path); it != planned_.end()) {
      if (it->second != EntryKind::kFolder) {
        return Fail(DE_FLDDESTISFILE, path);
      }
      break;
    }
    EntryInfo info;
    const DWORD rc = view_.Stat(path, &info);
    if (rc == ERROR_SUCCESS) {
      if (info.kind != EntryKind::kFolder) {
        return Fail(DE_FLDDESTISFILE, path);
      }
      break;
    }
    if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) {
      return Fail(rc, path);
    }
    if (view_.Lstat(path, &info) == ERROR_SUCCESS) {
      return Fail(DE_FLDDESTISFILE, path);  // a dangling link stands where a folder must go
    }
    missing.push_back(path);
    path = ParentOf(path);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    plan_.new_folders.push_back(*it);
    planned_[*it] = EntryKind::kFolder;
  }
  return true;
}

bool Planner::PlanGroup(const UnicodeString& destination,
                        const std::vector<UnicodeString>& sources) {
  std::string dest;
  bool trailing = false;
  if (!ToPath(destination, &dest, &trailing)) {
    return false;
  }
  std::vector<Item> items;
  for (const UnicodeString& source : sources) {
    if (!Expand(source, &items)) {
      return false;
    }
  }
  // One plain source may take the destination as its own new name. With "new" missing, copying
  // a.txt to "new" makes a file called new, while "new/" makes a folder and puts a.txt in it.
  const bool single = sources.size() == 1 && !HasWildcard(sources.front()) && !trailing;
  bool into = true;
  const std::optional<EntryInfo> planned_dest = [&]() -> std::optional<EntryInfo> {
    if (const auto it = planned_.find(dest); it != planned_.end()) {
      EntryInfo info;
      info.kind = it->second;
      return info;
    }
    return std::nullopt;
  }();
  EntryInfo info;
  // A destination that an earlier pair will create is not on disk yet, so the plan's word stands
  // in for Stat.
  const DWORD rc = planned_dest ? ERROR_SUCCESS : view_.Stat(dest, &info);
  if (planned_dest) {
    info = *planned_dest;
  }
  EntryInfo own;
  if (rc == ERROR_SUCCESS && info.kind == EntryKind::kFolder) {
    into = true;
  } else if (rc == ERROR_SUCCESS || view_.Lstat(dest, &own) == ERROR_SUCCESS) {
    // Something other than a folder is here, or a link whose target is missing: Stat fails on that
    // but Lstat does not. Just one item could take its place.
    if (!single) {
      return Fail(DE_FLDDESTISFILE, dest);
    }
    into = false;
  } else if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
    // For a new name only the parent has to exist; otherwise the destination itself is the folder
    // to make.
    if (!PlanNewFolders(single ? ParentOf(dest) : dest)) {
      return false;
    }
    into = !single;
  } else {
    return Fail(rc, dest);
  }
  for (const Item& item : items) {
    if (!PlanTransfer(item, into ? JoinPath(dest, BaseName(item.path)) : dest)) {
      return false;
    }
  }
  return true;
}

// Lets the subtree test compare real locations. If /link leads to /data and /link/new is missing,
// the target /link/new/x keeps new/x as the rest, resolves /link and gives /data/new/x.
std::string Planner::ResolvedTarget(const std::string& target) const {
  // The target itself may not exist yet; resolve the nearest folder on its way that does.
  std::string rest = BaseName(target);
  std::string folder = ParentOf(target);
  for (;;) {
    if (const std::optional<std::string> real = view_.Resolve(folder)) {
      return JoinPath(*real, rest);
    }
    if (folder == "/") {
      return target;
    }
    rest = JoinPath(BaseName(folder), rest);
    folder = ParentOf(folder);
  }
}

// A folder yet to be made will be on the file system of its nearest existing parent, so the climb
// ends there.
std::uint64_t Planner::DeviceOfFolder(std::string folder) const {
  for (;;) {
    EntryInfo info;
    if (view_.Stat(folder, &info) == ERROR_SUCCESS) {
      return info.device;
    }
    if (folder == "/") {
      return 0;
    }
    folder = ParentOf(folder);
  }
}

// Adds the entry and, for a folder, its whole tree: a folder with two files makes 3 items. What
// cannot be read is left out without an error, since the numbers do not decide which steps are
// planned. Links are read with Lstat and so are not followed.
void Planner::Count(const std::string& path, const EntryInfo& info, PlanStep* step) const {
  ++step->items;
  step->bytes += info.size;
  if (info.kind != EntryKind::kFolder) {
    return;
  }
  std::vector<std::string> names;
  if (view_.List(path, &names) != ERROR_SUCCESS) {
    return;
  }
  for (const std::string& name : names) {
    const std::string child = JoinPath(path, name);
    EntryInfo child_info;
    if (view_.Lstat(child, &child_info) == ERROR_SUCCESS) {
      Count(child, child_info, step);
    }
  }
}

void Planner::AddStep(PlanStep step, EntryKind result) {
  plan_.total_items += step.items;
  // A move within one file system is a rename and carries no data, so its bytes stay out of the
  // total.
  const bool copies = request_.func == FO_COPY || (request_.func == FO_MOVE && step.cross_device);
  if (copies) {
    plan_.total_bytes += step.bytes;
  }
  // Done before the push_back below, which moves step.target away.
  planned_[step.target] = result;
  plan_.steps.push_back(std::move(step));
}

bool Planner::PlanTransfer(const Item& item, std::string target) {
  const bool move = request_.func == FO_MOVE;
  if (move && item.path == "/") {
    return Fail(DE_ROOTDIR, item.path);
  }
  if (move) {
    for (const PlanStep& earlier : plan_.steps) {
      if (item.path == earlier.source || IsBelow(item.path, earlier.source)) {
        return true;  // it goes with the earlier source
      }
    }
  }
  std::optional<EntryInfo> existing = Existing(target);
  const bool same = existing && existing->inode != 0 && existing->device == item.info.device &&
                    existing->inode == item.info.inode;
  const auto taken = [this](const std::string& path) { return Existing(path).has_value(); };
  if (same) {
    // A copy onto itself can become "a (2).txt" when renaming is allowed; a move onto itself fails
    // either way.
    if (!Flag(FOF_RENAMEONCOLLISION) || move) {
      return Fail(DE_SAMEFILE, item.path);
    }
    target = CollisionFreeName(target, item.info.kind == EntryKind::kFolder, taken);
    // The new name is free, so the checks below must see no target; otherwise the name would be
    // changed a second time.
    existing.reset();
  }
  if (item.info.kind == EntryKind::kFolder) {
    const std::optional<std::string> source = view_.Resolve(item.path);
    // A folder copied into its own subtree could keep meeting what it has just written, so it is
    // refused here.
    if (source && IsBelow(ResolvedTarget(target), *source)) {
      return Fail(DE_DESTSUBTREE, item.path);
    }
  }
  const TargetCheck check = CheckTarget(item.info.kind, existing);
  if (check.error != ERROR_SUCCESS && !Flag(FOF_RENAMEONCOLLISION)) {
    return Fail(check.error, target);
  }
  PlanStep step;
  step.source = item.path;
  step.kind = item.info.kind;
  step.conflict = check.conflict;
  if (existing && Flag(FOF_RENAMEONCOLLISION)) {
    target = CollisionFreeName(target, item.info.kind == EntryKind::kFolder, taken);
    step.conflict = Conflict::kNone;
  }
  step.target = std::move(target);
  // Taken from the final target, whose parent may itself still be only planned.
  step.cross_device = move && DeviceOfFolder(ParentOf(step.target)) != item.info.device;
  Count(item.path, item.info, &step);
  const EntryKind result = step.conflict == Conflict::kMerge ? EntryKind::kFolder : step.kind;
  AddStep(std::move(step), result);
  return true;
}

bool Planner::PlanRename(const UnicodeString& from, const UnicodeString& to) {
  if (HasWildcard(from) || HasWildcard(to)) {
    return Fail(DE_INVALIDFILES, HasWildcard(from) ? from : to);
  }
  Item item;
  std::string target;
  if (!ToPath(from, &item.path) || !ToPath(to, &target)) {
    return false;
  }
  if (const DWORD rc = view_.Lstat(item.path, &item.info); rc != ERROR_SUCCESS) {
    return Fail(rc, item.path);
  }
  if (item.path == "/") {
    return Fail(DE_ROOTDIR, item.path);
  }
  // The parents are compared as absolute paths, so only the last part of the name may change.
  if (ParentOf(target) != ParentOf(item.path)) {
    return Fail(DE_DIFFDIR, target);
  }
  if (target == item.path) {
    return true;  // already so named
  }
  PlanStep step;
  step.source = item.path;
  step.kind = item.info.kind;
  if (const std::optional<EntryInfo> existing = Existing(target)) {
    if (existing->inode != 0 && existing->device == item.info.device &&
        existing->inode == item.info.inode) {
      return Fail(DE_SAMEFILE, item.path);
    }
    if (Flag(FOF_RENAMEONCOLLISION)) {
      target =
          CollisionFreeName(target, item.info.kind == EntryKind::kFolder,
                            [this](const std::string& path) { return Existing(path).has_value(); });
    } else if (item.info.kind != EntryKind::kFolder && existing->kind != EntryKind::kFolder) {
      step.conflict = Conflict::kReplace;
    } else {
      return Fail(ERROR_ALREADY_EXISTS, target);  // a rename never merges folders
    }
  }
  step.target = std::move(target);
  // A rename touches one entry however much a folder holds, so the tree is not counted.
  step.items = 1;
  AddStep(std::move(step), item.info.kind);
  return true;
}

bool Planner::PlanDelete() {
  std::vector<Item> items;
  for (const UnicodeString& name : request_.from) {
    if (!Expand(name, &items)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.path == "/") {
      return Fail(DE_ROOTDIR, item.path);
    }
    bool covered = false;
    for (std::size_t j = 0; j < items.size() && !covered; ++j) {
      // An ancestor anywhere in the list covers an item, but an equal path only if it comes
      // earlier, or two equal names would cancel each other out. From /a/b, /a, /a just the first
      // /a gets a step.
      covered =
          j != i && (IsBelow(item.path, items[j].path) || (j < i && items[j].path == item.path));
    }
    if (covered) {
      continue;  // deleted with (or as) another source
    }
    PlanStep step;
    step.source = item.path;
    step.kind = item.info.kind;
    Count(item.path, item.info, &step);
    // AddStep is passed by, since a delete has no target to note and no bytes to copy.
    plan_.total_items += step.items;
    plan_.steps.push_back(std::move(step));
  }
  return true;
}

}  // namespace

FilePlan PlanFileOperation(const FileOpRequest& request, const FileView& view) {
  return Planner(request, view).Run();
}

// Folder on folder merges and file on file replaces; the mixed pairs are errors. Whatever is not a
// folder, a link included, is treated as a file.
TargetCheck CheckTarget(EntryKind source, const std::optional<EntryInfo>& target) {
  if (!target) {
    return {};
  }
  const bool source_folder = source == EntryKind::kFolder;
  const bool target_folder = target->kind == EntryKind::kFolder;
  if (source_folder) {
    return target_folder ? TargetCheck{ERROR_SUCCESS, Conflict::kMerge}
                         : TargetCheck{static_cast<DWORD>(DE_FLDDESTISFILE), Conflict::kNone};
  }
  return target_folder ? TargetCheck{static_cast<DWORD>(DE_FILEDESTISFLD), Conflict::kNone}
                       : TargetCheck{ERROR_SUCCESS, Conflict::kReplace};
}

// Puts the number before the last extension: "a.tar.gz" becomes "a.tar (2).gz". A leading dot
// starts no extension, so ".profile" gives ".profile (2)", and a folder "v1.2" stays whole as
// "v1.2 (2)".
std::string CollisionFreeName(const std::string& target, bool folder,
                              const std::function<bool(const std::string&)>& taken) {
  const std::string parent = ParentOf(target);
  const std::string base = BaseName(target);
  std::string stem = base;
  std::string ext;
  if (!folder) {
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) {
      stem = base.substr(0, dot);
      ext = base.substr(dot);
    }
  }
  for (unsigned n = 2;; ++n) {
    std::string name = stem;
    name += " (";
    name += std::to_string(n);
    name += ")";
    name += ext;
    std::string candidate = JoinPath(parent, name);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

}  // namespace os
