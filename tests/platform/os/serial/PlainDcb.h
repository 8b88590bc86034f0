// The line record the serial tests start from, and a byte-for-byte comparison of two records.
#pragma once

#include <cstring>

#include "platform/os/serial/commtypes.h"

namespace serial_test {

// 9600 baud, 8N1, binary, DTR and RTS on, no flow control, the usual XON/XOFF characters.
inline DCB Plain9600() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

inline bool SameBytes(const DCB& a, const DCB& b) {
  return std::memcmp(&a, &b, sizeof(DCB)) == 0;
}

}  // namespace serial_test
