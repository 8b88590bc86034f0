/*
 * Puts a file operation's questions, progress and errors into words and passes them to the dialog
 * host. Ask looks at the call's flags before the host, so an operation told not to confirm can run
 * with no host. The progress window is created late, by the first Progress call past the delay,
 * and a cancel seen there is kept in cancelled_ and answers every later call. The text functions
 * hold no state; HostFileOpUi adds the owner window and the offer of "yes to all".
 */
#include "platform/os/shell/fileop/fileopui.h"

#include "platform/os/core/clock.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

UnicodeString U(const char* text) {
  return FromUtf8(text);
}

UnicodeString Quoted(const UnicodeString& text) {
  return u"\u201C" + text + u"\u201D";
}

// Gives "b.txt" for "/home/b.txt". A path that ends in a slash comes back whole, so "/" does not
// turn into an empty name.
UnicodeString NameOf(const UnicodeString& path) {
  const auto slash = path.rfind(u'/');
  return slash == UnicodeString::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

UnicodeString Verb(UINT func) {
  switch (func) {
    case FO_MOVE:
      return u"move";
    case FO_COPY:
      return u"copy";
    case FO_DELETE:
      return u"delete";
    case FO_RENAME:
      return u"rename";
    default:
      // An unknown operation still fails with a report, and that needs a verb too.
      return u"work on";
  }
}

// The shell's own results in words; Win32 codes in the system's words.
UnicodeString ResultText(DWORD code) {
  switch (code) {
    case DE_SAMEFILE:
      return U("The source and the destination are the same file.");
    case DE_MANYSRC1DEST:
      return U("There are more source names than destination names.");
    case DE_DIFFDIR:
      return U("A rename cannot take an item into another folder.");
    case DE_ROOTDIR:
      return U("The root folder cannot be moved, renamed or deleted.");
    case DE_OPCANCELLED:
      return SysErrorMessage(ERROR_CANCELLED);
    case DE_DESTSUBTREE:
      return U("The destination folder lies inside the source folder.");
    case DE_MANYDEST:
      return U("There are more destination names than the operation can use.");
    case DE_INVALIDFILES:
      return U("The name cannot name a file here (wildcards belong in the last part only).");
    case DE_FLDDESTISFILE:
      return U("A folder is needed where a file of that name is.");
    case DE_FILEDESTISFLD:
      return U("A folder of that name is where the file would go.");
    default:
      return SysErrorMessage(code);
  }
}

}  // namespace

// Each title ends in three dots, which ReportError counts on when it cuts them off. The default
// serves FO_RENAME and unknown codes alike.
UnicodeString FileOpTitle(UINT func) {
  switch (func) {
    case FO_MOVE:
      return u"Moving...";
    case FO_COPY:
      return u"Copying...";
    case FO_DELETE:
      return u"Deleting...";
    default:
      return u"Renaming...";
  }
}

// For a copy of /a/b.txt that fails with DE_SAMEFILE, the text reads: Cannot copy “b.txt”: The
// source and the destination are the same file. The full path follows after a blank line. Without
// a path both the name and that last part are left out.
UnicodeString FileOpErrorText(UINT func, DWORD code, const UnicodeString& path) {
  UnicodeString text = u"Cannot " + Verb(func);
  if (!path.empty()) {
    text += u" " + Quoted(NameOf(path));
  }
  text += u": " + ResultText(code);
  if (!path.empty()) {
    text += u"\n\n" + path;
  }
  return text;
}

// Leaves owner and offer_all for the caller to set. Only kDeletePermanently uses count in its
// words: 3 gives "Delete these 3 items for good?", while 1 names the item.
FileQuestion MakeFileQuestion(FileQuestionKind kind, const UnicodeString& path,
                              const UnicodeString& source, std::size_t count) {
  FileQuestion question;
  question.kind = kind;
  question.path = path;
  question.source = source;
  question.count = count;
  const UnicodeString name = Quoted(NameOf(path));
  switch (kind) {
    case FileQuestionKind::kReplaceFile:
      question.caption = u"Confirm File Replace";
      question.text = u"The destination already holds a file named " + name +
                      u".\n\nReplace\n    " + path + u"\nwith\n    " + source + u"?";
      break;
    case FileQuestionKind::kMergeFolder:
      question.caption = u"Confirm Folder Replace";
      question.text = u"The destination already holds a folder named " + name +
                      u".\n\nPut the contents of\n    " + source + u"\ninto\n    " + path +
                      u"?\nFiles of the same name are asked about one by one.";
      break;
    case FileQuestionKind::kDeletePermanently:
      question.caption = count > 1 ? u"Delete Multiple Items" : u"Delete";
      question.text = count > 1 ? u"Delete these " + FromUtf8(std::to_string(count)) +
                                      u" items for good? They will not go to the trash."
                                : u"Delete " + name + u" for good? It will not go to the trash.";
      break;
    case FileQuestionKind::kDeleteWithoutTrash:
      question.caption = u"Delete";
      question.text = name + u" cannot be moved to the trash.\n\nDelete it for good?";
      break;
    case FileQuestionKind::kCreateFolder:
      question.caption = u"Confirm Folder Create";
      question.text = u"The folder\n    " + path + u"\ndoes not exist. Make it?";
      break;
  }
  return question;
}

// The host is looked up once, and the delay of the progress window is measured from here, so time
// spent planning after this point counts towards it.
HostFileOpUi::HostFileOpUi(HWND owner, UINT func, FILEOP_FLAGS flags,
                           const UnicodeString& progress_title)
    : owner_(owner),
      func_(func),
      flags_(flags),
      progress_title_(progress_title),
      host_(CurrentDialogHost()),
      start_ms_(CurrentClock().NowMs()) {}

HostFileOpUi::~HostFileOpUi() = default;

FileAnswer HostFileOpUi::Ask(FileQuestionKind kind, const std::string& path,
                             const std::string& source, std::size_t count, bool offer_all) {
  if (kind == FileQuestionKind::kDeleteWithoutTrash) {
    // Losing an item for good is never decided by a flag.
    if ((flags_ & FOF_NOCONFIRMATION) != 0) {
      return FileAnswer::kNo;
    }
  } else if ((flags_ & FOF_NOCONFIRMATION) != 0 ||
             (kind == FileQuestionKind::kCreateFolder && (flags_ & FOF_NOCONFIRMMKDIR) != 0)) {
    // Yes to all, not plain yes, lets the caller remember the answer and stop asking for this
    // kind.
    return FileAnswer::kYesToAll;
  }
  if (host_ == nullptr) {
    return FileAnswer::kCancel;
  }
  FileQuestion question = MakeFileQuestion(
      kind, BytesToPath(path), source.empty() ? UnicodeString() : BytesToPath(source), count);
  question.owner = owner_;
  question.offer_all = offer_all;
  return host_->AskFileQuestion(question);
}

bool HostFileOpUi::Progress(const FileProgressState& state) {
  if ((flags_ & FOF_SILENT) != 0 || host_ == nullptr || cancelled_) {
    // With no window there is nothing to cancel, so this is true until a shown window has reported
    // a cancel.
    return !cancelled_;
  }
  FileProgressState shown = state;
  if ((flags_ & FOF_SIMPLEPROGRESS) != 0) {
    shown.from.clear();
    shown.to.clear();
    if (!progress_title_.empty()) {
      shown.title = progress_title_;
    }
  }
  if (!progress_) {
    // An operation done in 400 ms shows no window; the first call at 1000 ms or later opens it.
    if (CurrentClock().NowMs() - start_ms_ < kProgressDelayMs) {
      return true;
    }
    progress_ = host_->ShowFileProgress(owner_, shown);
    // A host that gives no window does not stop the operation; the next call tries again.
    if (!progress_) {
      return true;
    }
  }
  cancelled_ = !progress_->Update(shown);
  return !cancelled_;
}

void HostFileOpUi::ReportError(DWORD code, const std::string& path) {
  if ((flags_ & FOF_NOERRORUI) != 0 || host_ == nullptr) {
    return;
  }
  progress_.reset();  // the report must not sit behind the progress window
  FileErrorReport report;
  report.owner = owner_;
  report.caption = u"Error " + FileOpTitle(func_);
  // "Error Copying..." becomes "Error Copying".
  report.caption.resize(report.caption.size() - 3);  // without the dots
  report.path = path.empty() ? UnicodeString() : BytesToPath(path);
  report.text = FileOpErrorText(func_, code, report.path);
  report.code = code;
  host_->ReportFileError(report);
}

}  // namespace os
