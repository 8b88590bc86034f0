// The third yardstick for the start-up benchmark: the minimal window with one label. A window
// that shows no text of its own never loads the font database; the first text any Qt program
// draws does, and this window tells what that alone costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Label Qt window"));
  window.resize(312, 143);
  auto* label = new QLabel(QStringLiteral("Port"), &window);
  label->move(16, 16);
  window.show();
  return QApplication::exec();
}
