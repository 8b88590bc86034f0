/*
 * Checks the translation between DCB records and Linux tty settings, together with the record
 * rules, the rate tolerance and the error flags around it, all on plain values with no port
 * opened. Tables drive most tests: a row changes a fresh Plain9600 record, or supplies tty flags,
 * and states the outcome. Towards the tty, a record passes ValidateDcb, is laid over the cooked
 * terminal by TtyFromDcb and is checked flag by flag. Towards the DCB, DcbFromTty combines tty
 * settings with modem line states, which termios does not hold, and the result is compared byte
 * for byte.
 */
#include "platform/os/serial/commdcb.h"

// The kernel's termios constants, as the mapping uses them.
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "PlainDcb.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comm.h"

namespace {

using serial_test::Plain9600;
using serial_test::SameBytes;

// A terminal as a fresh pseudo-terminal starts: cooked, echoing, 38400 baud.
os::TtySettings CookedTty() {
  os::TtySettings tty;
  // These input flags, like the output and local ones below, are mostly ones that raw mode has to
  // clear. A mapping that only added bits to the old settings would leave them behind and fail the
  // tests.
  tty.iflag = ICRNL | IXON | IXANY | IMAXBEL | BRKINT | IGNPAR | INPCK;
  tty.oflag = OPOST | ONLCR;
  // The speed is stored twice, in the output field and, shifted by IBSHIFT, in the input field, so
  // a test can see whether the input field gets cleared. Seven bits with parity is likewise a
  // frame that 8N1 must replace.
  tty.cflag = B38400 | (B38400 << IBSHIFT) | CS7 | PARENB | CREAD | HUPCL;
  tty.lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  tty.cc[VSTART] = 0x11;
  tty.cc[VSTOP] = 0x13;
  // Both values differ from the 1 and 0 that MakeRaw has to leave here.
  tty.cc[VMIN] = 0;
  tty.cc[VTIME] = 5;
  tty.ispeed = 38400;
  tty.ospeed = 38400;
  return tty;
}

// One row of the validity table. The change is applied to a fresh Plain9600 record, so a row that
// is refused is refused for what it changed.
struct ValidityCase {
  const char* name;
  std::function<void(DCB&)> change;
  bool valid;
};

TEST(DcbValidity, UartRules) {
  const ValidityCase cases[] = {
      {"plain 9600 8N1", [](DCB&) {}, true},
      {"any rate", [](DCB& d) { d.BaudRate = 12345; }, true},
      {"230400", [](DCB& d) { d.BaudRate = 230400; }, true},
      {"rate 0", [](DCB& d) { d.BaudRate = 0; }, false},
      {"5 data bits", [](DCB& d) { d.ByteSize = 5; }, true},
      {"7 data bits", [](DCB& d) { d.ByteSize = 7; }, true},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }, false},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }, false},
      {"16 data bits", [](DCB& d) { d.ByteSize = 16; }, false},
      {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }, true},
      {"parity 5", [](DCB& d) { d.Parity = 5; }, false},
      {"2 stop bits with 8", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, true},
      {"1.5 stop bits with 8", [](DCB& d) { d.StopBits = ONE5STOPBITS; }, false},
      {"1.5 stop bits with 5",
       [](DCB& d) {
         // Stop bits are judged together with the data bits: 1.5 goes with 5 data bits and is
         // refused with 8, while 2 goes with 8 and is refused with 5.
         d.ByteSize = 5;
         d.StopBits = ONE5STOPBITS;
       },
       true},
      {"2 stop bits with 5",
       [](DCB& d) {
         d.ByteSize = 5;
         d.StopBits = TWOSTOPBITS;
       },
       false},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }, false},
      {"DTR control 3", [](DCB& d) { d.fDtrControl = 3; }, false},
      {"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }, true},
      {"XON equals XOFF", [](DCB& d) { d.XoffChar = d.XonChar; }, false},
      {"what a tty cannot express",
       [](DCB& d) {
         // None of these settings has a termios flag, yet the record is valid: validation asks
         // whether the record is consistent, not whether the terminal can carry it out.
         d.fOutxDsrFlow = 1;
         d.fNull = 1;
         d.fAbortOnError = 1;
         d.EvtChar = 'e';
         d.XonLim = 7;
       },
       true},
  };
  for (const auto& c : cases) {
    DCB dcb = Plain9600();
    c.change(dcb);
    EXPECT_EQ(os::ValidateDcb(dcb), c.valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER) << c.name;
  }
}

TEST(DcbToTty, RawModeFromACookedTerminalKeepsOnlyWhatRawModeKeeps) {
  const os::TtySettings raw = os::MakeRaw(CookedTty());
  EXPECT_EQ(raw.lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.oflag & OPOST, 0u);
  EXPECT_EQ(raw.iflag & (ICRNL | IXON | BRKINT | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(raw.cflag & (CSIZE | PARENB), static_cast<unsigned>(CS8));
  // CREAD and HUPCL survive from the cooked terminal, while CLOCAL is not set there and must be
  // added by MakeRaw.
  EXPECT_EQ(raw.cflag & (CLOCAL | CREAD | HUPCL), static_cast<unsigned>(CLOCAL | CREAD | HUPCL));
  EXPECT_EQ(raw.cflag & CBAUD, static_cast<unsigned>(B38400));  // the speed stays
  EXPECT_EQ(raw.ospeed, 38400u);
  // A read then waits for at least one byte, with no timer running.
  EXPECT_EQ(raw.cc[VMIN], 1);
  EXPECT_EQ(raw.cc[VTIME], 0);
}

// The masks name the bits a row looks at. A flag inside the mask but absent from the expected
// value must therefore be clear, not merely unmentioned.
struct TtyCase {
  const char* name;
  std::function<void(DCB&)> change;
  unsigned cflag_mask;
  unsigned cflag;
  unsigned iflag_mask;
  unsigned iflag;
};

TEST(DcbToTty, FramingFlowAndSpeed) {
  // CSIZE is a field of several bits and CS5 is zero within it, so the whole field has to be
  // masked out before comparing.
  constexpr unsigned kFrame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  // The cooked terminal starts with IXON, IXANY and IGNPAR set, so a row that expects 0 here
  // proves that they were removed.
  constexpr unsigned kInput = IXON | IXOFF | IXANY | IGNPAR;
  const TtyCase cases[] = {
      {"230400 8N1", [](DCB& d) { d.BaudRate = 230400; }, kFrame, CS8, kInput, 0},
      {"7E1",
       [](DCB& d) {
         d.ByteSize = 7;
         d.Parity = EVENPARITY;
       },
       kFrame, CS7 | PARENB, kInput, 0},
      {"7O1",
       [](DCB& d) {
         d.ByteSize = 7;
         d.Parity = ODDPARITY;
       },
       kFrame, CS7 | PARENB | PARODD, kInput, 0},
      {"mark parity", [](DCB& d) { d.Parity = MARKPARITY; }, kFrame, CS8 | PARENB | CMSPAR | PARODD,
       kInput, 0},
      {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }, kFrame, CS8 | PARENB | CMSPAR,
       kInput, 0},
      {"6 data bits", [](DCB& d) { d.ByteSize = 6; }, kFrame, CS6, kInput, 0},
      {"5 data bits 1.5 stop bits",
       [](DCB& d) {
         // A tty has one flag for extra stop bits. CSTOPB stands for 1.5 with 5 data bits and for
         // 2 with the wider sizes, so the data bits decide how it is read back.
         d.ByteSize = 5;
         d.StopBits = ONE5STOPBITS;
       },
       kFrame, CS5 | CSTOPB, kInput, 0},
      {"8 data bits 2 stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, kFrame, CS8 | CSTOPB,
       kInput, 0},
      {"CTS flow", [](DCB& d) { d.fOutxCtsFlow = 1; }, kFrame, CS8 | CRTSCTS, kInput, 0},
      {"RTS handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }, kFrame,
       CS8 | CRTSCTS, kInput, 0},
      {"DSR flow is kept, not expressed", [](DCB& d) { d.fOutxDsrFlow = 1; }, kFrame, CS8, kInput,
       0},
      {"XON/XOFF out", [](DCB& d) { d.fOutX = 1; }, kFrame, CS8, kInput, IXON},
      {"XON/XOFF in is the backend's, not the kernel's", [](DCB& d) { d.fInX = 1; }, kFrame, CS8,
       kInput, 0},
      {"parity errors replaced by NUL: marked, replaced by the reader",
       [](DCB& d) {
         // This row and the two other parity-checking rows expect the same tty flags. What to do
         // with a bad byte is not visible in the terminal settings; the kernel only marks it, as
         // the check of INPCK and PARMRK below requires.
         d.Parity = EVENPARITY;
         d.fParity = 1;
         d.fErrorChar = 1;
         d.ErrorChar = 0;
       },
       kFrame, CS8 | PARENB, kInput, 0},
      {"parity checked, bad bytes pass as received",
       [](DCB& d) {
         d.Parity = EVENPARITY;
         d.fParity = 1;
       },
       kFrame, CS8 | PARENB, kInput, 0},
      {"replacement by another character: marked, replaced by the reader",
       [](DCB& d) {
         d.Parity = EVENPARITY;
         d.fParity = 1;
         d.fErrorChar = 1;
         d.ErrorChar = '?';
       },
       kFrame, CS8 | PARENB, kInput, 0},
  };
  for (const auto& c : cases) {
    DCB dcb = Plain9600();
    c.change(dcb);
    // The mapping is exercised only with valid records, so a bad row stops the test here instead
    // of producing misleading flag failures.
    ASSERT_EQ(os::ValidateDcb(dcb), ERROR_SUCCESS) << c.name;
    const os::TtySettings tty = os::TtyFromDcb(dcb, CookedTty());
    EXPECT_EQ(tty.cflag & c.cflag_mask, c.cflag) << c.name;
    EXPECT_EQ(tty.iflag & c.iflag_mask, c.iflag) << c.name;
    // BOTHER tells the kernel to take the speed from the numeric fields, so a rate needs no B
    // constant of its own.
    EXPECT_EQ(tty.cflag & CBAUD, static_cast<unsigned>(BOTHER)) << c.name;
    // The cooked terminal has B38400 in this field, so zero here shows that it was cleared.
    EXPECT_EQ(tty.cflag & (CBAUD << IBSHIFT), 0u) << c.name << ": input speed follows output";
    EXPECT_EQ(tty.ospeed, dcb.BaudRate) << c.name;
    EXPECT_EQ(tty.ispeed, dcb.BaudRate) << c.name;
    EXPECT_EQ(tty.cflag & (CLOCAL | CREAD), static_cast<unsigned>(CLOCAL | CREAD)) << c.name;
    EXPECT_EQ(tty.lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
    EXPECT_EQ(tty.oflag & OPOST, 0u) << c.name;
    // Errors and breaks always come marked, bytes whole.
    EXPECT_EQ(tty.iflag & (INPCK | PARMRK | IGNBRK | BRKINT | ISTRIP),
              static_cast<unsigned>(INPCK | PARMRK))
        << c.name;
  }
}

TEST(DcbToTty, XonXoffCharacters) {
  DCB dcb = Plain9600();
  dcb.fOutX = 1;
  dcb.XonChar = 'Q';
  // Where char is signed this is -32. The control characters are unsigned bytes, so it has to
  // arrive as 224.
  dcb.XoffChar = static_cast<char>(0xE0);
  const os::TtySettings tty = os::TtyFromDcb(dcb, CookedTty());
  EXPECT_EQ(tty.cc[VSTART], 'Q');
  EXPECT_EQ(tty.cc[VSTOP], 0xE0);
}

// Gives the line levels that each control mode starts with, DTR first and RTS second. Handshake
// begins with the line on, but RTS toggle begins with it off.
TEST(DcbToTty, ModemLines) {
  struct Case {
    DWORD dtr_control;
    DWORD rts_control;
    os::ModemLines lines;
  };
  const Case cases[] = {
      {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, {false, false}},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, {true, true}},
      {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, {true, true}},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE, {true, false}},
      {DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, {false, true}},
  };
  for (const auto& c : cases) {
    DCB dcb = Plain9600();
    dcb.fDtrControl = c.dtr_control;
    dcb.fRtsControl = c.rts_control;
    EXPECT_EQ(os::ModemLinesFromDcb(dcb), c.lines) << c.dtr_control << "/" << c.rts_control;
  }
}

TEST(TtyToDcb, DescribesTheTerminal) {
  struct Case {
    const char* name;
    unsigned cflag;
    unsigned iflag;
    // When no line states are given, the expected record keeps DTR and RTS enabled.
    std::optional<os::ModemLines> lines;
    std::function<void(DCB&)> expect;
  };
  const Case cases[] = {
      {"8N1, no modem lines", CS8, 0, std::nullopt, [](DCB&) {}},
      {"7E2", CS7 | PARENB | CSTOPB, 0, std::nullopt,
       [](DCB& d) {
         d.ByteSize = 7;
         d.Parity = EVENPARITY;
         d.StopBits = TWOSTOPBITS;
       }},
      {"5 bits with CSTOPB is 1.5 stop bits", CS5 | CSTOPB, 0, std::nullopt,
       [](DCB& d) {
         d.ByteSize = 5;
         d.StopBits = ONE5STOPBITS;
       }},
      {"odd", CS8 | PARENB | PARODD, 0, std::nullopt, [](DCB& d) { d.Parity = ODDPARITY; }},
      {"mark", CS8 | PARENB | PARODD | CMSPAR, 0, std::nullopt,
       [](DCB& d) { d.Parity = MARKPARITY; }},
      {"space", CS8 | PARENB | CMSPAR, 0, std::nullopt, [](DCB& d) { d.Parity = SPACEPARITY; }},
      {"hardware flow", CS8 | CRTSCTS, 0, os::ModemLines{true, true},
       [](DCB& d) {
         d.fOutxCtsFlow = 1;
         // CRTSCTS outranks the line state: RTS is on in this row, but the control reads as
         // handshake and not as plain enable.
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       }},
      {"XON/XOFF both ways", CS8, IXON | IXOFF, std::nullopt,
       [](DCB& d) {
         d.fOutX = 1;
         d.fInX = 1;
       }},
      {"lines off", CS8, 0, os::ModemLines{false, false},
       [](DCB& d) {
         d.fDtrControl = DTR_CONTROL_DISABLE;
         d.fRtsControl = RTS_CONTROL_DISABLE;
       }},
      {"parity checked", CS8 | PARENB, INPCK, std::nullopt,
       [](DCB& d) {
         d.Parity = EVENPARITY;
         // Parity in the frame is not enough for fParity: the 7E2 row has PARENB without INPCK and
         // expects it to stay 0.
         d.fParity = 1;
       }},
  };
  for (const auto& c : cases) {
    os::TtySettings tty = os::MakeRaw(CookedTty());
    // Replaces only the framing and hardware flow bits, so the speed bits and the control
    // characters of the cooked terminal remain. Its XON and XOFF characters are the ones Plain9600
    // expects.
    tty.cflag = (tty.cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)) | c.cflag;
    tty.iflag = c.iflag;
    // Only the numeric output speed changes. The input speed and the speed bits in cflag still say
    // 38400, so the expected 57600 can come only from this field.
    tty.ospeed = 57600;
    DCB expected = Plain9600();
    expected.BaudRate = 57600;
    // Termios has no place for this flag or the two limits, so DcbFromTty has to supply these
    // fixed values.
    expected.fTXContinueOnXoff = 1;
    expected.XonLim = 128;
    expected.XoffLim = 128;
    c.expect(expected);
    const DCB dcb = os::DcbFromTty(tty, c.lines);
    EXPECT_TRUE(SameBytes(dcb, expected)) << c.name;
  }
}

TEST(TtyToDcb, RoundTripOfWhatATtyExpresses) {
  const std::function<void(DCB&)> changes[] = {
      [](DCB& d) { d.BaudRate = 230400; },
      [](DCB& d) {
        d.BaudRate = 110;
        d.ByteSize = 7;
        // TtyFromDcb sets INPCK and PARMRK even for a record whose fParity is 0, and that 0 must
        // come back. INPCK therefore cannot by itself turn into fParity when PARMRK is set too.
        d.Parity = MARKPARITY;
        d.StopBits = TWOSTOPBITS;
      },
      [](DCB& d) {
        d.ByteSize = 5;
        d.StopBits = ONE5STOPBITS;
        d.Parity = SPACEPARITY;
      },
      [](DCB& d) {
        d.fOutX = 1;
        d.XonChar = 1;
        d.XoffChar = 2;
      },
      [](DCB& d) {
        d.fOutxCtsFlow = 1;
        // One flag, CRTSCTS, stands for both CTS flow and RTS handshake. They are set together
        // here because either one alone would read back as both.
        d.fRtsControl = RTS_CONTROL_HANDSHAKE;
        d.fDtrControl = DTR_CONTROL_DISABLE;
      },
  };
  int index = 0;
  for (const auto& change : changes) {
    DCB dcb = Plain9600();
    // These are the values DcbFromTty fills in; others would be lost on the way through the tty
    // and break the comparison.
    dcb.fTXContinueOnXoff = 1;
    dcb.XonLim = 128;
    dcb.XoffLim = 128;
    change(dcb);
    // The line states travel beside the tty settings. Without them the row with DTR disabled would
    // come back with DTR enabled.
    const DCB back = os::DcbFromTty(os::TtyFromDcb(dcb, CookedTty()), os::ModemLinesFromDcb(dcb));
    EXPECT_TRUE(SameBytes(back, dcb)) << "case " << index;
    ++index;
  }
}

TEST(TtyKept, TheFlowLimitsReadAsSet) {
  DCB dcb = Plain9600();
  dcb.fInX = 1;
  // Limits other than the 128 that DcbFromTty reports, so this passes only if TtyKeptDcb takes
  // them from the record.
  dcb.XonLim = 10;
  dcb.XoffLim = 20;
  dcb.fTXContinueOnXoff = 0;
  EXPECT_TRUE(SameBytes(os::TtyKeptDcb(dcb), dcb));
}

TEST(RateInForce, RoundedRatesAreTakenFarOnesRefused) {
  struct Case {
    DWORD requested;
    DWORD actual;
    DWORD error;
  };
  // The tolerance is 3 % either way, limits included: for 9600 that is 288, so 9312 to 9888 is
  // accepted while 9311 and 9889 are refused. The MAXDWORD rows need arithmetic wider than 32
  // bits, since a percentage of such a rate overflows a DWORD product.
  const Case cases[] = {
      {115200, 115200, ERROR_SUCCESS},
      {115200, 117647, ERROR_SUCCESS},            // a divisor of a 2 MHz clock: 2.1 % off
      {115200, 111111, ERROR_INVALID_PARAMETER},  // 3.5 % below
      {9600, 9888, ERROR_SUCCESS},                // exactly 3 %
      {9600, 9889, ERROR_INVALID_PARAMETER},
      {9600, 9312, ERROR_SUCCESS},
      {9600, 9311, ERROR_INVALID_PARAMETER},
      {12345, 9600, ERROR_INVALID_PARAMETER},  // a driver that quietly kept its old rate
      {300, 0, ERROR_INVALID_PARAMETER},       // a driver that cannot make it at all
      {MAXDWORD, MAXDWORD, ERROR_SUCCESS},
      {MAXDWORD, 1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // A marker no row uses as a rate: after a refusal it must still be there, so the output is
    // written only on success.
    DWORD in_force = 7;
    EXPECT_EQ(os::CheckRateInForce(c.requested, c.actual, &in_force), c.error)
        << c.requested << " -> " << c.actual;
    EXPECT_EQ(in_force, c.error == ERROR_SUCCESS ? c.actual : 7u)
        << c.requested << " -> " << c.actual;
  }
}

TEST(CommErrors, CountersThatMovedGiveTheirFlags) {
  struct Case {
    const char* name;
    os::LineErrorCounters after;
    DWORD flags;
  };
  // Each counter starts at a different value, so comparing the wrong pair shows up as movement.
  // From the rows, the order is frame, overrun, parity, break, buffer overrun.
  const os::LineErrorCounters before{10, 20, 30, 40, 50};
  const Case cases[] = {
      {"nothing moved", {10, 20, 30, 40, 50}, 0},
      {"frame", {11, 20, 30, 40, 50}, CE_FRAME},
      {"overrun", {10, 22, 30, 40, 50}, CE_OVERRUN},
      {"parity", {10, 20, 31, 40, 50}, CE_RXPARITY},
      {"break", {10, 20, 30, 41, 50}, CE_BREAK},
      {"buffer overrun", {10, 20, 30, 40, 51}, CE_RXOVER},
      {"all", {11, 21, 31, 41, 51}, CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_BREAK | CE_RXOVER},
      {"counter wrapped", {10, 20, 30, 40, 0}, CE_RXOVER},
  };
  for (const auto& c : cases) {
    // A counter counts as moved when it differs, not when it grew: going from 50 to 0 still gives
    // CE_RXOVER, and a step of two gives the same single flag as a step of one.
    EXPECT_EQ(os::CommErrorsFromCounters(before, c.after), c.flags) << c.name;
  }
}

}  // namespace
