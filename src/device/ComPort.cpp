// The tool's own access to one serial port at a time: open at 230400 8N1, write, read what has
// arrived, close. All four work on the one process-wide ComHandle; the exchange is paced by fixed
// pauses of 100 ms through the replaceable clock, and no time-outs are set on the port.
#include <string>
#include <vector>

#include "app/VXFL_MAIN.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/handles.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"

HANDLE ComHandle = nullptr;

namespace {

constexpr char16_t kLineSettings[] = u"baud=230400 parity=N data=8 stop=1";
// The pause after each write and after each read that found bytes.
constexpr DWORD kPauseMs = 100;

}  // namespace

bool TVXFL_MAIN::OpenComPort(const UnicodeString& name) {
  const UnicodeString path = os::kDevicePathPrefix + name;
  ComHandle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ComHandle == INVALID_HANDLE_VALUE) {
    return false;
  }
  // None of the three results decides anything: a port whose settings cannot be read, built or
  // applied still counts as open. The record starts zeroed, so that a failed read leaves a
  // defined record for the other two rather than whatever the stack held.
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  GetCommState(ComHandle, &dcb);
  BuildCommDCBW(kLineSettings, &dcb);
  SetCommState(ComHandle, &dcb);
  return true;
}

void TVXFL_MAIN::SendComText(const RawByteString& text) {
  DWORD written = 0;
  WriteFile(ComHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  Sleep(kPauseMs);
}

RawByteString TVXFL_MAIN::ReceiveComText() {
  RawByteString result;
  DWORD errors = 0;
  COMSTAT stat{};
  // A failed status query counts as nothing waiting.
  if (!ClearCommError(ComHandle, &errors, &stat) || stat.cbInQue == 0) {
    return result;
  }
  // Only the bytes counted are read, so the read never waits, however fast the device sends.
  // The buffer is zero-filled: a read that fails or comes back short yields only what it got.
  const DWORD count = stat.cbInQue;
  std::vector<char> buffer(static_cast<std::size_t>(count) + 1, '\0');
  DWORD read = 0;
  ReadFile(ComHandle, buffer.data(), count, &read, nullptr);
  Sleep(kPauseMs);
  result.assign(buffer.data());  // up to the first zero byte
  return result;
}

bool TVXFL_MAIN::CloseComPort() {
  if (!CloseHandle(ComHandle)) {
    return false;
  }
  ComHandle = nullptr;
  return true;
}
