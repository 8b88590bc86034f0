// The command runner's window: a command line, a working folder, Run and Stop, the live output
// (one list entry per line), and a status line with the byte count and, at the end, the exit
// code.
#pragma once

#include <QWidget>

#include <memory>

#include "components/ListBoxEx.h"
#include "components/TDosCmd.h"

class QLabel;
class QLineEdit;
class QPushButton;

class RunnerWindow : public QWidget {
 public:
  RunnerWindow();
  ~RunnerWindow() override;

  // Fills in the command line and the folder, then runs it as the Run button does.
  void RunCommand(const QString& command_line, const QString& folder);
  // The output, one entry per line.
  TListBoxEx* Output() const { return output_; }

 private:
  void Run();
  void SetRunning(bool running);

  std::unique_ptr<TDosCommand> command_;
  QLineEdit* command_line_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* stop_ = nullptr;
  TListBoxEx* output_ = nullptr;
  QLabel* status_ = nullptr;
  unsigned long long bytes_ = 0;
};
