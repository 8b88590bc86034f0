// sorix-lpcsp <firmware.hex> -P<n>:<baud>
//
// Stand-in for the outside programmer: checks the two arguments and the Intel HEX file, then
// reports what it would program into the device on COMn (address ranges, byte count) with a
// progress bar. Nothing is sent to any port. Exit status: 0 success, 1 faulty HEX file, 2 bad
// arguments, 3 the file cannot be read.
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "lpcsp/arguments.h"
#include "lpcsp/intelhex.h"
#include "platform/os/text/terminal_text.h"

namespace {

constexpr int kExitBadHex = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;
constexpr int kBarWidth = 40;

int Usage() {
  std::fputs(
      "usage: lpcsp <firmware.hex> -P<port>:<baud>\n"
      "  <firmware.hex>  Intel HEX file to program\n"
      "  -P<port>:<baud> COM port number (1 to 256) and line speed, e.g. -P3:230400\n",
      stderr);
  return kExitUsage;
}

void Progress(int percent) {
  const int filled = percent * kBarWidth / 100;
  std::printf("\rProgramming [%s%s] %3d%%",
              std::string(static_cast<std::size_t>(filled), '#').c_str(),
              std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // file names are shown in the terminal's charset
  if (argc != 3) {
    return Usage();
  }
  const std::string path = argv[1];
  // The name as printed: control characters in a file name are shown escaped, never sent raw.
  const std::string shown = os::EscapeControlCharacters(path);
  const auto port = lpcsp::ParsePortArgument(argv[2]);
  if (path.empty()) {
    std::fputs("lpcsp: no firmware file given\n", stderr);
    return Usage();
  }
  if (!port) {
    std::fprintf(stderr,
                 "lpcsp: '%s' is not a port setting; expected -P<port>:<baud> with a port from 1 "
                 "to 256 and a baud rate above 0\n",
                 os::EscapeControlCharacters(argv[2]).c_str());
    return Usage();
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "lpcsp: cannot open %s: %s\n", shown.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "lpcsp: %s is a folder, not a firmware file\n", shown.c_str());
    return kExitUnreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "lpcsp: cannot open %s: %s\n", shown.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  lpcsp::IntelHexReader reader;
  std::string line;
  while (std::getline(in, line) && reader.AddLine(line)) {
  }
  if (in.bad()) {
    std::fprintf(stderr, "lpcsp: cannot read %s\n", shown.c_str());
    return kExitUnreadable;
  }
  if (!reader.Finish()) {
    const lpcsp::HexFault& fault = *reader.Fault();
    std::fprintf(stderr, "lpcsp: %s, line %zu: %s\n", shown.c_str(), fault.line,
                 os::EscapeControlCharacters(fault.message).c_str());  // it may quote the file
    return kExitBadHex;
  }
  const lpcsp::HexImage image = reader.Image();
  if (image.data_bytes == 0) {
    std::fprintf(stderr, "lpcsp: %s holds no data to program\n", shown.c_str());
    return kExitBadHex;
  }

  std::printf("lpcsp stand-in programmer\n");
  std::printf("Firmware: %s (%zu records)\n", shown.c_str(), image.records);
  std::printf("Port:     COM%u at %u baud\n", port->port, port->baud);
  std::printf("Image:    %llu bytes in %zu range%s\n",
              static_cast<unsigned long long>(image.data_bytes), image.ranges.size(),
              image.ranges.size() == 1 ? "" : "s");
  for (const auto& range : image.ranges) {
    std::printf("          0x%08X-0x%08X  %llu bytes\n", range.first, range.last,
                static_cast<unsigned long long>(range.Size()));
  }
  if (image.start_linear) {
    std::printf("Start:    0x%08X\n", *image.start_linear);
  }
  if (image.start_segment) {
    std::printf("Start:    %04X:%04X\n", *image.start_segment >> 16, *image.start_segment & 0xFFFF);
  }
  for (int percent = 0; percent <= 100; percent += 5) {
    Progress(percent);
  }
  std::printf("\nDone: %llu bytes would be programmed through COM%u (nothing was sent).\n",
              static_cast<unsigned long long>(image.data_bytes), port->port);
  return 0;
}
