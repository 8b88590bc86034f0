// The replaceable host behind every modal dialog and shell hand-off. The real host (form half)
// shows Qt dialogs; the test host records each call and answers from a script.
#pragma once

#include <memory>

#include "platform/os/core/wintypes.h"
#include "platform/os/shell/fileopdialogs.h"
#include "platform/os/text/ustring.h"

// MessageBoxW types and results (documented values).
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ShellExecuteW results at or below 32 (documented values); above 32 is success.
inline constexpr LONG_PTR SE_ERR_FNF = 2;
inline constexpr LONG_PTR SE_ERR_PNF = 3;
inline constexpr LONG_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr LONG_PTR SE_ERR_OOM = 8;
inline constexpr LONG_PTR SE_ERR_NOASSOC = 31;

namespace os {

class BrowseSession;

// What the open-file dialog is asked to show, and what it answers.
struct OpenFileRequest {
  HWND owner = nullptr;
  UnicodeString title;
  UnicodeString filter;  // "Description|pattern|Description|pattern", as the form half takes it
  UnicodeString default_ext;  // without the dot, appended when the typed name has no extension
  UnicodeString file_name;    // initial selection; on success the chosen full path
  UnicodeString initial_dir;
};

// What ShellExecuteW is asked to do. Null texts arrive as empty ones.
struct ShellExecuteRequest {
  HWND owner = nullptr;
  UnicodeString operation;  // the verb ("open"); empty for the default verb
  UnicodeString file;       // the target: a URL, a mailto: address, a file
  UnicodeString parameters;
  UnicodeString directory;  // working directory; empty for the caller's
  int show_cmd = 0;         // SW_* (showcmd.h)
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // A modal message box; returns the ID of the button that closed it.
  virtual int MessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption,
                         UINT type) = 0;
  // A modal open-file dialog; true with request.file_name set when the user chose a file.
  virtual bool OpenFile(OpenFileRequest& request) = 0;
  // Hands a target to the system's handler for it without waiting for that handler. Returns a
  // value above 32 on success, otherwise an SE_ERR_* code (SE_ERR_NOASSOC: nothing opens it).
  virtual LONG_PTR ShellExecute(const ShellExecuteRequest& request) = 0;

  // The shell's file operations (fileop/fileop.h). A modal question; blocks until answered. The
  // host offers Yes, No and Cancel, and Yes to all when question.offer_all is set.
  virtual FileAnswer AskFileQuestion(const FileQuestion& question) = 0;
  // Opens the progress window of a running operation; it shows until the object goes. Null when
  // none can be shown (the operation then runs on without one).
  virtual std::unique_ptr<FileProgress> ShowFileProgress(HWND owner,
                                                         const FileProgressState& state) = 0;
  // A modal report of a failed operation; blocks until dismissed.
  virtual void ReportFileError(const FileErrorReport& report) = 0;

  // The folder picker (SHBrowseForFolderW): shows the folders below session.Root() (only those),
  // titled session.Title(), modal to session.Owner(); calls session.DialogReady() once it is up
  // and session.UserSelected() as the user moves; serves session's view meanwhile. True with
  // session.Choose() called when the user pressed OK on a folder; false when cancelled.
  virtual bool BrowseForFolder(BrowseSession& session) = 0;
};

// The host in force. Until one is installed every call fails (MessageBoxW returns 0).
DialogHost* CurrentDialogHost();
// Installs a host (null: none). The caller keeps ownership. Returns the previous one.
DialogHost* SetDialogHost(DialogHost* host);

// RAII for tests: installs a host for one scope, then restores the one before.
class ScopedDialogHost {
 public:
  explicit ScopedDialogHost(DialogHost& host) : previous_(SetDialogHost(&host)) {}
  ~ScopedDialogHost() { SetDialogHost(previous_); }
  ScopedDialogHost(const ScopedDialogHost&) = delete;
  ScopedDialogHost& operator=(const ScopedDialogHost&) = delete;

 private:
  DialogHost* previous_;
};

}  // namespace os

// Shows a modal message box through the current host. 0 when no host is installed.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Opens file with the verb through the current host (DialogHost::ShellExecute). Returns a value
// above 32 on success and an SE_ERR_* code otherwise, cast to HINSTANCE as documented; without an
// installed host SE_ERR_NOASSOC. Does not wait for the program that opens the target.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, int nShowCmd);
