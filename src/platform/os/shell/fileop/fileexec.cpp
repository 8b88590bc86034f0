/*
 * Turns a finished plan into changes on disk. One Runner lives for one call: it makes the planned
 * folders first, then takes the steps in order until one returns a code other than ERROR_SUCCESS.
 * Copies, moves and renames look at source and target again just before acting, so the conflict is
 * settled by what is there now and not by the step's stored conflict. The Runner also hands itself
 * to the tree helpers as their monitor, which is how their progress reaches the FileOpUi and a
 * cancel comes back.
 */
#include "platform/os/shell/fileop/fileexec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/filetree.h"
#include "platform/os/shell/fileop/trash.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

// Keeps references to the plan and the ui, so both must outlive it. Codes travel up as return
// values, while the path that goes with an error waits in error_path_ until Run reports it.
class Runner : public TreeMonitor {
 public:
  Runner(UINT func, FILEOP_FLAGS flags, const FilePlan& plan, FileOpUi& ui)
      : func_(func), flags_(flags), plan_(plan), ui_(ui) {
    state_.title = FileOpTitle(func);
    state_.total_items = plan.total_items;
    state_.total_bytes = plan.total_bytes;
  }

  FileOpOutcome Run();

  bool OnEntry(const std::string& source, const std::string& target) override {
    state_.from = BytesToPath(source);
    state_.to = target.empty() ? UnicodeString() : BytesToPath(target);
    Advance(1);
    return ui_.Progress(state_);
  }
  bool OnBytes(std::uint64_t count) override {
    // Clamped, because a source can grow after it was counted: with 90 of 100 bytes done, a count
    // of 20 gives 100, not 110.
    state_.done_bytes = std::min(state_.done_bytes + count, state_.total_bytes);
    return ui_.Progress(state_);
  }

 private:
  void Advance(std::uint64_t items) {
    state_.done_items = std::min(state_.done_items + items, state_.total_items);
  }
  bool Flag(FILEOP_FLAGS flag) const { return (flags_ & flag) != 0; }
  DWORD Fail(DWORD code, const std::string& path) {
    error_path_ = path;
    return code;
  }
  // Asks unless "yes to all" was given for the kind. kYes, kNo or kCancel.
  FileAnswer AskOnce(FileQuestionKind kind, const std::string& path, const std::string& source);
  DWORD MakeNewFolders();
  DWORD Step(const PlanStep& step);
  DWORD Transfer(const std::string& source, const std::string& target, bool move);
  DWORD MoveAcross(const std::string& source, const std::string& target, bool replace);
  DWORD Rename(const PlanStep& step);
  DWORD Delete(const PlanStep& step);
  DWORD DeleteForGood(const std::string& path);

  const UINT func_;
  const FILEOP_FLAGS flags_;
  const FilePlan& plan_;
  FileOpUi& ui_;
  FileProgressState state_;
  std::map<FileQuestionKind, bool> yes_to_all_;
  std::string error_path_;
  bool aborted_ = false;
  PosixFileView view_;
};

FileOpOutcome Runner::Run() {
  if (plan_.error != ERROR_SUCCESS) {
    ui_.ReportError(plan_.error, plan_.error_path);
    return {plan_.error, false};
  }
  // steps.front() needs a step to exist. The one question names the first item and passes the
  // number of steps, so it covers the whole delete.
  if (func_ == FO_DELETE && !Flag(FOF_ALLOWUNDO) && !plan_.steps.empty()) {
    const FileAnswer answer =
        ui_.Ask(FileQuestionKind::kDeletePermanently, plan_.steps.front().source, std::string(),
                plan_.steps.size(), false);
    if (answer != FileAnswer::kYes && answer != FileAnswer::kYesToAll) {
      return {ERROR_CANCELLED, true};
    }
  }
  DWORD rc = MakeNewFolders();
  for (std::size_t i = 0; rc == ERROR_SUCCESS && i < plan_.steps.size(); ++i) {
    rc = Step(plan_.steps[i]);
  }
  if (rc == ERROR_CANCELLED) {
    return {ERROR_CANCELLED, true};
  }
  if (rc != ERROR_SUCCESS) {
    ui_.ReportError(rc, error_path_);
  }
  // rc can be ERROR_SUCCESS with aborted_ set: the user declined an item and the rest went
  // through.
  return {rc, aborted_};
}

FileAnswer Runner::AskOnce(FileQuestionKind kind, const std::string& path,
                           const std::string& source) {
  if (yes_to_all_[kind]) {
    return FileAnswer::kYes;
  }
  const FileAnswer answer = ui_.Ask(kind, path, source, 1, plan_.total_items > 1);
  if (answer == FileAnswer::kYesToAll) {
    yes_to_all_[kind] = true;
    return FileAnswer::kYes;
  }
  return answer == FileAnswer::kYes || answer == FileAnswer::kNo ? answer : FileAnswer::kCancel;
}

DWORD Runner::MakeNewFolders() {
  if (plan_.new_folders.empty()) {
    return ERROR_SUCCESS;
  }
  // The planner appends parents before their children, so back() is the deepest folder of the last
  // chain added. The loop below relies on the same order, since a folder needs its parent.
  const FileAnswer answer = ui_.Ask(FileQuestionKind::kCreateFolder, plan_.new_folders.back(),
                                    std::string(), plan_.new_folders.size(), false);
  if (answer != FileAnswer::kYes && answer != FileAnswer::kYesToAll) {
    return ERROR_CANCELLED;
  }
  for (const std::string& folder : plan_.new_folders) {
    EntryInfo info;
    const DWORD rc = MakeFolder(folder);
    if (rc == ERROR_ALREADY_EXISTS && view_.Stat(folder, &info) == ERROR_SUCCESS &&
        info.kind == EntryKind::kFolder) {
      continue;  // made meanwhile: as good
    }
    if (rc != ERROR_SUCCESS) {
      return Fail(rc == ERROR_ALREADY_EXISTS ? static_cast<DWORD>(DE_FLDDESTISFILE) : rc, folder);
    }
  }
  return ERROR_SUCCESS;
}

DWORD Runner::Step(const PlanStep& step) {
  state_.from = BytesToPath(step.source);
  state_.to = step.target.empty() ? UnicodeString() : BytesToPath(step.target);
  if (!ui_.Progress(state_)) {
    return ERROR_CANCELLED;
  }
  switch (func_) {
    case FO_COPY:
      return Transfer(step.source, step.target, false);
    case FO_MOVE:
      return Transfer(step.source, step.target, true);
    case FO_RENAME:
      return Rename(step);
    default:
      return Delete(step);
  }
}

// Handles one entry, and calls itself for the children when two folders are merged. Declining an
// item returns ERROR_SUCCESS so that the steps after it still run; only aborted_ remembers it.
DWORD Runner::Transfer(const std::string& source, const std::string& target, bool move) {
  EntryInfo info;
  if (const DWORD rc = view_.Lstat(source, &info); rc != ERROR_SUCCESS) {
    return Fail(rc, source);
  }
  std::optional<EntryInfo> existing;
  if (EntryInfo there; view_.Lstat(target, &there) == ERROR_SUCCESS) {
    // Device and inode together identify a file, so two hard links to it are caught although their
    // paths differ.
    if (there.device == info.device && there.inode == info.inode) {
      return Fail(DE_SAMEFILE, source);
    }
    existing = there;
  }
  const TargetCheck check = CheckTarget(info.kind, existing);
  if (check.error != ERROR_SUCCESS) {
    return Fail(check.error, target);
  }
  // The helpers below return a bare code, so the path for a report is set beforehand.
  error_path_ = source;
  switch (check.conflict) {
    case Conflict::kNone: {
      if (!move) {
        return CopyEntry(source, target, false, *this);
      }
      const DWORD rc = RenameEntry(source, target, false);
      if (rc == kErrorNotSameDevice) {
        return MoveAcross(source, target, false);
      }
      return rc;
    }
    case Conflict::kReplace: {
      const FileAnswer answer = AskOnce(FileQuestionKind::kReplaceFile, target, source);
      if (answer != FileAnswer::kYes) {
        aborted_ = true;
        return answer == FileAnswer::kNo ? ERROR_SUCCESS : ERROR_CANCELLED;
      }
      if (!move) {
        return ReplaceWithCopy(source, target, *this);
      }
      const DWORD rc = RenameEntry(source, target, true);
      if (rc == kErrorNotSameDevice) {
        return MoveAcross(source, target, true);
      }
      return rc;
    }
    case Conflict::kMerge:
      break;
  }
  const FileAnswer answer = AskOnce(FileQuestionKind::kMergeFolder, target, source);
  if (answer != FileAnswer::kYes) {
    aborted_ = true;
    return answer == FileAnswer::kNo ? ERROR_SUCCESS : ERROR_CANCELLED;
  }
  // The merged folder itself is an item in the planner's count, and no copy helper is called for
  // it, so it is reported here.
  if (!OnEntry(source, target)) {
    return ERROR_CANCELLED;
  }
  std::vector<std::string> names;
  if (const DWORD rc = view_.List(source, &names); rc != ERROR_SUCCESS) {
    return Fail(rc, source);
  }
  // Each child meets its own conflict check: merging /a/d into /b/d turns x into a transfer from
  // /a/d/x to /b/d/x, which may ask again. A child's error returns before the folder is removed.
  for (const std::string& name : names) {
    if (const DWORD rc = Transfer(JoinPath(source, name), JoinPath(target, name), move);
        rc != ERROR_SUCCESS) {
      return rc;
    }
  }
  // A moved folder whose contents all went is removed; one that keeps declined items stays.
  if (move && ::rmdir(source.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
    return Fail(FileErrorFromErrno(errno), source);
  }
  return ERROR_SUCCESS;
}

DWORD Runner::MoveAcross(const std::string& source, const std::string& target, bool replace) {
  // Sure first that the source can go, so that a move never ends up half done.
  std::string denied;
  if (const DWORD rc = CheckRemovable(source, &denied); rc != ERROR_SUCCESS) {
    return Fail(rc, denied.empty() ? source : denied);
  }
  // A failure or cancel during the copy returns before RemoveEntry is reached, so the source is
  // still whole.
  const DWORD copied =
      replace ? ReplaceWithCopy(source, target, *this) : CopyEntry(source, target, true, *this);
  if (copied != ERROR_SUCCESS) {
    return copied;
  }
  // The copy is whole and on the disk; removing the source is no longer cancelled half way.
  NullTreeMonitor uninterrupted;
  return RemoveEntry(source, uninterrupted);
}

DWORD Runner::Rename(const PlanStep& step) {
  EntryInfo info;
  if (const DWORD rc = view_.Lstat(step.source, &info); rc != ERROR_SUCCESS) {
    return Fail(rc, step.source);
  }
  bool replace = false;
  if (EntryInfo there; view_.Lstat(step.target, &there) == ERROR_SUCCESS) {
    // A folder on either side ends the rename, as nothing is merged here; replace becomes true
    // only after a yes to putting one file in another's place.
    if (info.kind == EntryKind::kFolder || there.kind == EntryKind::kFolder) {
      return Fail(ERROR_ALREADY_EXISTS, step.target);
    }
    const FileAnswer answer = AskOnce(FileQuestionKind::kReplaceFile, step.target, step.source);
    if (answer != FileAnswer::kYes) {
      aborted_ = true;
      return answer == FileAnswer::kNo ? ERROR_SUCCESS : ERROR_CANCELLED;
    }
    replace = true;
  }
  if (const DWORD rc = RenameEntry(step.source, step.target, replace); rc != ERROR_SUCCESS) {
    return Fail(rc, step.source);
  }
  Advance(step.items);
  return ERROR_SUCCESS;
}

DWORD Runner::Delete(const PlanStep& step) {
  if (!Flag(FOF_ALLOWUNDO)) {
    return DeleteForGood(step.source);
  }
  const DWORD rc = MoveToTrash(step.source, *this);
  if (rc == ERROR_SUCCESS) {
    Advance(step.items);
    return rc;
  }
  EntryInfo info;
  // Only a person may decide to lose the item for good: never the flags, never silently.
  if (rc == ERROR_CANCELLED || !Flag(FOF_WANTNUKEWARNING) || Flag(FOF_NOCONFIRMATION) ||
      view_.Lstat(step.source, &info) != ERROR_SUCCESS) {
    return Fail(rc, step.source);
  }
  // offer_all is false and a yes-to-all is not kept, so the next item that cannot be trashed asks
  // again.
  switch (ui_.Ask(FileQuestionKind::kDeleteWithoutTrash, step.source, std::string(), 1, false)) {
    case FileAnswer::kYes:
    case FileAnswer::kYesToAll:
      return DeleteForGood(step.source);
    case FileAnswer::kNo:
      aborted_ = true;
      return ERROR_SUCCESS;
    case FileAnswer::kCancel:
      break;
  }
  return ERROR_CANCELLED;
}

DWORD Runner::DeleteForGood(const std::string& path) {
  std::string denied;
  // Checked before the first removal, so a tree with an entry that may not go is refused while
  // still complete.
  if (const DWORD rc = CheckRemovable(path, &denied); rc != ERROR_SUCCESS) {
    return Fail(rc, denied.empty() ? path : denied);
  }
  error_path_ = path;
  // The Runner is the monitor here, unlike in MoveAcross, so the user's cancel can reach the
  // removal while it runs.
  return RemoveEntry(path, *this);
}

}  // namespace

FileOpOutcome RunFilePlan(UINT func, FILEOP_FLAGS flags, const FilePlan& plan, FileOpUi& ui) {
  return Runner(func, flags, plan, ui).Run();
}

}  // namespace os
