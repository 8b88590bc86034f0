#include "platform/os/serial/commdcb.h"

// The kernel's own termios constants; glibc's <termios.h> lacks BOTHER and is never included here.
#include <asm/termbits.h>

#include "platform/os/core/winerror.h"

namespace os {

namespace {

constexpr std::uint32_t kInputSpeedBits = CBAUD << IBSHIFT;  // CIBAUD: 0 means "as output"

// n_tty throttles the sender when fewer than 128 bytes of its buffer are free and lets it go on
// when no more than 128 bytes wait: the figures that XoffLim and XonLim describe.
constexpr WORD kTtyFlowLimit = 128;

// Has no error result: a size outside 5..7 becomes 8 bits, so a wrong ByteSize has to be caught by
// ValidateDcb beforehand.
std::uint32_t SizeBits(BYTE byte_size) {
  switch (byte_size) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

// Checks combinations as well as ranges: 8 data bits with ONE5STOPBITS fail, and so do 5 data bits
// with TWOSTOPBITS, because a UART has one "longer stop" setting whose meaning depends on the
// size. fDtrControl is two bits wide, so 3 is its only undefined value; all four values of
// fRtsControl are defined and need no test.
DWORD ValidateDcb(const DCB& dcb) {
  const bool valid = dcb.BaudRate != 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 &&
                     dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
                     (dcb.StopBits != ONE5STOPBITS || dcb.ByteSize == 5) &&
                     (dcb.StopBits != TWOSTOPBITS || dcb.ByteSize != 5) && dcb.fDtrControl != 3 &&
                     dcb.XonChar != dcb.XoffChar;
  return valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

TtySettings MakeRaw(const TtySettings& current) {
  TtySettings tty = current;
  // IXON is cleared here, as cfmakeraw does, while IXOFF, IXANY, INPCK and CRTSCTS survive;
  // TtyFromDcb clears those itself before it applies the DCB.
  tty.iflag &=
      ~static_cast<std::uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  tty.oflag &= ~static_cast<std::uint32_t>(OPOST);
  tty.lflag &= ~static_cast<std::uint32_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tty.cflag &= ~static_cast<std::uint32_t>(CSIZE | PARENB);
  tty.cflag |= CS8 | CLOCAL | CREAD;
  // A non-blocking read then answers EAGAIN when nothing waits; 0 is left to mean a hang-up.
  tty.cc[VMIN] = 1;
  tty.cc[VTIME] = 0;
  return tty;
}

TtySettings TtyFromDcb(const DCB& dcb, const TtySettings& current) {
  TtySettings tty = MakeRaw(current);

  tty.iflag &= ~static_cast<std::uint32_t>(IGNPAR | INPCK | IXON | IXOFF | IXANY);
  if (dcb.fOutX) {
    tty.iflag |= IXON;
  }
  // fInX is the tty backend's to carry out (its limits are XonLim and XoffLim): the kernel's
  // IXOFF stays off. VSTOP and VSTART below are the characters it sends (TCIOFF, TCION).
  // Every byte received with an error, and every break, comes marked (the tty backend decodes
  // the marks: the error flags, and ErrorChar in place of a bad byte).
  tty.iflag |= INPCK | PARMRK;

  tty.cflag &= ~static_cast<std::uint32_t>(CBAUD | kInputSpeedBits | CSIZE | PARENB | PARODD |
                                           CMSPAR | CSTOPB | CRTSCTS);
  tty.cflag |= BOTHER | CLOCAL | CREAD | SizeBits(dcb.ByteSize);
  switch (dcb.Parity) {
    case ODDPARITY:
      tty.cflag |= PARENB | PARODD;
      break;
    case EVENPARITY:
      tty.cflag |= PARENB;
      break;
    case MARKPARITY:
      tty.cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      tty.cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // With 5 data bits a UART sends 1.5 stop bits for CSTOPB.
  if (dcb.StopBits != ONESTOPBIT) {
    tty.cflag |= CSTOPB;
  }
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
    tty.cflag |= CRTSCTS;
  }
  tty.ispeed = dcb.BaudRate;
  tty.ospeed = dcb.BaudRate;
  tty.cc[VSTART] = static_cast<std::uint8_t>(dcb.XonChar);
  tty.cc[VSTOP] = static_cast<std::uint8_t>(dcb.XoffChar);
  return tty;
}

DCB TtyKeptDcb(const DCB& dcb) {
  // The flow limits and fTXContinueOnXoff are carried out by the tty backend itself.
  return dcb;
}

ModemLines ModemLinesFromDcb(const DCB& dcb) {
  ModemLines lines;
  lines.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  lines.rts = dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  return lines;
}

DCB DcbFromTty(const TtySettings& tty, std::optional<ModemLines> lines) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = tty.ospeed;
  dcb.fBinary = 1;
  switch (tty.cflag & CSIZE) {
    case CS5:
      dcb.ByteSize = 5;
      break;
    case CS6:
      dcb.ByteSize = 6;
      break;
    case CS7:
      dcb.ByteSize = 7;
      break;
    default:
      dcb.ByteSize = 8;
      break;
  }
  if ((tty.cflag & PARENB) == 0) {
    dcb.Parity = NOPARITY;
  } else if ((tty.cflag & CMSPAR) != 0) {
    dcb.Parity = (tty.cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
  } else {
    dcb.Parity = (tty.cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
  }
  if ((tty.cflag & CSTOPB) == 0) {
    dcb.StopBits = ONESTOPBIT;
  } else {
    dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  }
  // The ports of this system always check and mark (INPCK with PARMRK); INPCK alone was set by
  // another program to check parity.
  if ((tty.iflag & (INPCK | PARMRK)) == INPCK && dcb.Parity != NOPARITY) {
    dcb.fParity = 1;  // checked; a bad byte still arrives as received
  }
  const bool rts_cts = (tty.cflag & CRTSCTS) != 0;
  dcb.fOutxCtsFlow = rts_cts ? 1 : 0;
  const ModemLines on{true, true};
  const ModemLines state = lines.value_or(on);
  dcb.fDtrControl = state.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  if (rts_cts) {
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else {
    dcb.fRtsControl = state.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  }
  dcb.fOutX = (tty.iflag & IXON) != 0 ? 1 : 0;
  dcb.fInX = (tty.iflag & IXOFF) != 0 ? 1 : 0;
  // The tty keeps sending while it holds its sender back with XOFF.
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = kTtyFlowLimit;
  dcb.XoffLim = kTtyFlowLimit;
  dcb.XonChar = static_cast<char>(tty.cc[VSTART]);
  dcb.XoffChar = static_cast<char>(tty.cc[VSTOP]);
  return dcb;
}

DWORD CheckRateInForce(DWORD requested, DWORD actual, DWORD* in_force) {
  // Subtracts the smaller from the larger, as an unsigned difference would wrap. The 64-bit type
  // also keeps the multiplication by 100 from overflowing. For 9600 the limit is 9600 * 3 = 28800:
  // an actual 9888 passes (288 * 100 = 28800), 9889 is refused (28900).
  const std::uint64_t difference = requested > actual ? requested - actual : actual - requested;
  if (actual == 0 || difference * 100 > std::uint64_t{requested} * kRateTolerancePercent) {
    return ERROR_INVALID_PARAMETER;
  }
  *in_force = actual;
  return ERROR_SUCCESS;
}

// Tests for inequality, not growth, so a counter that wrapped past zero still counts as moved. The
// number of errors is lost: one and fifty framing errors both give CE_FRAME. An error is reported
// once only if the caller passes this after as the next before.
DWORD CommErrorsFromCounters(const LineErrorCounters& before, const LineErrorCounters& after) {
  DWORD errors = 0;
  if (after.frame != before.frame) {
    errors |= CE_FRAME;
  }
  if (after.overrun != before.overrun) {
    errors |= CE_OVERRUN;
  }
  if (after.parity != before.parity) {
    errors |= CE_RXPARITY;
  }
  if (after.brk != before.brk) {
    errors |= CE_BREAK;
  }
  if (after.buf_overrun != before.buf_overrun) {
    errors |= CE_RXOVER;
  }
  return errors;
}

}  // namespace os
