#include "ScriptedDialogHost.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string Hex(UINT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

ScriptedDialogHost::~ScriptedDialogHost() {
  EXPECT_TRUE(box_answers_.empty())
      << box_answers_.size() << " scripted message box answer(s) were never asked for";
  EXPECT_TRUE(file_answers_.empty())
      << file_answers_.size() << " scripted open-file answer(s) were never asked for";
  EXPECT_TRUE(shell_answers_.empty())
      << shell_answers_.size() << " scripted ShellExecute answer(s) were never asked for";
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
  file_answers_.emplace_back(std::nullopt);
}

void ScriptedDialogHost::AnswerShellExecute(LONG_PTR result) {
  shell_answers_.push_back(result);
}

int ScriptedDialogHost::MessageBox(HWND owner, const UnicodeString& text,
                                   const UnicodeString& caption, UINT type) {
  const MessageBoxCall call{owner, text, caption, type};
  boxes_.push_back(call);
  if (box_answers_.empty()) {
    ADD_FAILURE() << "A message box came up with no answer scripted: text \"" << os::ToUtf8(text)
                  << "\", caption \"" << os::ToUtf8(caption) << "\", type " << Hex(type);
    return 0;
  }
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
  request.file_name = *answer;
  return true;
}

LONG_PTR ScriptedDialogHost::ShellExecute(const os::ShellExecuteRequest& request) {
  shell_executes_.push_back(request);
  if (shell_answers_.empty()) {
    ADD_FAILURE() << "ShellExecute was called with no answer scripted: verb \""
                  << os::ToUtf8(request.operation) << "\", file \"" << os::ToUtf8(request.file)
                  << "\"";
    return SE_ERR_NOASSOC;
  }
  const LONG_PTR answer = shell_answers_.front();
  shell_answers_.pop_front();
  return answer;
}
