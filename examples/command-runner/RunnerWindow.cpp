#include "RunnerWindow.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/forms/qt/qtstring.h"

namespace {

// Sets the list's font (the one it measures its lines in, too) to the system's fixed font, so
// that the columns of a command's output line up as in a terminal. Where the system names no
// fixed font, the machine's monospace family.
// Whether every character of font is as wide as any other (a monospaced font that also holds
// double-width characters does not count as fixed pitch for Qt, and still lines columns up).
bool IsMonospaced(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(QStringLiteral("iiii")) ==
         metrics.horizontalAdvance(QStringLiteral("MMMM"));
}

void UseFixedFont(TListBoxEx& list) {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!IsMonospaced(fixed)) {
    fixed.setFamilies({QStringLiteral("monospace")});
    fixed.setStyleHint(QFont::TypeWriter);
  }
  const QFontInfo chosen(fixed);
  list.Font()->SetName(forms::FromQString(chosen.family()));
  list.Font()->SetHeight(-chosen.pixelSize());
}

}  // namespace

RunnerWindow::RunnerWindow() : command_(std::make_unique<TDosCommand>(nullptr)) {
  setWindowTitle(QStringLiteral("Command runner"));
  auto* grid = new QGridLayout(this);

  auto* command_label = new QLabel(QStringLiteral("&Command line:"), this);
  command_line_ = new QLineEdit(this);
  command_label->setBuddy(command_line_);
  command_line_->setAccessibleName(QStringLiteral("Command line"));
  command_line_->setPlaceholderText(QStringLiteral("for example: ls -l /"));
  grid->addWidget(command_label, 0, 0);
  grid->addWidget(command_line_, 0, 1, 1, 2);

  auto* folder_label = new QLabel(QStringLiteral("Working &folder:"), this);
  folder_ = new QLineEdit(this);
  folder_label->setBuddy(folder_);
  folder_->setAccessibleName(QStringLiteral("Working folder"));
  folder_->setPlaceholderText(QStringLiteral("empty: this program's own"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  grid->addWidget(folder_label, 1, 0);
  grid->addWidget(folder_, 1, 1);
  grid->addWidget(browse, 1, 2);

  run_ = new QPushButton(QStringLiteral("&Run"), this);
  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  run_->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(run_);
  row->addWidget(stop_);
  row->addStretch();
  grid->addLayout(row, 2, 1, 1, 2);

  // The output in a TListBoxEx, whose horizontal scroll bar appears once a line is wider than it.
  // The layout makes this window its Qt parent, which frees it with the window.
  output_ = new TListBoxEx(nullptr);
  output_->setAccessibleName(QStringLiteral("Output"));
  UseFixedFont(*output_);
  grid->addWidget(output_, 3, 0, 1, 3);
  status_ = new QLabel(QStringLiteral("Ready"), this);
  status_->setAccessibleName(QStringLiteral("Status"));
  grid->addWidget(status_, 4, 0, 1, 3);
  grid->setRowStretch(3, 1);

  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Working folder"), folder_->text());
    if (!folder.isEmpty()) {
      folder_->setText(folder);
    }
  });
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  connect(command_line_, &QLineEdit::returnPressed, this, [this] { Run(); });
  connect(stop_, &QPushButton::clicked, this, [this] { command_->Terminate(); });

  command_->SetOnOutputChar([this](TObject*, char) { ++bytes_; });
  command_->SetOnOutputLine([this](TObject*, const UnicodeString& line) {
    output_->Items()->Add(line);
    output_->scrollToBottom();
    status_->setText(QStringLiteral("Running... %1 bytes").arg(bytes_));
  });
  command_->SetOnTerminate([this](TObject*) {
    status_->setText(
        QStringLiteral("Exit code %1, %2 bytes").arg(command_->ExitCode()).arg(bytes_));
    SetRunning(false);
  });
  SetRunning(false);
  resize(640, 420);
}

// The command goes first: it ends a child still running while the widgets it reports to exist.
RunnerWindow::~RunnerWindow() {
  command_.reset();
}

// While a command is running this still replaces both texts, but Run then returns without starting
// anything.
void RunnerWindow::RunCommand(const QString& command_line, const QString& folder) {
  command_line_->setText(command_line);
  folder_->setText(folder);
  Run();
}

void RunnerWindow::Run() {
  // Return in the command line field and RunCommand both get here even while the Run button is
  // disabled, so the check keeps them from wiping the output and count of a running command.
  if (command_->IsOnExecution()) {
    return;
  }
  // Cleared before Execute so that the handlers add to an empty list and count from zero; a failed
  // start therefore also leaves the list empty.
  output_->Items()->Clear();
  bytes_ = 0;
  if (!command_->Execute(forms::FromQString(command_line_->text()),
                         forms::FromQString(folder_->text()))) {
    // SetRunning has not been called yet, so Run stays enabled for another try.
    status_->setText(QStringLiteral("The command cannot be started"));
    return;
  }
  SetRunning(true);
  status_->setText(QStringLiteral("Running..."));
}

void RunnerWindow::SetRunning(bool running) {
  run_->setEnabled(!running);
  stop_->setEnabled(running);
}
