// The tables of the serial component: error prefixes, the enumerations against their DCB codes,
// the event set and the error flags of the status poll.
#include "components/hmcomm/HmCommTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace HmComm {
namespace {

// The last two places share one text, and a value outside the enumeration, 6 here, gets that text
// too, so the prefix alone cannot tell hcaProperty from hcaOther.
TEST(HmCommErrorPrefixTest, EachPlaceHasItsText) {
  EXPECT_EQ(ErrorPrefix(hcaOpen), u"\u958B\u59CB");
  EXPECT_EQ(ErrorPrefix(hcaClose), u"\u505C\u6B62");
  EXPECT_EQ(ErrorPrefix(hcaSend), u"\u9001\u4FE1");
  EXPECT_EQ(ErrorPrefix(hcaReceive), u"\u53D7\u4FE1");
  EXPECT_EQ(ErrorPrefix(hcaProperty), u"\u305D\u306E\u4ED6");
  EXPECT_EQ(ErrorPrefix(hcaOther), u"\u305D\u306E\u4ED6");
  EXPECT_EQ(ErrorPrefix(static_cast<THmCommErrorAt>(6)), u"\u305D\u306E\u4ED6");
}

// One row of a two-way table: value has to be written as the byte in written, and that byte has to
// read back as value.
template <class E>
struct CodeCase {
  E value;
  BYTE written;
};

TEST(HmCommMappingTest, ByteSizeWritesAndReadsItsCode) {
  const std::vector<CodeCase<THmCommByteSize>> cases = {
      {hbs5Bits, 5}, {hbs6Bits, 6}, {hbs7Bits, 7}, {hbs8Bits, 8}, {hbs16Bits, 16}};
  for (const auto& c : cases) {
    // The cast to int makes a failure print a number; streamed as it is, a BYTE would come out as
    // a character.
    EXPECT_EQ(ByteSizeCode(c.value), c.written) << int(c.value);
    EXPECT_EQ(ByteSizeFromCode(c.written), c.value) << int(c.written);
  }
  // Unlisted codes read as 7 bits; values outside the enumeration write 7.
  for (BYTE code : {0, 4, 9, 15, 17, 255}) {
    EXPECT_EQ(ByteSizeFromCode(code), hbs7Bits) << int(code);
  }
  EXPECT_EQ(ByteSizeCode(static_cast<THmCommByteSize>(5)), 7);
  EXPECT_EQ(ByteSizeCode(static_cast<THmCommByteSize>(200)), 7);
}

TEST(HmCommMappingTest, StopBitWritesAndReadsItsCode) {
  const std::vector<CodeCase<THmCommStopBit>> cases = {
      {hsb1StopBit, ONESTOPBIT}, {hsb1_5StopBits, ONE5STOPBITS}, {hsb2StopBits, TWOSTOPBITS}};
  for (const auto& c : cases) {
    EXPECT_EQ(StopBitCode(c.value), c.written) << int(c.value);
    EXPECT_EQ(StopBitFromCode(c.written), c.value) << int(c.written);
  }
  // The Windows codes for stop bits are 0, 1 and 2, so 3 is the first without a meaning. It falls
  // back to one stop bit, as do the larger codes tried here.
  for (BYTE code : {3, 4, 255}) {
    EXPECT_EQ(StopBitFromCode(code), hsb1StopBit) << int(code);
  }
  EXPECT_EQ(StopBitCode(static_cast<THmCommStopBit>(3)), ONESTOPBIT);
}

// Space is written as 4 and mark as 3, the numbering of SPACEPARITY and MARKPARITY in a Windows
// DCB. Swapping the two would still give valid codes, so the port would accept the wrong parity
// without an error.
TEST(HmCommMappingTest, ParityCrossesSpaceAndMark) {
  const std::vector<CodeCase<THmCommParityBit>> cases = {
      {hpbNone, 0}, {hpbOdd, 1}, {hpbEven, 2}, {hpbSpace, 4}, {hpbMark, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParityCode(c.value), c.written) << int(c.value);
    EXPECT_EQ(ParityFromCode(c.written), c.value) << int(c.written);
  }
  for (BYTE code : {5, 6, 255}) {
    EXPECT_EQ(ParityFromCode(code), hpbNone) << int(code);
  }
  EXPECT_EQ(ParityCode(static_cast<THmCommParityBit>(5)), NOPARITY);
}

TEST(HmCommEventsTest, ASetIsAMaskOfOrdinals) {
  THmCommEvents set{hevErrUnknown, hevSent, hevXOn};
  // An event's ordinal is its bit number: 0, 12 and 17 give 1 + 4096 + 131072, or 0x21001.
  // Reordering the enumeration therefore changes the masks.
  EXPECT_EQ(set.Mask(), (1u << 0) | (1u << 12) | (1u << 17));
  EXPECT_TRUE(set.Contains(hevSent));
  EXPECT_FALSE(set.Contains(hevReceive));
  set.Exclude(hevSent);
  set.Include(hevReceive);
  EXPECT_EQ(set, (THmCommEvents{hevErrUnknown, hevReceive, hevXOn}));
  // The operator keeps what is in exactly one of the two sets, so hevDsr, which is in both, drops
  // out.
  EXPECT_EQ((THmCommEvents{hevCts, hevDsr} ^ THmCommEvents{hevDsr, hevRing}),
            (THmCommEvents{hevCts, hevRing}));
  set.Clear();
  EXPECT_TRUE(set.Empty());
}

// The word holds the mask shifted down by eight: hevXOn has ordinal 17 and lands on bit 9, 0x200.
// The signals fill bits 5 to 9, together 0x3E0.
TEST(HmCommEventsTest, SignalsTakeTwoBytesFromBitEight) {
  EXPECT_EQ(SignalsToWord({hevCts}), 0x20);
  EXPECT_EQ(SignalsToWord({hevXOn}), 0x200);
  EXPECT_EQ(SignalsToWord(kSignalEvents), 0x3E0);
  // Members that are no signal are not stored.
  EXPECT_EQ(SignalsToWord({hevReceive, hevError}), 0);
  EXPECT_EQ(SignalsFromWord(0x3E0), kSignalEvents);
  // Bits that stand for no signal are dropped on reading as well, so a word with all sixteen bits
  // set yields just the five signals.
  EXPECT_EQ(SignalsFromWord(0xFFFF), kSignalEvents);
  EXPECT_EQ(SignalsFromWord(SignalsToWord({hevDsr, hevRlsd})), (THmCommEvents{hevDsr, hevRlsd}));
}

// A word without flags gives the empty set, and the other rows all carry hevError beside the
// specific events. hevErrUnknown appears only when no known kind is set: CE_DNS alone gives it,
// CE_DNS beside CE_FRAME does not.
TEST(HmCommPollRulesTest, ErrorFlagsBecomeEvents) {
  struct Case {
    DWORD errors;
    THmCommEvents events;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {CE_BREAK, {hevBreak, hevError}},
      {CE_OVERRUN, {hevErrOverrun, hevError}},
      {CE_RXPARITY, {hevErrParity, hevError}},
      {CE_FRAME, {hevErrFraming, hevError}},
      {CE_MODE, {hevErrMode, hevError}},
      {CE_RXOVER, {hevErrReceiveOver, hevError}},
      {CE_TXFULL, {hevErrSendFull, hevError}},
      {CE_IOE, {hevErrIo, hevError}},
      // An I/O error hides every other flag.
      {CE_IOE | CE_FRAME | CE_BREAK, {hevErrIo, hevError}},
      // Flags of no known kind.
      {CE_DNS, {hevErrUnknown, hevError}},
      {CE_PTO | CE_OOP, {hevErrUnknown, hevError}},
      // Known kinds together, with an unknown one that then goes unnamed.
      {CE_FRAME | CE_RXPARITY | CE_DNS, {hevErrFraming, hevErrParity, hevError}},
      {CE_BREAK | CE_OVERRUN | CE_RXOVER, {hevBreak, hevErrOverrun, hevErrReceiveOver, hevError}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorEvents(c.errors), c.events) << std::hex << c.errors;
  }
}

}  // namespace
}  // namespace HmComm
