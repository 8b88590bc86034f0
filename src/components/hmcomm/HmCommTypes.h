// The shared types of the serial component (unit HmComm): where a reported error arose, the
// events of the status poll and their set, the line-setting enumerations, and the tables that map
// those enumerations and the driver's flags onto the records of the serial calls. Pure values and
// functions, no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/forms/runtime/classes.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"
#include "platform/os/text/ustring.h"

namespace HmComm {

// Where a reported error arose.
enum THmCommErrorAt : std::uint8_t {
  hcaOpen,      // opening and configuring the port
  hcaClose,     // closing the port, stopping the worker
  hcaSend,      // writing, sending a break, sending a priority byte
  hcaReceive,   // reading
  hcaProperty,  // applying a line setting, time-out or buffer size
  hcaOther,     // status poll, purging
};

// The text that begins the exception message of an error reported at the place (UTF-16, so that
// it reads right whatever the locale's charset). A value outside the enumeration gives "その他".
const UnicodeString& ErrorPrefix(THmCommErrorAt ErrorAt);

// The error event. ThrowException arrives true; a handler sets it false to prevent the exception.
// Sender is the component.
using THmNotifyCommError = std::function<void(TObject* Sender, THmCommErrorAt ErrorAt,
                                              std::int32_t Error, bool& ThrowException)>;

// What a status poll saw.
enum THmCommEvent : std::uint8_t {
  hevErrUnknown,      // error flags, none of the kinds below
  hevErrOverrun,      // CE_OVERRUN
  hevErrParity,       // CE_RXPARITY
  hevErrFraming,      // CE_FRAME
  hevErrIo,           // CE_IOE
  hevErrMode,         // CE_MODE
  hevErrReceiveOver,  // CE_RXOVER
  hevErrSendFull,     // CE_TXFULL
  hevError,           // some error flag was set
  hevBreak,           // CE_BREAK: a break arrived
  hevReceive,         // bytes wait in the input queue
  hevEvent,           // never produced by the poll
  hevSent,            // an overlapped write is pending and the output queue is empty
  hevCts,             // CTS changed (in Signals: CTS is on)
  hevDsr,             // DSR changed
  hevRing,            // RING changed
  hevRlsd,            // RLSD (carrier detect) changed
  hevXOn,             // the XOn state changed (in Signals: not held by a received XOff)
};

// A set of THmCommEvent as a 32-bit mask, bit n standing for the value of ordinal n.
class THmCommEvents {
 public:
  constexpr THmCommEvents() = default;
  constexpr THmCommEvents(std::initializer_list<THmCommEvent> events) {
    for (THmCommEvent event : events) {
      Include(event);
    }
  }
  static constexpr THmCommEvents FromMask(std::uint32_t mask) {
    THmCommEvents set;
    set.mask_ = mask;
    return set;
  }

  constexpr std::uint32_t Mask() const { return mask_; }
  constexpr bool Empty() const { return mask_ == 0; }
  constexpr bool Contains(THmCommEvent event) const { return (mask_ & Bit(event)) != 0; }
  constexpr void Include(THmCommEvent event) { mask_ |= Bit(event); }
  constexpr void Exclude(THmCommEvent event) { mask_ &= ~Bit(event); }
  constexpr void Clear() { mask_ = 0; }

  // Union, intersection and the members that are in exactly one of the two.
  friend constexpr THmCommEvents operator|(THmCommEvents a, THmCommEvents b) {
    return FromMask(a.mask_ | b.mask_);
  }
  friend constexpr THmCommEvents operator&(THmCommEvents a, THmCommEvents b) {
    return FromMask(a.mask_ & b.mask_);
  }
  friend constexpr THmCommEvents operator^(THmCommEvents a, THmCommEvents b) {
    return FromMask(a.mask_ ^ b.mask_);
  }
  constexpr THmCommEvents& operator|=(THmCommEvents other) {
    mask_ |= other.mask_;
    return *this;
  }
  friend constexpr bool operator==(THmCommEvents a, THmCommEvents b) = default;

 private:
  static constexpr std::uint32_t Bit(THmCommEvent event) {
    return event < 32 ? std::uint32_t{1} << event : 0;
  }
  std::uint32_t mask_ = 0;
};

// The line signals a poll can see, hevCts to hevXOn.
inline constexpr THmCommEvents kSignalEvents{hevCts, hevDsr, hevRing, hevRlsd, hevXOn};

// Signals as stored in two bytes: bit n - 8 stands for the value n.
constexpr std::uint16_t SignalsToWord(THmCommEvents lines) {
  return static_cast<std::uint16_t>((lines & kSignalEvents).Mask() >> 8);
}
constexpr THmCommEvents SignalsFromWord(std::uint16_t word) {
  return THmCommEvents::FromMask(std::uint32_t{word} << 8) & kSignalEvents;
}

// ---- Line settings ----

enum THmCommByteSize : std::uint8_t { hbs5Bits, hbs6Bits, hbs7Bits, hbs8Bits, hbs16Bits };
enum THmCommStopBit : std::uint8_t { hsb1StopBit, hsb1_5StopBits, hsb2StopBits };
// The order puts space before mark; the DCB codes mark as 3 and space as 4.
enum THmCommParityBit : std::uint8_t { hpbNone, hpbOdd, hpbEven, hpbSpace, hpbMark };
// Written as their ordinals into fDtrControl and fRtsControl.
enum THmCommDtrLine : std::uint8_t { hdlKeepOff, hdlKeepOn, hdlHandShake };
enum THmCommRtsLine : std::uint8_t { hrlKeepOff, hrlKeepOn, hrlHandShake, hrlToggle };
// The flow-control presets (THmCustomComm::SetFlowControl).
enum THmCommFlowControl : std::int32_t { hfcHardware, hfcXOnXOff, hfcBoth, hfcManual };

// The DCB code of each value, and the value a DCB code reads back as. A value outside an
// enumeration writes the code that unlisted codes read back as (7 data bits, one stop bit, no
// parity).
BYTE ByteSizeCode(THmCommByteSize value);
THmCommByteSize ByteSizeFromCode(BYTE code);
BYTE StopBitCode(THmCommStopBit value);
THmCommStopBit StopBitFromCode(BYTE code);
BYTE ParityCode(THmCommParityBit value);
THmCommParityBit ParityFromCode(BYTE code);

// ---- The status poll's rules ----

// The events that error flags of ClearCommError stand for: none for 0; with CE_IOE only hevErrIo
// and hevError; otherwise one event per known flag (hevErrUnknown when none is known), and
// hevError.
THmCommEvents ErrorEvents(DWORD errors);
// The signals a modem status word of GetCommModemStatus holds on (hevCts to hevRlsd).
THmCommEvents ModemSignals(DWORD modem_status);

}  // namespace HmComm
