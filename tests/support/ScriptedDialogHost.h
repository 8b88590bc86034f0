// A dialog host for tests: records every message box, open-file request, ShellExecuteW call and
// file-operation dialog and answers each from a script given beforehand. A call with no answer
// scripted fails the test (and answers as a failed call would: 0, or no file); answers left unused
// when the host goes fail it too.
//
//   ScriptedDialogHost host;
//   os::ScopedDialogHost scope(host);
//   host.AnswerMessageBox(IDYES);
//   ... code under test ...
//   ASSERT_EQ(host.MessageBoxes().size(), 1u);
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/shell/browse/browsesession.h"
#include "platform/os/shell/dialoghost.h"

class ScriptedDialogHost : public os::DialogHost {
 public:
  struct MessageBoxCall {
    HWND owner = nullptr;
    UnicodeString text;
    UnicodeString caption;
    UINT type = 0;
  };

  ScriptedDialogHost() = default;
  ScriptedDialogHost(const ScriptedDialogHost&) = delete;
  ScriptedDialogHost& operator=(const ScriptedDialogHost&) = delete;
  ~ScriptedDialogHost() override;

  // The next message box is closed with the button id (IDOK, IDYES, ...).
  void AnswerMessageBox(int id);
  // The next message box runs action while it is up (the code under test waits in it), and is
  // closed with the button that action returns.
  void AnswerMessageBox(std::function<int(const MessageBoxCall&)> action);
  // The next open-file dialog returns path as the chosen file.
  void AnswerOpenFile(const UnicodeString& path);
  // The next open-file dialog is cancelled.
  void CancelOpenFile();
  // The next ShellExecuteW returns result (above 32: opened; SE_ERR_NOASSOC: nothing opens it).
  void AnswerShellExecute(LONG_PTR result);
  // The next question of a file operation is answered with answer, or by action.
  void AnswerFileQuestion(os::FileAnswer answer);
  void AnswerFileQuestion(std::function<os::FileAnswer(const os::FileQuestion&)> action);
  // The next progress window is cancelled at its update number n (1: the first). A window with
  // nothing scripted never cancels; every update of every window is recorded.
  void CancelFileProgressAt(int n);
  // The next folder picker: once it is up (after BFFM_INITIALIZED), action runs on the session
  // (it may select, send messages, look at the state) and returns the folder the user chooses, or
  // nothing for a cancel.
  void AnswerBrowseForFolder(
      std::function<std::optional<UnicodeString>(os::BrowseSession&)> action);
  void AnswerBrowseForFolder(const UnicodeString& path);
  void CancelBrowseForFolder();

  struct BrowseCall {
    HWND owner = nullptr;
    HWND window = nullptr;
    UnicodeString title;
    UnicodeString root;
    UINT flags = 0;
    UnicodeString selection;  // what was selected once the dialog was up
  };

  const std::vector<MessageBoxCall>& MessageBoxes() const { return boxes_; }
  // The requests as the dialog received them (before any answer was filled in).
  const std::vector<os::OpenFileRequest>& OpenFileRequests() const { return open_files_; }
  const std::vector<os::ShellExecuteRequest>& ShellExecutes() const { return shell_executes_; }
  const std::vector<os::FileQuestion>& FileQuestions() const { return file_questions_; }
  const std::vector<os::FileProgressState>& FileProgressUpdates() const {
    return progress_updates_;
  }
  int FileProgressWindows() const { return progress_windows_; }
  const std::vector<os::FileErrorReport>& FileErrors() const { return file_errors_; }
  const std::vector<BrowseCall>& BrowseCalls() const { return browse_calls_; }
  std::size_t PendingAnswers() const {
    return box_answers_.size() + file_answers_.size() + shell_answers_.size() +
           question_answers_.size() + progress_cancels_.size() + browse_answers_.size();
  }

  int MessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption,
                 UINT type) override;
  bool OpenFile(os::OpenFileRequest& request) override;
  LONG_PTR ShellExecute(const os::ShellExecuteRequest& request) override;
  os::FileAnswer AskFileQuestion(const os::FileQuestion& question) override;
  std::unique_ptr<os::FileProgress> ShowFileProgress(HWND owner,
                                                     const os::FileProgressState& state) override;
  void ReportFileError(const os::FileErrorReport& report) override;
  bool BrowseForFolder(os::BrowseSession& session) override;

 private:
  std::deque<std::function<int(const MessageBoxCall&)>> box_answers_;
  std::deque<std::optional<UnicodeString>> file_answers_;
  std::vector<MessageBoxCall> boxes_;
  std::vector<os::OpenFileRequest> open_files_;
  std::deque<LONG_PTR> shell_answers_;
  std::vector<os::ShellExecuteRequest> shell_executes_;
  std::deque<std::function<os::FileAnswer(const os::FileQuestion&)>> question_answers_;
  std::vector<os::FileQuestion> file_questions_;
  std::deque<int> progress_cancels_;
  std::vector<os::FileProgressState> progress_updates_;
  int progress_windows_ = 0;
  std::vector<os::FileErrorReport> file_errors_;
  std::deque<std::function<std::optional<UnicodeString>(os::BrowseSession&)>> browse_answers_;
  std::vector<BrowseCall> browse_calls_;
};
