// The second yardstick for the start-up benchmark: the tool's main window built with plain Qt
// Widgets (the same controls, places, font and English captions), so that what text and standard
// controls cost in Qt itself can be told apart from what the tool adds.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Equivalent Qt window"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  window.setFont(font);
  window.setFixedSize(312, 143);
  auto* port = new QGroupBox(QStringLiteral("Port"), &window);
  port->setGeometry(8, 8, 297, 49);
  auto* ports = new QComboBox(port);
  ports->setGeometry(16, 20, 65, 21);
  for (int n = 1; n <= 20; ++n) {
    ports->addItem(QStringLiteral("COM%1").arg(n));
  }
  auto* search = new QPushButton(QStringLiteral("Search"), port);
  search->setGeometry(88, 20, 73, 21);
  auto* firmware = new QGroupBox(QStringLiteral("Firmware file"), &window);
  firmware->setGeometry(8, 64, 297, 41);
  auto* name = new QLabel(QStringLiteral("        "), firmware);
  name->move(16, 18);
  auto* update = new QPushButton(QStringLiteral("Update firmware..."), &window);
  update->setGeometry(8, 112, 137, 25);
  auto* about = new QPushButton(QStringLiteral("About"), &window);
  about->setGeometry(240, 112, 65, 25);
  window.move(100, 100);
  window.show();
  return QApplication::exec();
}
