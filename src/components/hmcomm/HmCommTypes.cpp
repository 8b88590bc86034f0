/*
 * Translates between the component's enumerations and the codes of a DCB, gives the text for the
 * place of an error, and sorts the driver's flag words into event sets. Each line setting has one
 * table, searched by value when writing and by code when reading, so the two directions cannot
 * drift apart. The flag words are tested against similar tables, one bit to a row. Apart from
 * constant tables nothing is kept between calls.
 */
#include "components/hmcomm/HmCommTypes.h"

#include <array>
#include <utility>

namespace HmComm {

const UnicodeString& ErrorPrefix(THmCommErrorAt ErrorAt) {
  static const std::array<UnicodeString, 6> kPrefixes = {
      u"開始",    // hcaOpen
      u"停止",    // hcaClose
      u"送信",    // hcaSend
      u"受信",    // hcaReceive
      u"その他",  // hcaProperty
      u"その他",  // hcaOther
  };
  return ErrorAt < kPrefixes.size() ? kPrefixes[ErrorAt] : kPrefixes[hcaOther];
}

namespace {

// One table per enumeration: the value and its DCB code, in the enumeration's order.
template <class E>
using CodeTable = std::initializer_list<std::pair<E, BYTE>>;

constexpr CodeTable<THmCommByteSize> kByteSizes = {
    {hbs5Bits, 5}, {hbs6Bits, 6}, {hbs7Bits, 7}, {hbs8Bits, 8}, {hbs16Bits, 16}};
constexpr CodeTable<THmCommStopBit> kStopBits = {
    {hsb1StopBit, ONESTOPBIT}, {hsb1_5StopBits, ONE5STOPBITS}, {hsb2StopBits, TWOSTOPBITS}};
// A plain cast would swap two of these: hpbSpace is ordinal 3 with code 4, hpbMark is ordinal 4
// with code 3.
constexpr CodeTable<THmCommParityBit> kParities = {{hpbNone, NOPARITY},
                                                   {hpbOdd, ODDPARITY},
                                                   {hpbEven, EVENPARITY},
                                                   {hpbSpace, SPACEPARITY},
                                                   {hpbMark, MARKPARITY}};

template <class E>
BYTE CodeOf(CodeTable<E> table, E value, E fallback) {
  for (const auto& [listed, code] : table) {
    if (listed == value) {
      return code;
    }
  }
  // The fallback must itself be listed in the table, or this call would recurse without end. A
  // byte size of 9, for instance, is searched again as hbs7Bits and gives 7.
  return CodeOf(table, fallback, fallback);
}

template <class E>
E ValueOf(CodeTable<E> table, BYTE code, E fallback) {
  for (const auto& [value, listed] : table) {
    if (listed == code) {
      return value;
    }
  }
  return fallback;
}

}  // namespace

BYTE ByteSizeCode(THmCommByteSize value) {
  return CodeOf(kByteSizes, value, hbs7Bits);
}
THmCommByteSize ByteSizeFromCode(BYTE code) {
  return ValueOf(kByteSizes, code, hbs7Bits);
}
BYTE StopBitCode(THmCommStopBit value) {
  return CodeOf(kStopBits, value, hsb1StopBit);
}
THmCommStopBit StopBitFromCode(BYTE code) {
  return ValueOf(kStopBits, code, hsb1StopBit);
}
BYTE ParityCode(THmCommParityBit value) {
  return CodeOf(kParities, value, hpbNone);
}
THmCommParityBit ParityFromCode(BYTE code) {
  return ValueOf(kParities, code, hpbNone);
}

THmCommEvents ErrorEvents(DWORD errors) {
  THmCommEvents events;
  if (errors == 0) {
    return events;
  }
  // An I/O error hides every other flag: CE_IOE together with CE_FRAME gives no hevErrFraming.
  if ((errors & CE_IOE) != 0) {
    return {hevErrIo, hevError};
  }
  static constexpr std::pair<DWORD, THmCommEvent> kKinds[] = {
      {CE_BREAK, hevBreak},        {CE_OVERRUN, hevErrOverrun}, {CE_RXPARITY, hevErrParity},
      {CE_FRAME, hevErrFraming},   {CE_MODE, hevErrMode},       {CE_RXOVER, hevErrReceiveOver},
      {CE_TXFULL, hevErrSendFull},
  };
  for (const auto& [flag, event] : kKinds) {
    if ((errors & flag) != 0) {
      events.Include(event);
    }
  }
  // This test has to come before hevError goes in, since the set could not be empty after that.
  if (events.Empty()) {
    events.Include(hevErrUnknown);
  }
  // Even a lone CE_BREAK brings hevError along with hevBreak.
  events.Include(hevError);
  return events;
}

THmCommEvents ModemSignals(DWORD modem_status) {
  static constexpr std::pair<DWORD, THmCommEvent> kLines[] = {
      {MS_CTS_ON, hevCts}, {MS_DSR_ON, hevDsr}, {MS_RING_ON, hevRing}, {MS_RLSD_ON, hevRlsd}};
  THmCommEvents signals;
  for (const auto& [bit, event] : kLines) {
    if ((modem_status & bit) != 0) {
      signals.Include(event);
    }
  }
  return signals;
}

}  // namespace HmComm
