// Device-definition strings through BuildCommDCBW, the parser's public face.
#include "platform/os/serial/commdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PlainDcb.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comm.h"

namespace {

using serial_test::Plain9600;
using serial_test::SameBytes;

// A record far from what the strings set, so that every change shows.
DCB Dirty() {
  DCB dcb = Plain9600();
  dcb.BaudRate = 1200;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.fParity = 1;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fDsrSensitivity = 1;
  // No accepted string changes this member or XonLim, so both must survive parsing. They catch a
  // parser that builds a new record instead of editing the caller's.
  dcb.EofChar = 0x1A;
  dcb.XonLim = 77;
  return dcb;
}

// What every accepted string does beyond its members: flow control off, DTR and RTS on.
void FlowOff(DCB& d) {
  // Rows call this first and then set what their string asks for, so named settings override these
  // defaults. fDsrSensitivity is left out on purpose: it keeps its old value unless the string has
  // idsr.
  d.fOutX = 0;
  d.fInX = 0;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
}

// The function edits a copy of the Dirty record into the expected result. A member it does not
// touch must keep its Dirty value, such as 7 data bits when the string gives only a rate.
struct DefinitionCase {
  const char16_t* text;
  std::function<void(DCB&)> expect;
};

TEST(BuildCommDcb, AcceptedDefinitions) {
  const DefinitionCase cases[] = {
      {u"baud=230400 parity=N data=8 stop=1",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 230400;
         d.Parity = NOPARITY;
         // Choosing no parity also switches parity checking off. The rows for odd, mark and space
         // leave fParity alone because Dirty already has it at 1.
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
       }},
      {u"BAUD=9600 PARITY=o",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 9600;
         d.Parity = ODDPARITY;
       }},
      {u"baud=96",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 9600;
       }},
      {u"baud=19",
       [](DCB& d) {
         FlowOff(d);
         // Short rates are looked up, not multiplied by a fixed factor: 96 gives 9600 and 12 gives
         // 1200, but 19 gives 19200 and 11 gives 110.
         d.BaudRate = 19200;
       }},
      {u"baud=12",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 1200;
       }},
      {u"baud=115200",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 115200;
       }},
      {u"baud=11",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 110;
         // At 110 baud the record ends up with two stop bits when the string names none.
         d.StopBits = TWOSTOPBITS;
       }},
      {u"stop=1 baud=110",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 110;
         // An explicit stop value wins over the 110 baud rule even when it comes before the rate,
         // so that rule can be applied only once it is known whether stop was given.
         d.StopBits = ONESTOPBIT;
       }},
      {u"parity=m",
       [](DCB& d) {
         FlowOff(d);
         d.Parity = MARKPARITY;
       }},
      {u"parity=s",
       [](DCB& d) {
         FlowOff(d);
         d.Parity = SPACEPARITY;
       }},
      {u"parity=n",
       [](DCB& d) {
         FlowOff(d);
         d.Parity = NOPARITY;
         d.fParity = 0;
       }},
      {u"data=5 stop=1.5",
       [](DCB& d) {
         FlowOff(d);
         d.ByteSize = 5;
         d.StopBits = ONE5STOPBITS;
       }},
      {u"data=6 stop=2",
       [](DCB& d) {
         FlowOff(d);
         d.ByteSize = 6;
         d.StopBits = TWOSTOPBITS;
       }},
      {u"xon=on",
       [](DCB& d) {
         FlowOff(d);
         // The single xon key governs both directions.
         d.fOutX = 1;
         d.fInX = 1;
       }},
      {u"octs=on odsr=on",
       [](DCB& d) {
         FlowOff(d);
         d.fOutxCtsFlow = 1;
         d.fOutxDsrFlow = 1;
       }},
      {u"dtr=hs rts=hs",
       [](DCB& d) {
         FlowOff(d);
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       }},
      {u"dtr=off rts=tg",
       [](DCB& d) {
         FlowOff(d);
         d.fDtrControl = DTR_CONTROL_DISABLE;
         d.fRtsControl = RTS_CONTROL_TOGGLE;
       }},
      {u"rts=off",
       [](DCB& d) {
         FlowOff(d);
         d.fRtsControl = RTS_CONTROL_DISABLE;
       }},
      {u"idsr=off",
       [](DCB& d) {
         FlowOff(d);
         d.fDsrSensitivity = 0;
       }},
      {u"to=on", [](DCB& d) { FlowOff(d); }},
      {u"  baud=4800\tdata=7  ",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 4800;
         d.ByteSize = 7;
       }},
      {u"COM1: baud=1200 parity=N data=8 stop=1",
       [](DCB& d) {
         // The rate is not assigned here because Dirty already has 1200. The port prefix is
         // accepted but leaves no trace in the record.
         FlowOff(d);
         d.Parity = NOPARITY;
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
       }},
      {u"com12:baud=2400",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 2400;
       }},
      // The older form.
      {u"96,n,8,1",
       [](DCB& d) {
         // Here position gives the meaning: rate, parity, data bits, stop bits, then an optional
         // flow letter. The short rates work in this form too.
         FlowOff(d);
         d.BaudRate = 9600;
         d.Parity = NOPARITY;
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
       }},
      {u"COM1: 9600,n,8,1",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 9600;
         d.Parity = NOPARITY;
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
       }},
      {u"COM3 19200,e,7,2",
       [](DCB& d) {
         // The port prefix may also be followed by a space without a colon.
         FlowOff(d);
         d.BaudRate = 19200;
         d.Parity = EVENPARITY;
         d.fParity = 1;
         d.ByteSize = 7;
         d.StopBits = TWOSTOPBITS;
       }},
      {u"96,n,8,1,x",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 9600;
         d.Parity = NOPARITY;
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
         d.fOutX = 1;
         d.fInX = 1;
       }},
      {u"96,n,8,1,P",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 9600;
         d.Parity = NOPARITY;
         d.fParity = 0;
         d.ByteSize = 8;
         d.StopBits = ONESTOPBIT;
         // The final p, in either case, means full hardware handshake: output waits on CTS and
         // DSR, and both DTR and RTS become handshake lines. A final x selects XON/XOFF instead.
         d.fOutxCtsFlow = 1;
         d.fOutxDsrFlow = 1;
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       }},
      {u"9600",
       [](DCB& d) {
         // Fields left off the end keep their old values, so the frame stays at Dirty's 7 data
         // bits, even parity and 2 stop bits.
         FlowOff(d);
         d.BaudRate = 9600;
       }},
      {u" 4800 , o , 6 ",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 4800;
         d.Parity = ODDPARITY;
         d.ByteSize = 6;
       }},
      {u"9600,,5",
       [](DCB& d) {
         FlowOff(d);
         // The empty second field is skipped, so parity stays even while the third field still
         // sets the data bits.
         d.BaudRate = 9600;
         d.ByteSize = 5;
       }},
      {u"110",
       [](DCB& d) {
         FlowOff(d);
         d.BaudRate = 110;
         d.StopBits = TWOSTOPBITS;
       }},
  };
  for (const auto& c : cases) {
    DCB dcb = Dirty();
    DCB expected = Dirty();
    expected.fBinary = 1;
    c.expect(expected);
    SetLastError(0);
    EXPECT_TRUE(BuildCommDCBW(c.text, &dcb)) << os::ToUtf8(c.text);
    EXPECT_TRUE(SameBytes(dcb, expected)) << os::ToUtf8(c.text);
  }
}

TEST(BuildCommDcb, MalformedDefinitionsLeaveTheRecordAlone) {
  // Many rows come close to an accepted string: a leading zero in the port number, a rate of 2^32
  // that no longer fits 32 bits, full-width digits, stop=1.0 beside the valid 1.5, or the two
  // forms mixed. Empty positional fields are allowed after a rate, but commas alone are not a
  // definition.
  const char16_t* const cases[] = {
      u"",
      u"   ",
      u"COM1:",
      u"COM0: baud=9600",
      u"COMx: baud=9600",
      u"COM01: baud=9600",
      u"baud=",
      u"=9600",
      u"baud",
      u"baud=0",
      u"baud=abc",
      u"baud=-9600",
      u"baud=4294967296",
      u"baud==9600",
      u"baud=9600,parity=n",
      u"baud=９６００",
      u"parity=x",
      u"parity=no",
      u"data=4",
      u"data=9",
      u"data=16",
      u"stop=3",
      u"stop=1.0",
      u"stop=0",
      u"xon=yes",
      u"to=maybe",
      u"dtr=tg",
      u"rts=maybe",
      u"foo=1",
      u"baud=9600 junk",
      u"96,n,8,1 xon=on",
      u"96,n,8,1,z",
      u"96,n,8,1,x,1",
      u"96,q,8,1",
      u"96,n,9,1",
      u",,,",
      u"9 600,n",
  };
  for (const char16_t* text : cases) {
    DCB dcb = Dirty();
    SetLastError(0);
    EXPECT_FALSE(BuildCommDCBW(text, &dcb)) << os::ToUtf8(text);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << os::ToUtf8(text);
    // In "baud=9600 junk" the first pair is valid, yet the record must not change. Parsed values
    // may therefore reach the caller's record only after the whole string has been accepted.
    EXPECT_TRUE(SameBytes(dcb, Dirty())) << os::ToUtf8(text);
  }
  DCB dcb = Dirty();
  // A null pointer for either argument gets the same error as malformed text.
  EXPECT_FALSE(BuildCommDCBW(nullptr, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(BuildCommDCBW(u"baud=9600", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
