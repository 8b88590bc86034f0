// Test entry of the suites that need no toolkit (the OS half's): GoogleTest alone, no
// QApplication, so that nothing of Qt is linked or started.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
