// lpcsp.exe for the wine tests: a Windows console program, built with mingw-w64, that stands in
// for the programmer. lpcsp <firmware> -P<n>:<baud>
// Prints (UTF-8) "firmware: <the path as received>" and "size: <bytes>" or "firmware error
// <code>"; then opens \\.\COM<n>, sets the baud rate, writes kMarker and prints "port: COM<n>
// marker written" or "port error <code>". Exit code: 0 all done, 1 the firmware file, 2 bad
// arguments, 3 the port.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr char kMarker[] = "SORIX-WINE-MARKER\r\n";

void PrintUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned port = 0;
  unsigned baud = 0;
  if (argc != 3 || std::swscanf(argv[2], L"-P%u:%u", &port, &baud) != 2 || port == 0) {
    std::fputs("usage: lpcsp <firmware> -P<n>:<baud>\n", stderr);
    return 2;
  }
  PrintUtf8(std::wstring(L"firmware: ") + argv[1] + L"\n");
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
    std::printf("firmware error %lu\n", GetLastError());
    std::fflush(stdout);
    return 1;
  }
  CloseHandle(file);
  std::printf("size: %lld\n", static_cast<long long>(size.QuadPart));

  const std::wstring device = L"\\\\.\\COM" + std::to_wstring(port);
  HANDLE line = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (line == INVALID_HANDLE_VALUE) {
    std::printf("port error %lu\n", GetLastError());
    std::fflush(stdout);
    return 3;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(line, &dcb)) {
    dcb.BaudRate = baud;
    SetCommState(line, &dcb);
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(line, kMarker, sizeof kMarker - 1, &written, nullptr);
  FlushFileBuffers(line);
  CloseHandle(line);
  if (!ok || written != sizeof kMarker - 1) {
    std::printf("port error %lu\n", GetLastError());
    std::fflush(stdout);
    return 3;
  }
  std::printf("port: COM%u marker written\n", port);
  std::fflush(stdout);
  return 0;
}
