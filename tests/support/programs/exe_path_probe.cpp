// Test helper: for each line read from standard input, writes os::ExecutablePath() and a line
// feed to standard output; ends at the end of its input. With the argument --once it answers once
// without reading, under the user's locale (LC_CTYPE from the environment, as the tool sets it),
// writing the path as UTF-8.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/os/core/module.h"
#include "platform/os/text/ustring.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--once") {
    std::setlocale(LC_CTYPE, "");
    std::cout << os::ToUtf8(os::ExecutablePath()) << std::endl;
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << os::ToUtf8(os::ExecutablePath()) << std::endl;
  }
  return 0;
}
