/*
 * Answers dialogs from queues that the test fills beforehand. Each kind of dialog has its own
 * queue, taken from the front, so the order of scripting matters within a kind but not between
 * kinds. A call is recorded before its answer is looked up; if the queue is empty, the test fails
 * but the caller still gets a refusal and can go on. Progress windows differ, running uncancelled
 * when nothing is scripted, and error reports are only recorded. The destructor checks that no
 * answers are left over.
 */
#include "ScriptedDialogHost.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// With "0x" and the final null, a 32-bit value takes at most 11 characters; 36 gives "0x24".
std::string Hex(UINT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A progress window that records its updates and cancels at the scripted one.
class ScriptedProgress : public os::FileProgress {
 public:
  // Holds a reference to the host's list, so the host must outlive the window. Windows share that
  // list, and their updates lie in it in the order they came.
  ScriptedProgress(std::vector<os::FileProgressState>& updates, int cancel_at)
      : updates_(updates), cancel_at_(cancel_at) {}
  bool Update(const os::FileProgressState& state) override {
    updates_.push_back(state);
    // False cancels. With cancel_at_ 2 the first update counts to 1 and goes on, the second counts
    // to 2 and cancels, and later ones cancel as well. Zero never cancels.
    return cancel_at_ == 0 || ++count_ < cancel_at_;
  }

 private:
  std::vector<os::FileProgressState>& updates_;
  int cancel_at_;
  int count_ = 0;
};

}  // namespace

ScriptedDialogHost::~ScriptedDialogHost() {
  // EXPECT carries on after a failure, so each queue with leftovers gets its own message.
  EXPECT_TRUE(box_answers_.empty())
      << box_answers_.size() << " scripted message box answer(s) were never asked for";
  EXPECT_TRUE(file_answers_.empty())
      << file_answers_.size() << " scripted open-file answer(s) were never asked for";
  EXPECT_TRUE(shell_answers_.empty())
      << shell_answers_.size() << " scripted ShellExecute answer(s) were never asked for";
  EXPECT_TRUE(question_answers_.empty())
      << question_answers_.size() << " scripted file question answer(s) were never asked for";
  EXPECT_TRUE(progress_cancels_.empty())
      << progress_cancels_.size() << " scripted progress cancel(s) never came to pass";
  EXPECT_TRUE(browse_answers_.empty())
      << browse_answers_.size() << " scripted folder picker answer(s) were never asked for";
}

void ScriptedDialogHost::AnswerBrowseForFolder(
    std::function<std::optional<UnicodeString>(os::BrowseSession&)> action) {
  browse_answers_.push_back(std::move(action));
}

void ScriptedDialogHost::AnswerBrowseForFolder(const UnicodeString& path) {
  // Captures path by value, since the answer runs after this call has returned.
  browse_answers_.push_back([path](os::BrowseSession&) { return path; });
}

void ScriptedDialogHost::CancelBrowseForFolder() {
  browse_answers_.push_back([](os::BrowseSession&) { return std::nullopt; });
}

bool ScriptedDialogHost::BrowseForFolder(os::BrowseSession& session) {
  // Must come before the call is recorded, so that the recorded selection includes what was
  // selected while the dialog was being set up.
  session.DialogReady();
  browse_calls_.push_back({session.Owner(), session.Window(), session.Title(), session.Root(),
                           session.Flags(), session.Selection()});
  if (browse_answers_.empty()) {
    ADD_FAILURE() << "A folder picker came up with no answer scripted: title \""
                  << os::ToUtf8(session.Title()) << "\"";
    return false;
  }
  // Taken off the queue before it runs, so an action that brings up another picker gets the next
  // answer and not itself.
  auto answer = std::move(browse_answers_.front());
  browse_answers_.pop_front();
  const std::optional<UnicodeString> chosen = answer(session);
  if (!chosen) {
    return false;
  }
  session.Choose(*chosen);
  return true;
}

void ScriptedDialogHost::AnswerFileQuestion(os::FileAnswer answer) {
  question_answers_.push_back([answer](const os::FileQuestion&) { return answer; });
}

void ScriptedDialogHost::AnswerFileQuestion(
    std::function<os::FileAnswer(const os::FileQuestion&)> action) {
  question_answers_.push_back(std::move(action));
}

void ScriptedDialogHost::CancelFileProgressAt(int n) {
  progress_cancels_.push_back(n);
}

os::FileAnswer ScriptedDialogHost::AskFileQuestion(const os::FileQuestion& question) {
  file_questions_.push_back(question);
  if (question_answers_.empty()) {
    ADD_FAILURE() << "A file question came up with no answer scripted: \""
                  << os::ToUtf8(question.text) << "\"";
    return os::FileAnswer::kCancel;
  }
  auto answer = std::move(question_answers_.front());
  question_answers_.pop_front();
  return answer(question);
}

std::unique_ptr<os::FileProgress> ScriptedDialogHost::ShowFileProgress(
    HWND /*owner*/, const os::FileProgressState& /*state*/) {
  ++progress_windows_;
  int cancel_at = 0;
  // The entry is used up when the window opens, not when it cancels. To let one window run through
  // before a later one cancels, script 0 for the first.
  if (!progress_cancels_.empty()) {
    cancel_at = progress_cancels_.front();
    progress_cancels_.pop_front();
  }
  return std::make_unique<ScriptedProgress>(progress_updates_, cancel_at);
}

void ScriptedDialogHost::ReportFileError(const os::FileErrorReport& report) {
  file_errors_.push_back(report);
}

void ScriptedDialogHost::AnswerMessageBox(int id) {
  box_answers_.push_back([id](const MessageBoxCall&) { return id; });
}

void ScriptedDialogHost::AnswerMessageBox(std::function<int(const MessageBoxCall&)> action) {
  box_answers_.push_back(std::move(action));
}

void ScriptedDialogHost::AnswerOpenFile(const UnicodeString& path) {
  file_answers_.emplace_back(path);
}

void ScriptedDialogHost::CancelOpenFile() {
  // A cancel is an entry holding nothing, which keeps it distinct from an empty queue.
  file_answers_.emplace_back(std::nullopt);
}

void ScriptedDialogHost::AnswerShellExecute(LONG_PTR result) {
  shell_answers_.push_back(result);
}

int ScriptedDialogHost::MessageBox(HWND owner, const UnicodeString& text,
                                   const UnicodeString& caption, UINT type) {
  // The action gets this local copy and not the entry in boxes_, because a box opened inside the
  // action may make that vector reallocate.
  const MessageBoxCall call{owner, text, caption, type};
  boxes_.push_back(call);
  if (box_answers_.empty()) {
    ADD_FAILURE() << "A message box came up with no answer scripted: text \"" << os::ToUtf8(text)
                  << "\", caption \"" << os::ToUtf8(caption) << "\", type " << Hex(type);
    return 0;
  }
  // Moved out and popped first, so a nested message box takes the next answer in line.
  auto answer = std::move(box_answers_.front());
  box_answers_.pop_front();
  return answer(call);
}

bool ScriptedDialogHost::OpenFile(os::OpenFileRequest& request) {
  open_files_.push_back(request);
  if (file_answers_.empty()) {
    ADD_FAILURE() << "An open-file dialog came up with no answer scripted: title \""
                  << os::ToUtf8(request.title) << "\", filter \"" << os::ToUtf8(request.filter)
                  << "\"";
    return false;
  }
  const std::optional<UnicodeString> answer = std::move(file_answers_.front());
  file_answers_.pop_front();
  if (!answer) {
    return false;
  }
  // Written only for a chosen file; after a cancel the request keeps the name it came with.
  request.file_name = *answer;
  return true;
}

LONG_PTR ScriptedDialogHost::ShellExecute(const os::ShellExecuteRequest& request) {
  shell_executes_.push_back(request);
  if (shell_answers_.empty()) {
    ADD_FAILURE() << "ShellExecute was called with no answer scripted: verb \""
                  << os::ToUtf8(request.operation) << "\", file \"" << os::ToUtf8(request.file)
                  << "\"";
    // This code is 31, within the range up to 32 that ShellExecute uses for failures.
    return SE_ERR_NOASSOC;
  }
  const LONG_PTR answer = shell_answers_.front();
  shell_answers_.pop_front();
  return answer;
}
