// What a running file operation asks, shows and reports, and how the flags of the call silence
// it: FOF_NOCONFIRMATION answers "yes to all" (never to deleting for good an item that no trash
// can take), FOF_NOCONFIRMMKDIR makes folders unasked, FOF_SILENT shows no progress,
// FOF_NOERRORUI no error reports. The progress window appears only once the operation has run
// for kProgressDelayMs on the current clock (clock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/shell/fileop/fileoptypes.h"
#include "platform/os/shell/fileopdialogs.h"

namespace os {

class DialogHost;

inline constexpr std::uint64_t kProgressDelayMs = 1000;

class FileOpUi {
 public:
  virtual ~FileOpUi() = default;
  // Asks about path (source: what would take its place; count: items covered). offer_all: more
  // questions of the kind may follow.
  virtual FileAnswer Ask(FileQuestionKind kind, const std::string& path, const std::string& source,
                         std::size_t count, bool offer_all) = 0;
  // The operation's progress; false when the user cancelled.
  virtual bool Progress(const FileProgressState& state) = 0;
  // The operation stopped with code at path.
  virtual void ReportError(DWORD code, const std::string& path) = 0;
};

// The dialog host in force as the call's flags allow. Without a host nothing is shown, no
// progress is cancelled, and a question that would have to be asked is answered with Cancel.
class HostFileOpUi : public FileOpUi {
 public:
  HostFileOpUi(HWND owner, UINT func, FILEOP_FLAGS flags, const UnicodeString& progress_title);
  ~HostFileOpUi() override;

  FileAnswer Ask(FileQuestionKind kind, const std::string& path, const std::string& source,
                 std::size_t count, bool offer_all) override;
  bool Progress(const FileProgressState& state) override;
  void ReportError(DWORD code, const std::string& path) override;

 private:
  HWND owner_;
  UINT func_;
  FILEOP_FLAGS flags_;
  UnicodeString progress_title_;
  DialogHost* host_;
  std::uint64_t start_ms_;
  std::unique_ptr<FileProgress> progress_;
  bool cancelled_ = false;
};

// The texts, for the host and for tests.
UnicodeString FileOpTitle(UINT func);  // "Copying...", "Moving...", ...
UnicodeString FileOpErrorText(UINT func, DWORD code, const UnicodeString& path);
FileQuestion MakeFileQuestion(FileQuestionKind kind, const UnicodeString& path,
                              const UnicodeString& source, std::size_t count);

}  // namespace os
