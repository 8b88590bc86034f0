// The console window with real programs on a real pseudo-terminal (Qt's offscreen platform): what
// they write shows as it comes, the keys typed reach them, the window closes when they end, and
// closing it first hangs them up.
#include "console_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "Files.h"
#include "HelperPrograms.h"
#include "TempDir.h"
#include "console_view.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::PumpUntil;

class ConsoleWindowTest : public ::testing::Test {
 protected:
  ConsoleWindowTest() { os::SetAnsiCharsetForTesting("UTF-8"); }
  ~ConsoleWindowTest() override { os::SetAnsiCharsetForTesting(std::nullopt); }

  // A window shown and running argv; the test fails when it cannot start.
  std::unique_ptr<ConsoleWindow> Run(const std::vector<std::string>& argv,
                                     const std::string& title = "Update.bat") {
    auto window = std::make_unique<ConsoleWindow>(title);
    window->show();
    std::string error;
    EXPECT_TRUE(window->Start(argv, &error)) << error;
    return window;
  }

  static void Type(ConsoleWindow& window, int key, const QString& text = QString(),
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(window.View(), &press);
  }

  static bool Shows(const ConsoleWindow& window, const QString& text) {
    return window.Text().contains(text);
  }

  // Whether the program's terminal edits lines (canonical mode), as read through its input.
  static bool LineEditing(const ConsoleWindow& window) {
    const std::string input = "/proc/" + std::to_string(window.ProgramId()) + "/fd/0";
    const os::UniqueFd terminal(::open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    return !terminal.Valid() || ::tcgetattr(terminal.Get(), &settings) != 0 ||
           (settings.c_lflag & ICANON) != 0;
  }

  const std::string output_child_ = testing_support::OutputChildPath();
};

TEST_F(ConsoleWindowTest, ShowsTheOutputAsAConsoleAndClosesWhenTheProgramEnds) {
  auto window = Run({output_child_, "out:\\x1b[32mWriting  10%\\r", "out:Writing  50%\\r",
                     "out:Writing 100%\\x1b[0m\\nDone\\n", "exit:5"});
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); }));
  EXPECT_EQ(window->Text().toStdString(), "Writing 100%\nDone\n");
  EXPECT_EQ(window->ExitCode(), 5);
  EXPECT_FALSE(window->isVisible()) << "the window goes with its program";
}

// The batch file's PAUSE waits for a key in the window, and the window closes after it.
TEST_F(ConsoleWindowTest, AKeyAnswersThePauseOfABatchFile) {
  testing_support::TempDir dir;
  const std::string batch = dir / "Update.bat";
  testing_support::WriteBytes(batch, "@ECHO OFF\r\nECHO Programming\r\nPAUSE\r\n");
  auto window = Run({BATCH_RUNNER, batch});
  ASSERT_TRUE(PumpUntil([&] { return Shows(*window, "Press any key to continue . . ."); }))
      << window->Text().toStdString();
  EXPECT_EQ(window->Text().toStdString(), "Programming\nPress any key to continue . . . ");
  EXPECT_FALSE(window->Finished());
  // PAUSE drops what was typed before it listens (the terminal's line editing is off then).
  ASSERT_TRUE(PumpUntil([&] { return !LineEditing(*window); }));
  Type(*window, Qt::Key_X, QStringLiteral("x"));
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); })) << "the key did not reach PAUSE";
  EXPECT_EQ(window->ExitCode(), 0);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ConsoleWindowTest, TypedKeysReachTheProgramAsATerminalSendsThem) {
  auto window = Run({output_child_, "stdin", "exit:0"});
  Type(*window, Qt::Key_A, QStringLiteral("a"));
  Type(*window, Qt::Key_Tab, QStringLiteral("\t"));
  Type(*window, Qt::Key_B, QStringLiteral("b"));
  Type(*window, Qt::Key_X, QStringLiteral("x"));
  Type(*window, Qt::Key_Backspace, QStringLiteral("\b"));  // the terminal erases the x
  Type(*window, Qt::Key_unknown, QStringLiteral("\u00e9"));
  Type(*window, Qt::Key_Return, QStringLiteral("\r"));       // the terminal makes it a line feed
  Type(*window, Qt::Key_D, QString(), Qt::ControlModifier);  // the end of the input
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); })) << window->Text().toStdString();
  // The terminal's echo first, then the count of what the program read: a, tab, b, the two
  // bytes of the e with acute, the line feed.
  EXPECT_EQ(window->Text().toStdString(), "a       b\u00e9\nstdin=6\n");
}

TEST_F(ConsoleWindowTest, CtrlCInterruptsTheProgram) {
  auto window = Run({output_child_, "out:running\\n", "forever"});
  ASSERT_TRUE(PumpUntil([&] { return Shows(*window, "running"); }));
  Type(*window, Qt::Key_C, QString(), Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); }));
  EXPECT_EQ(window->ExitCode(), 128 + SIGINT);
}

TEST_F(ConsoleWindowTest, ClosingTheWindowHangsTheProgramUp) {
  auto window = Run({output_child_, "out:running\\n", "forever"});
  ASSERT_TRUE(PumpUntil([&] { return Shows(*window, "running"); }));
  window->close();
  ASSERT_TRUE(PumpUntil([&] { return window->ProgramExitCode() != STILL_ACTIVE; }));
  EXPECT_EQ(window->ProgramExitCode(), static_cast<DWORD>(128 + SIGHUP));
  EXPECT_EQ(window->ExitCode(), 0);
}

// A process that the program left behind keeps the terminal open; the window still goes with the
// program, and the hang-up ends that process too.
TEST_F(ConsoleWindowTest, WhatTheProgramLeftBehindDoesNotKeepTheWindow) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphan comes to this test
  auto window = Run({output_child_, "grandchild", "out:bye\\n", "exit:0"});
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); })) << window->Text().toStdString();
  const auto match = QRegularExpression(QStringLiteral("grandchild=(\\d+)")).match(window->Text());
  ASSERT_TRUE(match.hasMatch()) << window->Text().toStdString();
  const pid_t grandchild = match.captured(1).toInt();
  EXPECT_TRUE(Shows(*window, "bye"));
  int status = 0;
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The terminal is as large as the text area: 80 x 25 cells at first, and it follows the window.
TEST_F(ConsoleWindowTest, TheTerminalHasTheSizeOfTheTextArea) {
  auto window = Run({"/bin/sh", "-c", "stty size; read answer; stty size"});
  EXPECT_EQ(window->View()->CellsThatFit(), QSize(ConsoleWindow::kColumns, ConsoleWindow::kRows));
  ASSERT_TRUE(PumpUntil([&] { return Shows(*window, "25 80\n"); })) << window->Text().toStdString();
  // The cells are as tall as the rows shown, so that 25 of them fill the text area.
  ConsoleView* view = window->View();
  const QTextBlock first = view->document()->firstBlock();
  EXPECT_EQ(view->cursorRect(QTextCursor(first.next())).top() -
                view->cursorRect(QTextCursor(first)).top(),
            view->CellPitch().height());
  EXPECT_EQ(view->CellsThatFit(), QSize(ConsoleWindow::kColumns, ConsoleWindow::kRows))
      << "the window was not made for rows of the height they have";
  window->resize(window->View()->SizeForCells(100, 30));
  ASSERT_TRUE(PumpUntil([&] { return window->View()->CellsThatFit() == QSize(100, 30); }));
  Type(*window, Qt::Key_Return, QStringLiteral("\r"));
  ASSERT_TRUE(PumpUntil([&] { return window->Finished(); }));
  EXPECT_EQ(window->Text().toStdString(), "25 80\n\n30 100\n");
}

TEST_F(ConsoleWindowTest, IsTitledAsAsked) {
  struct Case {
    std::string title;
    QString shown;
  };
  const Case cases[] = {
      {"/home/user/Sorix Updater/Update.bat",
       QStringLiteral("/home/user/Sorix Updater/Update.bat")},
      {"/fw/\xE6\x97\xA5.bat", QStringLiteral("/fw/\u65e5.bat")},
      {"a\x1b]0;b\x07.bat", QStringLiteral("a\\x1B]0;b\\x07.bat")},  // shown, never acted on
  };
  for (const auto& c : cases) {
    const ConsoleWindow window(c.title);
    EXPECT_EQ(window.windowTitle(), c.shown) << c.title;
  }
}

TEST_F(ConsoleWindowTest, AProgramThatIsNotThereIsReported) {
  ConsoleWindow window("x");
  std::string error;
  EXPECT_FALSE(window.Start({"no-such-program-here"}, &error));
  EXPECT_NE(error.find("no-such-program-here"), std::string::npos) << error;
  EXPECT_FALSE(window.Start({}, &error));
}

}  // namespace
