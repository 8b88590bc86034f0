// The console window: one program on a pseudo-terminal of its own (ConsoleSession), its output
// shown as it comes (ConsoleScreen, ConsoleView), the keys typed sent to it. The terminal's size
// follows the text area. When the program ends, its last output is shown and the window closes,
// as the console window of a batch file does; closing the window while the program runs hangs
// the terminal up, which ends the program as closing a terminal window does.
#pragma once

#include <QString>
#include <QWidget>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "console_screen.h"
#include "platform/os/core/wintypes.h"

class ConsoleSession;
class ConsoleView;
class QSocketNotifier;

class ConsoleWindow : public QWidget {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // `title` is text in the locale's charset (a file name, say); control characters in it are
  // shown escaped. The window is sized for kColumns x kRows cells.
  explicit ConsoleWindow(const std::string& title);
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // Starts the program (argv[0] a path or a name in PATH) on a terminal of the text area's size.
  // False, with the reason in *error, when it cannot be.
  bool Start(const std::vector<std::string>& argv, std::string* error);

  ConsoleView* View() const { return view_; }
  // The program's process id; -1 before it was started.
  pid_t ProgramId() const;
  QString Text() const;
  // The program has ended and all it wrote is shown.
  bool Finished() const { return finished_; }
  // The program's exit code once it has ended (128 + a signal's number when one ended it),
  // STILL_ACTIVE while it runs; also after the window was closed.
  DWORD ProgramExitCode();
  // What the console exits with: the program's exit code when it ended by itself, 0 when the
  // window was closed first.
  int ExitCode() const { return exit_code_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadOutput();
  void ProgramEnded();
  void SendKeys(const std::string& bytes);
  void FlushKeys();
  void FollowTextArea();
  void StopWatching();

  ConsoleScreen screen_;
  ConsoleView* view_;
  std::unique_ptr<ConsoleSession> session_;
  QSocketNotifier* output_ = nullptr;
  QSocketNotifier* input_ = nullptr;
  QSocketNotifier* ended_ = nullptr;
  QSize cells_{kColumns, kRows};
  bool finished_ = false;
  int exit_code_ = 0;
};
