// Test helper: for each line read from standard input, writes os::ExecutablePath() and a line
// feed to standard output; ends at the end of its input.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/os/core/module.h"
#include "platform/os/text/ustring.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << os::ToUtf8(os::ExecutablePath()) << std::endl;
  }
  return 0;
}
