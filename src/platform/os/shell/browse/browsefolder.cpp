// SHBrowseForFolderW and the path of an item.
#include <algorithm>
#include <optional>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/browse/browsesession.h"
#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/shell/dialoghost.h"

namespace {

BOOL CopyPath(PCIDLIST_ABSOLUTE pidl, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    // A null or zero-sized buffer is refused before the first write, since even the empty result
    // below takes one character.
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  // Cleared before the item is looked up, so both later failures leave the caller an empty string
  // and not old text.
  buffer[0] = u'\0';
  const UnicodeString* path = os::ItemPath(pidl);
  if (path == nullptr) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  // The terminator counts too: "/tmp" has 4 characters and needs a size of at least 5.
  if (path->size() + 1 > size) {
    return os::FailWith(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(path->begin(), path->end(), buffer);
  buffer[path->size()] = u'\0';
  return TRUE;
}

}  // namespace

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  return CopyPath(pidl, pszPath, MAX_PATH);
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, PWSTR pszPath, DWORD cchPath, int /*uOpts*/) {
  return CopyPath(pidl, pszPath, cchPath);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  if (lpbi == nullptr) {
    return nullptr;
  }
  lpbi->iImage = 0;
  UnicodeString root = u"/";
  if (lpbi->pidlRoot != nullptr) {
    const UnicodeString* path = os::ItemPath(lpbi->pidlRoot);
    if (path == nullptr) {
      return nullptr;
    }
    root = *path;
  }
  os::DialogHost* host = os::CurrentDialogHost();
  if (host == nullptr) {
    return nullptr;
  }
  os::BrowseSession session(*lpbi, root);
  // The root is tested before the dialog is shown, and the choice after it, because Choose stores
  // a path without testing it. A host that returns true without calling Choose leaves the choice
  // empty, which Selectable refuses.
  if (!session.Selectable(root) || !host->BrowseForFolder(session) ||
      !session.Selectable(session.Chosen())) {
    return nullptr;
  }
  const UnicodeString& chosen = session.Chosen();
  if (lpbi->pszDisplayName != nullptr) {
    const auto slash = chosen.rfind(u'/');
    // For "/srv/data" the last slash is at 4, so the name is "data". For "/" nothing follows the
    // slash, and the whole path serves as the name.
    UnicodeString name = slash + 1 < chosen.size() ? chosen.substr(slash + 1) : chosen;
    // Leaves room for the terminator in the caller's MAX_PATH characters. A longer name is cut
    // here, while the returned item keeps the full path.
    name.resize(std::min<std::size_t>(name.size(), MAX_PATH - 1));
    std::copy(name.begin(), name.end(), lpbi->pszDisplayName);
    lpbi->pszDisplayName[name.size()] = u'\0';
  }
  return os::NewItem(chosen);
}
