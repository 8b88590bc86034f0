// sorix-console [-T TITLE] -e PROGRAM [ARGS...]: runs PROGRAM in a console window of its own on
// a pseudo-terminal (console_window.h), titled TITLE (PROGRAM when not given). Exits with
// PROGRAM's exit code when it ends, with 0 when the window is closed first (PROGRAM is then hung
// up), with 1 when PROGRAM cannot be started, with 2 for a wrong command line and with 3 when no
// display can be reached for the window (PROGRAM is then not started).
#include <unistd.h>

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "console_window.h"

namespace {

constexpr int kNoDisplay = 3;

QtMessageHandler g_qt_handler = nullptr;  // the handler in place before ours

// While the application object is made, Qt brings up its platform (the display connection). When
// it cannot, it reports a fatal error and aborts, leaving a crash behind for what is a plain
// failure to open the window: here that ends the program with a message and kNoDisplay instead.
// Every other message goes on to the handler that was there.
void EndWhenThePlatformFails(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  if (type != QtFatalMsg) {
    if (g_qt_handler != nullptr) {
      g_qt_handler(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::fprintf(stderr,
               "sorix-console: no display can be reached for the window (DISPLAY=%s, "
               "WAYLAND_DISPLAY=%s)\n",
               display != nullptr ? display : "", wayland != nullptr ? wayland : "");
  std::fflush(stderr);
  ::_exit(kNoDisplay);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // the program's text is in the locale's charset
  std::string title;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "-T") == 0) {
    title = argv[at + 1];
    at += 2;
  }
  if (at + 1 >= argc || std::strcmp(argv[at], "-e") != 0) {
    std::cerr << "usage: sorix-console [-T TITLE] -e PROGRAM [ARGS...]\n";
    return 2;
  }
  const std::vector<std::string> command(argv + at + 1, argv + argc);
  if (title.empty()) {
    title = command.front();
  }

  // Qt sees none of the arguments: the program's own (-display, -style, ...) are not Qt's.
  static int qt_argc = 1;
  static char* qt_argv[] = {argv[0], nullptr};
  g_qt_handler = qInstallMessageHandler(EndWhenThePlatformFails);
  QApplication application(qt_argc, qt_argv);
  qInstallMessageHandler(g_qt_handler);  // later fatal errors are Qt's own again
  QApplication::setApplicationName(QStringLiteral("sorix-console"));
  ConsoleWindow window(title);
  window.show();
  window.activateWindow();  // the keys typed next are for the program, as in a new console
  std::string error;
  if (!window.Start(command, &error)) {
    std::cerr << "sorix-console: " << error << "\n";
    return 1;
  }
  QApplication::exec();
  return window.ExitCode();
}
