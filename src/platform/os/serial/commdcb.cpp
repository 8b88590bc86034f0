#include "platform/os/serial/commdcb.h"

// The kernel's own termios constants; glibc's <termios.h> lacks BOTHER and is never included here.
#include <asm/termbits.h>

#include <string>
#include <vector>

#include "platform/os/core/winerror.h"

namespace os {

namespace {

constexpr std::uint32_t kInputSpeedBits = CBAUD << IBSHIFT;  // CIBAUD: 0 means "as output"

// n_tty throttles the sender when fewer than 128 bytes of its buffer are free and lets it go on
// when no more than 128 bytes wait: the figures that XoffLim and XonLim describe.
constexpr WORD kTtyFlowLimit = 128;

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
  const std::uint64_t difference = requested > actual ? requested - actual : actual - requested;
  if (actual == 0 || difference * 100 > std::uint64_t{requested} * kRateTolerancePercent) {
    return ERROR_INVALID_PARAMETER;
  }
  *in_force = actual;
  return ERROR_SUCCESS;
}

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

// ---- Definition strings ----

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool ParseNumber(std::string_view text, DWORD* value) {
  if (text.empty()) {
    return false;
  }
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > 0xFFFFFFFFu) {
      return false;
    }
  }
  *value = static_cast<DWORD>(number);
  return true;
}

// The mode command's two-digit abbreviations stand for the classic rates; any other number is the
// rate itself.
bool ParseBaud(std::string_view text, DWORD* baud) {
  struct Abbreviation {
    std::string_view text;
    DWORD rate;
  };
  static constexpr Abbreviation kAbbreviations[] = {
      {"11", 110},  {"15", 150},  {"30", 300},  {"60", 600},   {"12", 1200},
      {"24", 2400}, {"48", 4800}, {"96", 9600}, {"19", 19200},
  };
  for (const auto& a : kAbbreviations) {
    if (text == a.text) {
      *baud = a.rate;
      return true;
    }
  }
  DWORD value = 0;
  if (!ParseNumber(text, &value) || value == 0) {
    return false;
  }
  *baud = value;
  return true;
}

bool ParseParity(std::string_view text, BYTE* parity) {
  if (text.size() != 1) {
    return false;
  }
  switch (text[0]) {
    case 'n':
      *parity = NOPARITY;
      return true;
    case 'o':
      *parity = ODDPARITY;
      return true;
    case 'e':
      *parity = EVENPARITY;
      return true;
    case 'm':
      *parity = MARKPARITY;
      return true;
    case 's':
      *parity = SPACEPARITY;
      return true;
    default:
      return false;
  }
}

bool ParseDataBits(std::string_view text, BYTE* size) {
  if (text.size() != 1 || text[0] < '5' || text[0] > '8') {
    return false;
  }
  *size = static_cast<BYTE>(text[0] - '0');
  return true;
}

bool ParseStopBits(std::string_view text, BYTE* stop) {
  if (text == "1") {
    *stop = ONESTOPBIT;
  } else if (text == "1.5") {
    *stop = ONE5STOPBITS;
  } else if (text == "2") {
    *stop = TWOSTOPBITS;
  } else {
    return false;
  }
  return true;
}

bool ParseOnOff(std::string_view text, bool* on) {
  if (text == "on") {
    *on = true;
  } else if (text == "off") {
    *on = false;
  } else {
    return false;
  }
  return true;
}

// What each form sets, collected before anything is written into the DCB.
struct Definition {
  std::optional<DWORD> baud;
  std::optional<BYTE> parity;
  std::optional<BYTE> data;
  std::optional<BYTE> stop;
  std::optional<bool> xon;
  std::optional<bool> odsr;
  std::optional<bool> octs;
  std::optional<DWORD> dtr;
  std::optional<DWORD> rts;
  std::optional<bool> idsr;
};

bool ParseNewForm(std::string_view text, Definition* def) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (IsBlank(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && !IsBlank(text[end])) {
      ++end;
    }
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    const std::size_t eq = token.find('=');
    if (eq == std::string_view::npos || eq == 0 ||
        token.find('=', eq + 1) != std::string_view::npos) {
      return false;
    }
    const std::string_view key = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    bool flag = false;
    if (key == "baud") {
      DWORD baud = 0;
      if (!ParseBaud(value, &baud)) {
        return false;
      }
      def->baud = baud;
    } else if (key == "parity") {
      BYTE parity = 0;
      if (!ParseParity(value, &parity)) {
        return false;
      }
      def->parity = parity;
    } else if (key == "data") {
      BYTE data = 0;
      if (!ParseDataBits(value, &data)) {
        return false;
      }
      def->data = data;
    } else if (key == "stop") {
      BYTE stop = 0;
      if (!ParseStopBits(value, &stop)) {
        return false;
      }
      def->stop = stop;
    } else if (key == "to") {
      // Infinite time-out processing concerns COMMTIMEOUTS, not the DCB: checked, then ignored.
      if (!ParseOnOff(value, &flag)) {
        return false;
      }
    } else if (key == "xon" || key == "odsr" || key == "octs" || key == "idsr") {
      if (!ParseOnOff(value, &flag)) {
        return false;
      }
      (key == "xon"    ? def->xon
       : key == "odsr" ? def->odsr
       : key == "octs" ? def->octs
                       : def->idsr) = flag;
    } else if (key == "dtr") {
      if (value == "hs") {
        def->dtr = DTR_CONTROL_HANDSHAKE;
      } else if (ParseOnOff(value, &flag)) {
        def->dtr = flag ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
      } else {
        return false;
      }
    } else if (key == "rts") {
      if (value == "hs") {
        def->rts = RTS_CONTROL_HANDSHAKE;
      } else if (value == "tg") {
        def->rts = RTS_CONTROL_TOGGLE;
      } else if (ParseOnOff(value, &flag)) {
        def->rts = flag ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// baud[,parity[,data[,stop[,x|p]]]]; an empty field leaves its member alone. The closing x asks
// for XON/XOFF, p for hardware handshake.
bool ParseOldForm(std::string_view text, Definition* def) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    fields.push_back(
        Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  if (fields.size() > 5) {
    return false;
  }
  bool any = false;
  for (std::string_view f : fields) {
    any = any || !f.empty();
  }
  if (!any) {
    return false;
  }
  DWORD baud = 0;
  BYTE byte = 0;
  if (!fields[0].empty()) {
    if (!ParseBaud(fields[0], &baud)) {
      return false;
    }
    def->baud = baud;
  }
  if (fields.size() > 1 && !fields[1].empty()) {
    if (!ParseParity(fields[1], &byte)) {
      return false;
    }
    def->parity = byte;
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    if (!ParseDataBits(fields[2], &byte)) {
      return false;
    }
    def->data = byte;
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    if (!ParseStopBits(fields[3], &byte)) {
      return false;
    }
    def->stop = byte;
  }
  if (fields.size() > 4 && !fields[4].empty()) {
    if (fields[4] == "x") {
      def->xon = true;
    } else if (fields[4] == "p") {
      def->odsr = true;
      def->octs = true;
      def->dtr = DTR_CONTROL_HANDSHAKE;
      def->rts = RTS_CONTROL_HANDSHAKE;
    } else {
      return false;
    }
  }
  return true;
}

// Removes a leading device name "COMn:" or "COMn " (n from 1 up). False when the text begins
// with "com" but no valid device name follows.
bool StripDeviceName(std::string_view* text) {
  if (!text->starts_with("com")) {
    return true;
  }
  std::size_t pos = 3;
  while (pos < text->size() && (*text)[pos] >= '0' && (*text)[pos] <= '9') {
    ++pos;
  }
  DWORD number = 0;
  if (!ParseNumber(text->substr(3, pos - 3), &number) || number == 0 || (*text)[3] == '0') {
    return false;
  }
  if (pos < text->size() && (*text)[pos] == ':') {
    ++pos;
  } else if (pos < text->size() && !IsBlank((*text)[pos])) {
    return false;
  }
  text->remove_prefix(pos);
  return true;
}

}  // namespace

bool ParseCommDefinition(std::u16string_view definition, DCB* dcb) {
  if (dcb == nullptr) {
    return false;
  }
  std::string lowered;
  lowered.reserve(definition.size());
  for (char16_t c : definition) {
    if (c >= 0x80) {
      return false;
    }
    char a = static_cast<char>(c);
    if (a >= 'A' && a <= 'Z') {
      a = static_cast<char>(a - 'A' + 'a');
    }
    lowered.push_back(a);
  }
  std::string_view text = Trim(lowered);
  if (!StripDeviceName(&text)) {
    return false;
  }
  text = Trim(text);
  if (text.empty()) {
    return false;
  }
  Definition def;
  const bool parsed = text.find('=') != std::string_view::npos ? ParseNewForm(text, &def)
                                                               : ParseOldForm(text, &def);
  if (!parsed) {
    return false;
  }

  DCB out = *dcb;
  out.fBinary = 1;
  // Flow control is off unless the string turns it on.
  out.fOutX = def.xon.value_or(false) ? 1 : 0;
  out.fInX = out.fOutX;
  out.fOutxDsrFlow = def.odsr.value_or(false) ? 1 : 0;
  out.fOutxCtsFlow = def.octs.value_or(false) ? 1 : 0;
  out.fDtrControl = def.dtr.value_or(DTR_CONTROL_ENABLE);
  out.fRtsControl = def.rts.value_or(RTS_CONTROL_ENABLE);
  if (def.idsr) {
    out.fDsrSensitivity = *def.idsr ? 1 : 0;
  }
  if (def.baud) {
    out.BaudRate = *def.baud;
    // The mode command's rule: 110 baud goes with 2 stop bits unless they are given.
    if (*def.baud == CBR_110 && !def.stop) {
      out.StopBits = TWOSTOPBITS;
    }
  }
  if (def.parity) {
    out.Parity = *def.parity;
    out.fParity = *def.parity != NOPARITY ? 1 : 0;
  }
  if (def.data) {
    out.ByteSize = *def.data;
  }
  if (def.stop) {
    out.StopBits = *def.stop;
  }
  *dcb = out;
  return true;
}

}  // namespace os
