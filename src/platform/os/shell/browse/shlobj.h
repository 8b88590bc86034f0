// The shell's namespace objects as far as the folder picker needs them: item identifiers, the
// shell's allocator, the desktop folder that turns a path into an item, and SHBrowseForFolderW.
//
// The namespace here is the file system: the desktop is its root "/", and an item identifier is
// a record of our own that owns one absolute path. Items come from ParseDisplayName and
// SHBrowseForFolderW and are freed with the allocator's Free. The allocator and the desktop
// folder are process-wide objects counted by AddRef and Release. Call these on the
// user-interface thread.
#pragma once

#include <cstddef>

#include "platform/os/core/hresult.h"
#include "platform/os/core/wintypes.h"

// An item identifier; its contents are private (shellitem.h).
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using PIDLIST_RELATIVE = ITEMIDLIST*;
using SIZE_T = std::size_t;
using PWSTR = WCHAR*;
using LPWSTR = WCHAR*;

struct IUnknown {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // released, never deleted
};

// The shell's allocator. Free releases item identifiers as well as blocks from Alloc; a pointer
// that it did not hand out is left alone.
struct IMalloc : IUnknown {
  virtual void* Alloc(SIZE_T cb) = 0;
  virtual void* Realloc(void* pv, SIZE_T cb) = 0;
  virtual void Free(void* pv) = 0;
  virtual SIZE_T GetSize(void* pv) = 0;  // (SIZE_T)-1 for a pointer it did not hand out
  virtual int DidAlloc(void* pv) = 0;    // 1: handed out by it; 0: not
  virtual void HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};

struct IBindCtx;  // not used: always null here

// Attribute bits that ParseDisplayName reports (documented values).
inline constexpr ULONG SFGAO_FILESYSANCESTOR = 0x10000000;
inline constexpr ULONG SFGAO_FOLDER = 0x20000000;
inline constexpr ULONG SFGAO_FILESYSTEM = 0x40000000;

struct IShellFolder : IUnknown {
  // Turns an absolute path into a new item (the caller frees it with the allocator). An empty
  // name gives the desktop (the root). Fails, with *ppidl null, for a relative name
  // (E_INVALIDARG), a name the charset cannot write (HRESULT_FROM_WIN32(
  // ERROR_NO_UNICODE_TRANSLATION)) and a path that does not exist (HRESULT_FROM_WIN32(
  // ERROR_FILE_NOT_FOUND) or ERROR_PATH_NOT_FOUND). *pchEaten, when given, gets the length taken;
  // *pdwAttributes, when given, keeps those of its bits that the item has.
  virtual HRESULT ParseDisplayName(HWND hwnd, IBindCtx* pbc, LPWSTR pszDisplayName, ULONG* pchEaten,
                                   PIDLIST_RELATIVE* ppidl, ULONG* pdwAttributes) = 0;

 protected:
  ~IShellFolder() = default;
};

// The shell's allocator, with one more reference for the caller.
HRESULT SHGetMalloc(IMalloc** ppMalloc);
// The desktop folder, with one more reference for the caller.
HRESULT SHGetDesktopFolder(IShellFolder** ppshf);

// The item's path into pszPath, which must hold MAX_PATH characters. FALSE (with pszPath empty)
// for a null or unknown item, or a path that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
// The same into a buffer of cchPath characters: any length of path fits a buffer large enough.
// Too small: FALSE with ERROR_INSUFFICIENT_BUFFER.
inline constexpr int GPFIDL_DEFAULT = 0;
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, PWSTR pszPath, DWORD cchPath, int uOpts);

// The folder picker.
using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // the top of the tree shown; null: the desktop (the whole tree)
  LPWSTR pszDisplayName;       // out: the chosen folder's name (MAX_PATH characters)
  LPCWSTR lpszTitle;           // the text above the tree
  UINT ulFlags;                // BIF_*
  BFFCALLBACK lpfn;            // told of the dialog's events; may be null
  LPARAM lParam;               // handed to lpfn as lpData
  int iImage;                  // out: always 0 here
};
using LPBROWSEINFOW = BROWSEINFOW*;

// Flags (documented values). Honoured here: BIF_RETURNONLYFSDIRS (every item is a file-system
// folder), BIF_STATUSTEXT, BIF_NEWDIALOGSTYLE (a resizable dialog with a "Make New Folder"
// button), BIF_NONEWFOLDERBUTTON, BIF_BROWSEINCLUDEFILES. The others are accepted and have no
// effect.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x00000001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x00000002;
inline constexpr UINT BIF_STATUSTEXT = 0x00000004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x00000008;
inline constexpr UINT BIF_EDITBOX = 0x00000010;
inline constexpr UINT BIF_VALIDATE = 0x00000020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x00000040;
inline constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
inline constexpr UINT BIF_BROWSEINCLUDEURLS = 0x00000080;
inline constexpr UINT BIF_UAHINT = 0x00000100;
inline constexpr UINT BIF_NONEWFOLDERBUTTON = 0x00000200;
inline constexpr UINT BIF_NOTRANSLATETARGETS = 0x00000400;
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x00001000;
inline constexpr UINT BIF_BROWSEFORPRINTER = 0x00002000;
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x00004000;
inline constexpr UINT BIF_SHAREABLE = 0x00008000;

// Messages from the dialog to the callback (documented values).
inline constexpr UINT BFFM_INITIALIZED = 1;  // the dialog is up; lParam 0
inline constexpr UINT BFFM_SELCHANGED = 2;   // lParam: the newly selected item (valid meanwhile)
inline constexpr UINT BFFM_VALIDATEFAILEDA = 3;
inline constexpr UINT BFFM_VALIDATEFAILEDW = 4;
inline constexpr UINT BFFM_IUNKNOWN = 5;
// Messages to the dialog's window (WM_USER + n; documented values).
inline constexpr UINT BFFM_SETSTATUSTEXTA = 0x0400 + 100;
inline constexpr UINT BFFM_ENABLEOK = 0x0400 + 101;       // lParam: non-zero enables OK
inline constexpr UINT BFFM_SETSELECTIONA = 0x0400 + 102;  // not served (8-bit text)
inline constexpr UINT BFFM_SETSELECTIONW =
    0x0400 + 103;  // wParam TRUE: lParam a path; FALSE: an item
inline constexpr UINT BFFM_SETSTATUSTEXTW = 0x0400 + 104;  // lParam: the text
inline constexpr UINT BFFM_SETOKTEXT = 0x0400 + 105;       // lParam: the OK button's caption
inline constexpr UINT BFFM_SETEXPANDED = 0x0400 + 106;     // as BFFM_SETSELECTIONW, opens it

// Shows the folder tree below the root through the dialog host and returns the chosen folder as
// a new item (freed with the allocator), or null when the user cancelled, no host is installed,
// the root item is not a folder, or the choice does not lie at or below the root. Blocks until
// the dialog closes. lpbi->pszDisplayName, when given, receives the chosen folder's name.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);
