/*
 * Keeps the state of a folder picker while it is shown and carries selections and requests between
 * the dialog and the program's callback. A message enters through DeliverBrowseMessage, goes to
 * the installed hooks or to the session found in the table, and HandleMessage turns it into stored
 * state and calls on the view. Selections by the user and by the program meet in ChangeSelection,
 * which filters them through Selectable. The lock covers the hooks pointer and the table, not the
 * sessions. Hooks must stay the same while a session lives, because the constructor and the
 * destructor each look them up.
 */
#include "platform/os/shell/browse/browsesession.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

std::mutex g_lock;
const BrowseWindowHooks* g_hooks = nullptr;
std::map<HWND, BrowseSession*> g_windows;

// The table's handles are the sessions' own addresses: unique while the session lives.
HWND AllocateInTable(BrowseSession& session) {
  HWND window = reinterpret_cast<HWND>(&session);
  std::lock_guard<std::mutex> guard(g_lock);
  g_windows[window] = &session;
  return window;
}

void ReleaseInTable(HWND window) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_windows.erase(window);
}

const BrowseWindowHooks* Hooks() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_hooks;
}

// Gives the byte form of a path, made absolute against "/", or nothing for an empty, relative or
// unconvertible path. Selectable passes both the candidate and the root through here, so it
// compares like with like.
std::optional<std::string> Bytes(const UnicodeString& path) {
  if (path.empty() || path.front() != u'/') {
    return std::nullopt;
  }
  const std::optional<std::string> bytes = PathToBytes(path);
  if (!bytes) {
    return std::nullopt;
  }
  return AbsolutePath(*bytes, "/");
}

}  // namespace

void SetBrowseWindowHooks(const BrowseWindowHooks* hooks) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_hooks = hooks;
}

LRESULT DeliverBrowseMessage(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (const BrowseWindowHooks* hooks = Hooks(); hooks != nullptr) {
    return hooks->send(window, msg, wparam, lparam);
  }
  BrowseSession* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = g_windows.find(window);
    if (it == g_windows.end()) {
      return 0;
    }
    session = it->second;
  }
  // Called with the lock released: handling a selection can run the program's callback, which may
  // send another message and come back here. The mutex is not recursive, so holding it would block
  // that nested call.
  return session->HandleMessage(msg, wparam, lparam);
}

BrowseSession::BrowseSession(const BROWSEINFOW& info, const UnicodeString& root)
    : owner_(info.hwndOwner),
      title_(info.lpszTitle != nullptr ? UnicodeString(info.lpszTitle) : UnicodeString()),
      root_(root),
      flags_(info.ulFlags),
      callback_(info.lpfn),
      data_(info.lParam) {
  const BrowseWindowHooks* hooks = Hooks();
  window_ = hooks != nullptr ? hooks->allocate(*this) : AllocateInTable(*this);
}

BrowseSession::~BrowseSession() {
  const BrowseWindowHooks* hooks = Hooks();
  if (hooks != nullptr) {
    hooks->release(window_);
  } else {
    ReleaseInTable(window_);
  }
}

bool BrowseSession::Selectable(const UnicodeString& path) const {
  const std::optional<std::string> bytes = Bytes(path);
  const std::optional<std::string> root = Bytes(root_);
  // The root itself passes by equality; any other path has to satisfy IsBelow.
  if (!bytes || !root || (*bytes != *root && !IsBelow(*bytes, *root))) {
    return false;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (::stat(bytes->c_str(), &st) != 0) {
    return false;
  }
  return S_ISDIR(st.st_mode) || ((flags_ & BIF_BROWSEINCLUDEFILES) != 0 && S_ISREG(st.st_mode));
}

void BrowseSession::Choose(const UnicodeString& path) {
  const std::optional<std::string> bytes = Bytes(path);
  // A path that cannot be converted is stored unchanged rather than dropped; SHBrowseForFolderW
  // then refuses it through Selectable.
  chosen_ = bytes ? BytesToPath(*bytes) : path;
}

void BrowseSession::DialogReady() {
  if (callback_ != nullptr) {
    callback_(window_, BFFM_INITIALIZED, 0, data_);
  }
}

void BrowseSession::UserSelected(const UnicodeString& path) {
  // The view is not told, because the selection came from the dialog itself.
  ChangeSelection(path, false);
}

void BrowseSession::ChangeSelection(const UnicodeString& path, bool tell_view) {
  if (!Selectable(path)) {
    return;
  }
  // The optional holds a value here, since Selectable returns true only after the same conversion
  // has succeeded.
  const UnicodeString normal = BytesToPath(*Bytes(path));
  if (normal == selection_) {
    return;  // no change: nothing to tell (and no endless round between callback and dialog)
  }
  // Stored before the view and the callback are told. If the callback answers a change to "/a" by
  // selecting "/a" again, the nested call finds it equal and stops.
  selection_ = normal;
  if (tell_view && view_ != nullptr) {
    view_->SelectFolder(selection_);
  }
  if (callback_ != nullptr) {
    // The item lives only for this callback and is freed right after it, so a callback that needs
    // the path later must copy it. Release gives back the reference that SHGetMalloc added.
    ITEMIDLIST* item = NewItem(selection_);
    callback_(window_, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item), data_);
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator))) {
      allocator->Free(item);
      allocator->Release();
    }
  }
}

// A text is copied into the caller's storage, while an item yields a pointer into the item itself,
// so the result lasts only as long as whichever of them holds it. Null means no parameter or an
// item that is not live.
const UnicodeString* BrowseSession::Named(WPARAM by_path, LPARAM lparam, UnicodeString* storage) {
  if (lparam == 0) {
    return nullptr;
  }
  if (by_path != 0) {
    *storage = reinterpret_cast<LPCWSTR>(lparam);
    return storage;
  }
  return ItemPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam));
}

LRESULT BrowseSession::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  UnicodeString storage;
  switch (msg) {
    case BFFM_SETSELECTIONW:
      if (const UnicodeString* path = Named(wparam, lparam, &storage)) {
        ChangeSelection(*path, true);
      }
      break;
    case BFFM_SETEXPANDED:
      // Expanding leaves the selection as it is and sends the callback nothing.
      if (const UnicodeString* path = Named(wparam, lparam, &storage);
          path != nullptr && Selectable(*path) && view_ != nullptr) {
        view_->ExpandFolder(*path);
      }
      break;
    case BFFM_ENABLEOK:
      // Recorded even without a view, so that a dialog attached later can read it through
      // OkEnabled. The two texts below work the same way, with a null parameter giving an empty
      // text.
      ok_enabled_ = lparam != 0;
      if (view_ != nullptr) {
        view_->EnableOk(ok_enabled_);
      }
      break;
    case BFFM_SETSTATUSTEXTW:
      status_text_ = lparam != 0 ? UnicodeString(reinterpret_cast<LPCWSTR>(lparam)) : u"";
      if (view_ != nullptr) {
        view_->SetStatusText(status_text_);
      }
      break;
    case BFFM_SETOKTEXT:
      ok_text_ = lparam != 0 ? UnicodeString(reinterpret_cast<LPCWSTR>(lparam)) : u"";
      if (view_ != nullptr) {
        view_->SetOkText(ok_text_);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace os
