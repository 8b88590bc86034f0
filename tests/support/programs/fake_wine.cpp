// Test helper that plays `wine` for the prefix tests: appends one line per start to the file named
// by SORIX_FAKE_WINE_LOG,
//   <argv[1]> <argv[2]> ...|WINEPREFIX=...|WINEDEBUG=...|WINEDLLOVERRIDES=...|DISPLAY=...|cwd=...
// (a variable that is unset shows as "-"), and does what wine's own steps leave behind:
//   wineboot --init   creates $WINEPREFIX/dosdevices with com1 -> /dev/ttyS0, as wine's device
//                     manager links the machine's first port (the link is never opened)
//   reg import FILE   appends FILE (relative to the working folder) to $WINEPREFIX/system.reg
// Exits with 1 when argv[1] equals SORIX_FAKE_WINE_FAIL, else 0.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "-";
}

}  // namespace

int main(int argc, char** argv) {
  std::ostringstream line;
  for (int i = 1; i < argc; ++i) {
    line << (i > 1 ? " " : "") << argv[i];
  }
  char cwd[PATH_MAX] = "?";
  if (::getcwd(cwd, sizeof cwd) == nullptr) {
    std::strcpy(cwd, "?");
  }
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "DISPLAY"}) {
    line << "|" << name << "=" << Variable(name);
  }
  line << "|cwd=" << cwd << "\n";
  if (const char* log = std::getenv("SORIX_FAKE_WINE_LOG")) {
    std::ofstream(log, std::ios::app) << line.str();
  }
  const char* fail = std::getenv("SORIX_FAKE_WINE_FAIL");
  if (argc > 1 && fail != nullptr && std::strcmp(argv[1], fail) == 0) {
    return 1;
  }
  const std::string prefix = Variable("WINEPREFIX");
  if (argc == 3 && std::strcmp(argv[1], "wineboot") == 0) {
    ::mkdir(prefix.c_str(), 0700);
    ::mkdir((prefix + "/dosdevices").c_str(), 0755);
    ::symlink("/dev/ttyS0", (prefix + "/dosdevices/com1").c_str());
  } else if (argc == 4 && std::strcmp(argv[1], "reg") == 0) {
    std::ifstream in(argv[3], std::ios::binary);
    std::ofstream(prefix + "/system.reg", std::ios::app | std::ios::binary) << in.rdbuf();
  }
  return 0;
}
