// A stand-in for the outside programmer that really writes to its port, for the update road on
// real drivers in the test guest. Laid (copied, not linked) as lpcsp.exe beside the tool, it is
// started by the tool's Update.bat as the programmer is:
//
//   lpcsp.exe <firmware.hex> -P<n>:<baud>
//
// It opens COMn with the platform layer's own numbering (dosdevices beside this executable),
// sets the rate, and sends the firmware file's bytes. What it did goes as one line to the file
// named by SORIX_RECORD_FILE: "port=<n> baud=<baud> open=<code> state=<code> sent=<bytes>".
// Exit status: 0 when everything was sent, 1 when the port or the file failed, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lpcsp/arguments.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/text/ustring.h"

namespace {

void Record(const std::string& line) {
  const char* path = std::getenv("SORIX_RECORD_FILE");
  if (path == nullptr) {
    std::puts(line.c_str());
    return;
  }
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: lpcsp.exe <firmware.hex> -P<port>:<baud>\n", stderr);
    return 2;
  }
  const auto port = lpcsp::ParsePortArgument(argv[2]);
  if (!port) {
    std::fprintf(stderr, "not a port setting: %s\n", argv[2]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string firmware((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const std::string head =
      "port=" + std::to_string(port->port) + " baud=" + std::to_string(port->baud);
  if (!in.good() && !in.eof()) {
    Record(head + " file=unreadable");
    return 1;
  }

  const std::u16string name = u"\\\\.\\COM" + os::FromUtf8(std::to_string(port->port));
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Record(head + " open=" + std::to_string(GetLastError()));
    return 1;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  DWORD state = ERROR_SUCCESS;
  if (!GetCommState(h, &dcb)) {
    state = GetLastError();
  } else {
    dcb.BaudRate = port->baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb)) {
      state = GetLastError();
    }
  }
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 10000};
  DWORD sent = 0;
  const bool wrote =
      state == ERROR_SUCCESS && SetCommTimeouts(h, &timeouts) &&
      WriteFile(h, firmware.data(), static_cast<DWORD>(firmware.size()), &sent, nullptr);
  CloseHandle(h);
  Record(head + " open=0 state=" + std::to_string(state) + " sent=" + std::to_string(sent));
  return wrote && sent == firmware.size() ? 0 : 1;
}
