// One showing of the folder picker, between SHBrowseForFolderW, the dialog host that shows it,
// and the caller's callback.
//
// The session owns the dialog's window handle: the callback gets it, and messages sent to it
// (BFFM_SETSELECTIONW, BFFM_ENABLEOK, ...) reach HandleMessage. How a handle is made and how a
// message sent to it arrives is a seam (BrowseWindowHooks): by default a table in this layer
// (DeliverBrowseMessage); the form half can put its own window handles there, so that
// SendMessageW reaches the session. The dialog (Qt, or a test's script) reports through
// DialogReady, UserSelected and Choose, and is told of the program's requests through a
// BrowseDialogView. Everything runs on the user-interface thread.
#pragma once

#include "platform/os/shell/browse/shlobj.h"
#include "platform/os/text/ustring.h"

namespace os {

// What the program asks of the dialog while it is up.
class BrowseDialogView {
 public:
  virtual ~BrowseDialogView() = default;
  virtual void SelectFolder(const UnicodeString& path) = 0;  // show path as selected
  virtual void ExpandFolder(const UnicodeString& path) = 0;
  virtual void EnableOk(bool enable) = 0;
  virtual void SetStatusText(const UnicodeString& text) = 0;
  virtual void SetOkText(const UnicodeString& text) = 0;
};

class BrowseSession {
 public:
  // root: the absolute path at the top of the tree. Makes the dialog's window handle.
  BrowseSession(const BROWSEINFOW& info, const UnicodeString& root);
  ~BrowseSession();  // releases the window handle
  BrowseSession(const BrowseSession&) = delete;
  BrowseSession& operator=(const BrowseSession&) = delete;

  HWND Owner() const { return owner_; }
  HWND Window() const { return window_; }
  const UnicodeString& Title() const { return title_; }
  const UnicodeString& Root() const { return root_; }
  UINT Flags() const { return flags_; }

  // What the dialog shows now.
  const UnicodeString& Selection() const { return selection_; }
  bool OkEnabled() const { return ok_enabled_; }
  const UnicodeString& StatusText() const { return status_text_; }
  const UnicodeString& OkText() const { return ok_text_; }

  // Whether path (absolute) may be shown and chosen: it exists, is a folder (or, with
  // BIF_BROWSEINCLUDEFILES, a file), and lies at or below the root.
  bool Selectable(const UnicodeString& path) const;

  // The dialog side. The view (null: none) is told of the program's requests.
  void SetView(BrowseDialogView* view) { view_ = view; }
  // The dialog is up: the callback gets BFFM_INITIALIZED.
  void DialogReady();
  // The user selected path: the callback gets BFFM_SELCHANGED. A path that is not selectable
  // is ignored.
  void UserSelected(const UnicodeString& path);
  // The user pressed OK on path (kept normalised).
  void Choose(const UnicodeString& path);
  const UnicodeString& Chosen() const { return chosen_; }

  // A message sent to the dialog's window. Returns 0, as the dialog does for all of them.
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  // Selects path (normalised) and tells the callback; tell_view: the program asked for it.
  void ChangeSelection(const UnicodeString& path, bool tell_view);
  // The path a BFFM_SETSELECTIONW/BFFM_SETEXPANDED names: a text (by_path) or an item.
  static const UnicodeString* Named(WPARAM by_path, LPARAM lparam, UnicodeString* storage);

  HWND owner_;
  UnicodeString title_;
  UnicodeString root_;
  UINT flags_;
  BFFCALLBACK callback_;
  LPARAM data_;
  HWND window_ = nullptr;
  BrowseDialogView* view_ = nullptr;
  UnicodeString selection_;
  UnicodeString chosen_;
  UnicodeString status_text_;
  UnicodeString ok_text_;
  bool ok_enabled_ = true;
};

// The seam to the form half's window handles. allocate gives the session a window whose sent
// messages reach session.HandleMessage (for instance AllocateHWnd with a method that calls it);
// release gives it back (DeallocateHWnd); send delivers a message to such a window and returns
// its result (SendMessageW). Null hooks: a table in this layer.
struct BrowseWindowHooks {
  HWND (*allocate)(BrowseSession& session);
  void (*release)(HWND window);
  LRESULT (*send)(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
};
// Installs hooks (null: back to the table). The caller keeps them alive.
void SetBrowseWindowHooks(const BrowseWindowHooks* hooks);

// Sends a message to a browse dialog's window: through the hooks when installed, else to the
// session behind window in the table. Returns the result; 0 when window names no session.
LRESULT DeliverBrowseMessage(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace os
