/*
 * Turns a mode-style definition string into changes to a DCB. ParseCommDefinition lowers the text
 * to plain ASCII, strips an optional device name and picks one of two parsers by whether an equals
 * sign occurs. Both parsers fill the same Definition of optional values, and only when the whole
 * string has been accepted are these merged with the caller's DCB. The field parsers expect
 * lower-case text, so they depend on that first step.
 */
#include "platform/os/serial/commdef.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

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

// Takes plain digits only: no sign, blank or empty text. The limit is tested after each digit, so
// the 64-bit sum cannot wrap however long the text is: 4294967295 passes, 4294967296 is refused at
// its last digit.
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
  // An abbreviation must match the whole text: 96 gives 9600, while 960 falls through and means
  // 960 baud.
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

// The DCB holds a code, not a count: "1" stores ONESTOPBIT, which is 0. Whether the stop bits suit
// the data size is not tested here, so data=8 stop=1.5 parses.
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
  // An empty optional means the string did not name the member, which a plain 0 could not tell
  // apart from NOPARITY or ONESTOPBIT.
  std::optional<DWORD> baud;
  std::optional<BYTE> parity;
  std::optional<BYTE> data;
  std::optional<BYTE> stop;
  std::optional<bool> xon;
  std::optional<bool> odsr;
  std::optional<bool> octs;
  // These hold DTR_CONTROL_* and RTS_CONTROL_* codes rather than flags, since handshake and toggle
  // are possible besides on and off.
  std::optional<DWORD> dtr;
  std::optional<DWORD> rts;
  std::optional<bool> idsr;
};

// Reads key=value tokens separated by blanks. No blank may stand beside the equals sign: "baud =
// 9600" fails at the token "baud". A key given twice keeps its last value. On failure def may be
// partly filled, and the caller drops it.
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
    // An empty value such as "baud=" gets past this test; the parser of that value then refuses
    // it.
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
      // The conditional below yields the member itself, so the assignment lands in def. A further
      // on/off key needs an arm there as well as a test here, or its value would end up in idsr.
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
  // Yields one field more than there are commas, so fields[0] exists even for a lone comma.
  // "9600,,8" gives "9600", "" and "8". After a trailing comma start equals the text's size, which
  // substr accepts, giving a last empty field.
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
  // A string of nothing but commas and blanks sets nothing and counts as malformed.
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
  // Trailing fields may be missing altogether, hence the size test before each access.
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
      // Hardware handshake sets all four members: output waits for both DSR and CTS, and DTR and
      // RTS go to handshake.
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
  // ParseNumber fails when no digit follows "com", so index 3 is in range by the time it is read.
  // The leading-zero test refuses "com01", whose number alone would pass.
  if (!ParseNumber(text->substr(3, pos - 3), &number) || number == 0 || (*text)[3] == '0') {
    return false;
  }
  // The colon is removed with the name, a blank is left for the caller to trim: "com1:9600,n"
  // leaves "9600,n". Any other character after the digits, as in "com1,n", is refused.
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
    // Must precede the narrowing to char, which would drop the high byte and turn U+0139 into the
    // digit 9.
    if (c >= 0x80) {
      return false;
    }
    char a = static_cast<char>(c);
    if (a >= 'A' && a <= 'Z') {
      a = static_cast<char>(a - 'A' + 'a');
    }
    lowered.push_back(a);
  }
  // text and the fields cut from it point into lowered, which has to stay alive and unchanged
  // until parsing ends.
  std::string_view text = Trim(lowered);
  if (!StripDeviceName(&text)) {
    return false;
  }
  text = Trim(text);
  // Also refuses a device name with no settings after it.
  if (text.empty()) {
    return false;
  }
  Definition def;
  // One equals sign anywhere selects the new form, so the forms cannot be mixed: "9600,parity=n"
  // fails on the unknown key "9600,parity".
  const bool parsed = text.find('=') != std::string_view::npos ? ParseNewForm(text, &def)
                                                               : ParseOldForm(text, &def);
  if (!parsed) {
    return false;
  }

  // Starts from the caller's record, so members the string does not name keep their values.
  DCB out = *dcb;
  out.fBinary = 1;
  // Flow control is off unless the string turns it on.
  out.fOutX = def.xon.value_or(false) ? 1 : 0;
  // One xon setting governs both directions.
  out.fInX = out.fOutX;
  out.fOutxDsrFlow = def.odsr.value_or(false) ? 1 : 0;
  out.fOutxCtsFlow = def.octs.value_or(false) ? 1 : 0;
  out.fDtrControl = def.dtr.value_or(DTR_CONTROL_ENABLE);
  out.fRtsControl = def.rts.value_or(RTS_CONTROL_ENABLE);
  // Unlike the flow members above, this one keeps the caller's value when the string has no idsr.
  if (def.idsr) {
    out.fDsrSensitivity = *def.idsr ? 1 : 0;
  }
  // "baud=11" stores 110 and, without a stop value, TWOSTOPBITS. If the string names no rate, a
  // DCB already at 110 baud keeps its stop bits.
  if (def.baud) {
    out.BaudRate = *def.baud;
    // The mode command's rule: 110 baud goes with 2 stop bits unless they are given.
    if (*def.baud == CBR_110 && !def.stop) {
      out.StopBits = TWOSTOPBITS;
    }
  }
  if (def.parity) {
    out.Parity = *def.parity;
    // Parity checking follows the chosen parity: "n" switches it off, any other letter on.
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
