// sorix-console [-T TITLE] -e PROGRAM [ARGS...]: runs PROGRAM in a console window of its own on
// a pseudo-terminal (console_window.h), titled TITLE (PROGRAM when not given). Exits with
// PROGRAM's exit code when it ends, with 0 when the window is closed first (PROGRAM is then hung
// up), with 1 when PROGRAM cannot be started and with 2 for a wrong command line. The window
// needs a display that Qt can reach; without one the console ends with a failure at once.
#include <QApplication>

#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "console_window.h"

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
  QApplication application(qt_argc, qt_argv);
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
