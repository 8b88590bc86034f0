/*
 * Lists the names in one folder that match a wildcard and a set of DDL_* flags. The path is split
 * at its last slash into folder and pattern, and the folder's entries, with ".." put first except
 * in the root, are matched by name before their attributes are looked up. AttributesOf turns what
 * the file system reports into DDL_* bits, and Listed weighs those against the bits asked for. The
 * result vector is emptied at the start and filled only after the last error return, so a failure
 * leaves it empty.
 */
#include "platform/forms/controls/listboxdir.h"

#include <optional>
#include <string>

#include "platform/forms/runtime/messages.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/wildcard.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/shell/fileview.h"
#include "platform/os/text/pathbytes.h"

namespace forms {

namespace {

// DDL_ARCHIVE is left out here, so a plain writable file is listed even when attributes is 0.
constexpr WPARAM kRestricting = DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_DIRECTORY;
constexpr WPARAM kAttributes = kRestricting | DDL_ARCHIVE;

WPARAM AttributesOf(const std::string& name, bool followed, const os::EntryInfo& info) {
  WPARAM attributes = 0;
  // ".." is exempt from the dot rule, so DDL_DIRECTORY alone is enough to list it.
  if (!name.empty() && name.front() == '.' && name != "..") {
    attributes |= DDL_HIDDEN;
  }
  if (!followed) {
    return attributes | DDL_SYSTEM;  // a link to nothing
  }
  switch (info.kind) {
    case os::EntryKind::kFolder:
      attributes |= DDL_DIRECTORY;
      break;
    case os::EntryKind::kFile:
      attributes |= DDL_ARCHIVE;
      break;
    default:
      attributes |= DDL_SYSTEM;
      break;
  }
  if (info.read_only && info.kind != os::EntryKind::kFolder) {
    attributes |= DDL_READONLY;
  }
  return attributes;
}

bool Listed(WPARAM has, WPARAM asked) {
  // A hidden folder with only DDL_DIRECTORY asked for still has DDL_HIDDEN left over, so it is
  // dropped.
  if ((has & kRestricting & ~asked) != 0) {
    return false;
  }
  return (asked & DDL_EXCLUSIVE) == 0 || (has & asked & kAttributes) != 0;
}

}  // namespace

DWORD ListFolderForListBox(std::u16string_view path, WPARAM attributes,
                           std::vector<UnicodeString>* names) {
  names->clear();
  if (path.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::size_t slash = path.rfind(u'/');
  std::u16string_view pattern = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (pattern.empty()) {
    pattern = u"*";
  }
  std::optional<std::string> folder = std::string(".");
  if (slash != std::u16string_view::npos) {
    folder = slash == 0 ? std::optional<std::string>("/") : os::PathToBytes(path.substr(0, slash));
  }
  if (!folder) {
    return ERROR_INVALID_PARAMETER;
  }
  const os::PosixFileView view;
  std::vector<std::string> entries;
  if (const DWORD error = view.List(*folder, &entries); error != ERROR_SUCCESS) {
    return error;
  }
  // The folder above is an entry of every folder but the root.
  const std::optional<std::string> resolved = view.Resolve(*folder);
  if (resolved && *resolved != "/") {
    entries.insert(entries.begin(), "..");
  }
  for (const std::string& entry : entries) {
    const UnicodeString name = os::BytesToPath(entry);
    if (!os::MatchesWildcard(pattern, name)) {
      continue;
    }
    os::EntryInfo info;
    const bool followed = view.Stat(os::JoinPath(*folder, entry), &info) == ERROR_SUCCESS;
    if (!followed) {
      // Gone meanwhile, or a link to nothing: only what is still there is listed.
      if (view.Lstat(os::JoinPath(*folder, entry), &info) != ERROR_SUCCESS) {
        continue;
      }
    }
    const WPARAM has = AttributesOf(entry, followed, info);
    if (!Listed(has, attributes)) {
      continue;
    }
    names->push_back((has & DDL_DIRECTORY) != 0 ? u"[" + name + u"]" : name);
  }
  return ERROR_SUCCESS;
}

}  // namespace forms
