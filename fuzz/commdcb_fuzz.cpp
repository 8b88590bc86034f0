// Line definitions ("baud=9600 parity=N data=8 stop=1 ...", "9600,n,8,1"): a definition that is
// refused leaves the caller's record alone; one that is accepted and valid goes onto the tty
// settings and back with every field a tty can hold unchanged (rate, size, parity, stop bits,
// CTS flow, XON/XOFF with their characters, DTR and RTS on or off).
//
// Input: the first byte's low bit chooses the starting record (zeroed or filled with 0xA5 bytes),
// the rest is the definition, units as in FuzzInput.h.
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/commdcb.h"

namespace {

bool RtsOn(const DCB& dcb) {
  return dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::u16string definition = fuzzing::Units(fuzzing::AsView(data + 1, size - 1));
  DCB dcb;
  std::memset(&dcb, (data[0] & 1) != 0 ? 0xA5 : 0, sizeof dcb);
  const DCB before = dcb;
  if (!BuildCommDCBW(definition.c_str(), &dcb)) {
    if (std::memcmp(&dcb, &before, sizeof dcb) != 0) {
      std::abort();  // a refused definition changed the record
    }
    return 0;
  }
  if (os::ValidateDcb(dcb) != ERROR_SUCCESS) {
    return 0;  // SetCommState refuses it in turn
  }
  const os::TtySettings tty = os::TtyFromDcb(dcb, os::MakeRaw(os::TtySettings{}));
  const os::ModemLines lines = os::ModemLinesFromDcb(dcb);
  const DCB back = os::DcbFromTty(tty, lines);
  const bool cts_flow = dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  if (back.BaudRate != dcb.BaudRate || back.ByteSize != dcb.ByteSize || back.Parity != dcb.Parity ||
      back.StopBits != dcb.StopBits || (back.fOutxCtsFlow != 0) != cts_flow ||
      back.fOutX != dcb.fOutX || back.fInX != dcb.fInX ||
      (back.fDtrControl == DTR_CONTROL_ENABLE) != (dcb.fDtrControl != DTR_CONTROL_DISABLE) ||
      RtsOn(back) != RtsOn(dcb)) {
    std::abort();
  }
  if ((dcb.fOutX != 0 || dcb.fInX != 0) &&
      (back.XonChar != dcb.XonChar || back.XoffChar != dcb.XoffChar)) {
    std::abort();
  }
  return 0;
}
