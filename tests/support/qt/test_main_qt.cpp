// Test entry of every suite but the OS half's (../test_main.cpp): a QApplication exists for the
// whole run so that GUI tests can build widgets on the offscreen platform; tests of pure logic
// simply never touch it.
#include <stdlib.h>
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Always offscreen: a developer's own platform choice must not put test windows on screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
