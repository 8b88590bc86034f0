// The real dialog host: message boxes, the open-file dialog, the folder picker and the file
// operations' questions, progress and error reports as Qt dialogs, modal, over the window that owns
// them; ShellExecuteW through xdg-open (os::ShellOpen).
#pragma once

#include <QStringList>

#include <vector>

#include "platform/os/shell/dialoghost.h"

namespace forms {

// What a MessageBoxW type asks for.
struct MessageBoxLayout {
  enum class Icon { None, Error, Question, Warning, Information };
  Icon icon = Icon::None;
  std::vector<int> buttons;  // the IDs of the buttons, in order
  int default_button = 0;    // the ID of the button that Enter presses
  // The ID answered when the box is closed without a button (Escape, the close button): the
  // cancelling button of the set.
  int escape_button = 0;
};

// The icon from MB_ICONMASK, the buttons from MB_TYPEMASK (an unknown set gives OK), the default
// from MB_DEFMASK (a number past the buttons gives the first).
MessageBoxLayout LayoutMessageBox(UINT type);

// A file-name pattern that matches without regard to case, for dialogs that match with it:
// each letter becomes a set of both its cases ("*.hex" gives "*.[hH][eE][xX]"); a set already
// in the pattern stays as written.
QString AnyCasePattern(const QString& pattern);

// Qt name filters for a filter of "description|pattern" pairs: the description (the patterns
// when it is empty), then the patterns in parentheses, made case-blind by AnyCasePattern, for the
// dialog to read and hide. A pattern's ";" separated parts become space separated, and "*.*"
// becomes "*" (all files, as it means there). A trailing description without a pattern is dropped.
QStringList NameFiltersFor(const UnicodeString& filter);

class QtDialogHost : public os::DialogHost {
 public:
  int MessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption,
                 UINT type) override;
  bool OpenFile(os::OpenFileRequest& request) override;
  LONG_PTR ShellExecute(const os::ShellExecuteRequest& request) override;
  os::FileAnswer AskFileQuestion(const os::FileQuestion& question) override;
  std::unique_ptr<os::FileProgress> ShowFileProgress(HWND owner,
                                                     const os::FileProgressState& state) override;
  void ReportFileError(const os::FileErrorReport& report) override;
  bool BrowseForFolder(os::BrowseSession& session) override;
};

}  // namespace forms
