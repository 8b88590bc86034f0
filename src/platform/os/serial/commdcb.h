// Pure logic of the serial ports: checking a DCB, mapping it onto tty settings and back, turning
// line-error counters into CE_* flags. No I/O here; the tty backend (serial_posix.cpp) and the
// simulated one (serial_simulated.cpp) build on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

namespace os {

// The kernel's termios2 record, field for field, with room for every architecture's control
// characters. The flag values are the kernel's (asm/termbits.h).
inline constexpr std::size_t kTtyControlChars = 32;
struct TtySettings {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t cflag = 0;
  std::uint32_t lflag = 0;
  std::uint8_t line = 0;
  std::array<std::uint8_t, kTtyControlChars> cc{};
  std::uint32_t ispeed = 0;
  std::uint32_t ospeed = 0;
  bool operator==(const TtySettings&) const = default;
};

// The two output lines a DCB drives directly (TIOCM_DTR, TIOCM_RTS).
struct ModemLines {
  bool dtr = false;
  bool rts = false;
  bool operator==(const ModemLines&) const = default;
};

// The driver's line-error counters (TIOCGICOUNT).
struct LineErrorCounters {
  std::uint32_t frame = 0;
  std::uint32_t overrun = 0;
  std::uint32_t parity = 0;
  std::uint32_t brk = 0;
  std::uint32_t buf_overrun = 0;
};

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a record that a UART driver refuses (see
// SetCommState in comm.h).
DWORD ValidateDcb(const DCB& dcb);

// Raw mode as cfmakeraw makes it, plus CLOCAL|CREAD and reads that wait for one byte (VMIN 1,
// VTIME 0). Speed, framing bits other than the size and flow control stay as they are.
TtySettings MakeRaw(const TtySettings& current);

// The tty settings that carry out a valid DCB, starting from the current ones: raw mode, the rate
// through BOTHER (input speed follows output), size, parity (CMSPAR for mark and space), stop
// bits, CRTSCTS for CTS flow or RTS handshake, IXON for fOutX (never IXOFF: the tty backend does
// input flow control itself) with the XON/XOFF characters in VSTART/VSTOP, and
// INPCK|PARMRK always: bad bytes and breaks reach the reader marked (linemarks.h), which carries
// out ErrorChar and the error flags.
TtySettings TtyFromDcb(const DCB& dcb, const TtySettings& current);

// The record a tty keeps of a valid DCB: what the settings do there. Input flow control (fInX,
// XonLim, XoffLim, fTXContinueOnXoff) is done by the tty backend with the kernel's IXOFF off,
// so the record keeps them as given.
DCB TtyKeptDcb(const DCB& dcb);

// DTR is on unless disabled (handshake keeps it on); RTS is on when enabled or in handshake (the
// driver then drops it to throttle), off when disabled or in toggle mode while idle.
ModemLines ModemLinesFromDcb(const DCB& dcb);

// The DCB that describes tty settings; lines is empty for a device without modem lines (both
// then count as enabled, as the kernel raises them on open).
DCB DcbFromTty(const TtySettings& tty, std::optional<ModemLines> lines);

// A driver may round a rate to one its clock can make, or quietly keep another. Given the rate
// asked for and the rate the driver reports afterwards: ERROR_SUCCESS with *in_force = actual
// when the two differ by at most kRateTolerancePercent (a UART link still works), otherwise
// ERROR_INVALID_PARAMETER (the rate is refused; *in_force untouched).
inline constexpr DWORD kRateTolerancePercent = 3;
DWORD CheckRateInForce(DWORD requested, DWORD actual, DWORD* in_force);

// CE_* flags for the counters that moved between two readings.
DWORD CommErrorsFromCounters(const LineErrorCounters& before, const LineErrorCounters& after);

}  // namespace os
