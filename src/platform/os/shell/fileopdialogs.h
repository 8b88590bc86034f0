// What the shell's file operations show through the dialog host: questions (replace, merge,
// delete for good, make a folder), the progress window with its Cancel button, and error reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

namespace os {

enum class FileQuestionKind {
  kReplaceFile,         // a file of that name is at the destination: replace it?
  kMergeFolder,         // a folder of that name is at the destination: put the contents in it?
  kDeletePermanently,   // delete the items for good?
  kDeleteWithoutTrash,  // no trash can take the item: delete it for good?
  kCreateFolder,        // the destination folder does not exist: make it?
};

enum class FileAnswer { kYes, kYesToAll, kNo, kCancel };

struct FileQuestion {
  HWND owner = nullptr;
  FileQuestionKind kind = FileQuestionKind::kReplaceFile;
  UnicodeString caption;   // the window title
  UnicodeString text;      // the whole question, ready to show
  UnicodeString path;      // the item asked about (the first of several)
  UnicodeString source;    // replace and merge: what would take its place
  std::size_t count = 1;   // how many items the question covers
  bool offer_all = false;  // more questions of this kind may follow: offer "Yes to all"
};

struct FileProgressState {
  UnicodeString title;  // "Copying...", or the caller's title with FOF_SIMPLEPROGRESS
  UnicodeString from;   // the entry being worked on; empty with FOF_SIMPLEPROGRESS
  UnicodeString to;
  std::uint64_t done_items = 0;
  std::uint64_t total_items = 0;
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// An open progress window; it closes when the object goes.
class FileProgress {
 public:
  virtual ~FileProgress() = default;
  // Shows state and serves the window for a moment (the operation runs on the thread that owns
  // it). false once the user has pressed Cancel.
  virtual bool Update(const FileProgressState& state) = 0;
};

struct FileErrorReport {
  HWND owner = nullptr;
  UnicodeString caption;
  UnicodeString text;  // the whole report, ready to show
  UnicodeString path;  // the item it is about
  DWORD code = 0;      // the operation's result
};

}  // namespace os
