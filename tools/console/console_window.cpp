#include "console_window.h"

#include <QCloseEvent>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include "console_session.h"
#include "console_view.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/terminal_text.h"

namespace {

// Reads per wake-up before the window redraws and serves other events: a program that writes
// without pause must not freeze the window.
constexpr int kReadsPerWakeUp = 16;

}  // namespace

ConsoleWindow::ConsoleWindow(const std::string& title)
    : screen_(kColumns), view_(new ConsoleView(this)) {
  setWindowTitle(forms::ToWindowTitle(os::AnsiToUnicode(os::EscapeControlCharacters(title))));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->SetKeySink([this](const std::string& bytes) { SendKeys(bytes); });
  view_->SetCharacterSource(
      [this] { return session_ ? session_->Characters() : TerminalCharacters{}; });
  view_->viewport()->installEventFilter(this);
  setFocusProxy(view_);
  resize(view_->SizeForCells(kColumns, kRows));
}

ConsoleWindow::~ConsoleWindow() {
  StopWatching();
}

bool ConsoleWindow::Start(const std::vector<std::string>& argv, std::string* error) {
  FollowTextArea();
  session_ = ConsoleSession::Start(argv, cells_.width(), cells_.height(), error);
  if (!session_) {
    return false;
  }
  output_ = new QSocketNotifier(session_->MasterFd(), QSocketNotifier::Read, this);
  connect(output_, &QSocketNotifier::activated, this, [this] { ReadOutput(); });
  input_ = new QSocketNotifier(session_->MasterFd(), QSocketNotifier::Write, this);
  input_->setEnabled(false);
  connect(input_, &QSocketNotifier::activated, this, [this] { FlushKeys(); });
  ended_ = new QSocketNotifier(session_->ProcessFd(), QSocketNotifier::Read, this);
  connect(ended_, &QSocketNotifier::activated, this, [this] { ProgramEnded(); });
  return true;
}

pid_t ConsoleWindow::ProgramId() const {
  return session_ ? session_->ProcessId() : -1;
}

QString ConsoleWindow::Text() const {
  return view_->Text();
}

DWORD ConsoleWindow::ProgramExitCode() {
  return session_ ? session_->ExitCode() : STILL_ACTIVE;
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  StopWatching();
  if (session_) {
    session_->HangUp();
  }
  event->accept();
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    FollowTextArea();
  }
  return QWidget::eventFilter(watched, event);
}

void ConsoleWindow::ReadOutput() {
  if (!session_) {
    return;
  }
  std::string bytes;
  ConsoleSession::ReadResult result = ConsoleSession::ReadResult::kData;
  for (int i = 0; i < kReadsPerWakeUp && result == ConsoleSession::ReadResult::kData; ++i) {
    result = session_->Read(&bytes);
  }
  screen_.Feed(bytes);
  view_->ShowChanges(screen_);
  if (result == ConsoleSession::ReadResult::kClosed && output_ != nullptr) {
    // Nobody holds the terminal side: it would read as ready for ever.
    output_->setEnabled(false);
  }
}

void ConsoleWindow::ProgramEnded() {
  if (ended_ != nullptr) {
    ended_->setEnabled(false);
  }
  // What the program wrote last: a read after its end finds all of it (the kernel hands the
  // terminal's pending output over before a read says there is nothing).
  std::string bytes;
  while (session_->Read(&bytes) == ConsoleSession::ReadResult::kData) {
  }
  screen_.Feed(bytes);
  screen_.Finish();
  view_->ShowChanges(screen_);
  const DWORD code = session_->ExitCode();
  exit_code_ = code == STILL_ACTIVE ? 0 : static_cast<int>(code);
  finished_ = true;
  close();
}

void ConsoleWindow::SendKeys(const std::string& bytes) {
  if (!session_ || finished_) {
    return;
  }
  if (!session_->Write(bytes) && input_ != nullptr) {
    input_->setEnabled(true);  // the rest goes when the terminal takes more
  }
}

void ConsoleWindow::FlushKeys() {
  if (session_ && session_->Flush() && input_ != nullptr) {
    input_->setEnabled(false);
  }
}

void ConsoleWindow::FollowTextArea() {
  if (!view_->isVisible()) {
    return;  // not laid out yet: the size it was made for stands
  }
  const QSize cells = view_->CellsThatFit();
  if (cells == cells_ && session_) {
    return;
  }
  cells_ = cells;
  screen_.SetColumns(cells.width());
  if (session_) {
    session_->Resize(cells.width(), cells.height());
  }
}

void ConsoleWindow::StopWatching() {
  // Off at once, before the descriptors they watch close; deleted later, since this may run in
  // one of their own signals.
  for (QSocketNotifier** notifier : {&output_, &input_, &ended_}) {
    if (*notifier != nullptr) {
      (*notifier)->setEnabled(false);
      (*notifier)->deleteLater();
      *notifier = nullptr;
    }
  }
}
