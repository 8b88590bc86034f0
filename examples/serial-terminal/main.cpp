// Serial terminal: a window on one serial port through the kit's threaded serial component.
//
//   serial-terminal [port number]
// With a port number given, the window opens that port at once. COMn is found as the tool finds
// it: a link dosdevices/comn beside this program, else the n-th serial device of the machine.
#include <QApplication>
#include <QStringList>

#include "TerminalWindow.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/programicon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TApplication application;  // the user-interface thread's hand-over queue
  forms::ApplyProgramIcon();
  TerminalWindow window;
  window.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) {
    bool number = false;
    const int port = args[1].toInt(&number);
    if (number && port >= 1) {
      window.SetPortNumber(port);
      window.OpenPort();
    }
  }
  return QApplication::exec();
}
