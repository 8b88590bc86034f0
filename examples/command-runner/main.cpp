// Command runner: runs a console command line hidden and shows its output live.
//
//   command-runner [command line [working folder]]
// With a command line given, the window runs it at once.
#include <QApplication>
#include <QStringList>

#include "RunnerWindow.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/programicon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TApplication application;  // the user-interface thread's hand-over queue
  forms::ApplyProgramIcon();
  RunnerWindow window;
  window.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) {
    window.RunCommand(args[1], args.size() > 2 ? args[2] : QString());
  }
  return QApplication::exec();
}
