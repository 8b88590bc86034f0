/*
 * Holds the Intel HEX parser to what it accepts, and to the line and wording with which it refuses
 * the rest. Small builders make records with matching checksums and the tables string them
 * together, so that a bad case carries just the fault it is about. ParseIntelHex takes a whole
 * text and gives an image or a fault; the last test feeds the reader line by line instead.
 */
#include "lpcsp/intelhex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One record with a correct checksum; the byte count is the data's length unless given.
std::string Record(int type, unsigned address, const std::vector<int>& data, int count = -1) {
  // The bytes in record order: count, address high, address low, type. A count given by the caller
  // also enters the checksum, so a wrong count is the record's only fault.
  std::vector<int> bytes = {count < 0 ? static_cast<int>(data.size()) : count,
                            static_cast<int>((address >> 8) & 0xFF),
                            static_cast<int>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) {
    sum += b;
  }
  // The checksum brings the sum of all bytes to 0 modulo 256: a sum of 0x01 gives 0xFF. The outer
  // mask turns 0x100 into 0 when the low byte of the sum is already 0.
  bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
  std::string text = ":";
  for (int b : bytes) {
    // Two digits and the terminating null; each value must lie in 0 to 255, or digits would be cut
    // off.
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", b);
    text += hex;
  }
  return text + "\n";
}

// Data(0, 4) gives ":04000000AAAAAAAA54". The tests look at addresses and counts, so the fill
// value does not matter to them.
std::string Data(unsigned address, int count, int fill = 0xAA) {
  return Record(0, address, std::vector<int>(static_cast<std::size_t>(count), fill));
}
// Sets the upper 16 bits of the addresses that follow, high byte first: after Linear(0x0800),
// offset 0 means 0x08000000. The argument must fit in 16 bits.
std::string Linear(unsigned upper) {
  return Record(4, 0, {int(upper >> 8), int(upper & 0xFF)});
}
// The base is the segment times 16: after Segment(0x1000), offset 0x10 means 0x10010.
std::string Segment(unsigned segment) {
  return Record(2, 0, {int(segment >> 8), int(segment & 0xFF)});
}
const std::string kEof = ":00000001FF\n";

// The example every description of the format shows.
const std::string kClassic =
    ":10010000214601360121470136007EFE09D2190140\r\n"
    ":100110002146017E17C20001FF5F16002148011928\r\n"
    ":10012000194E79234623965778239EDA3F01B2CAA7\r\n"
    ":100130003F0156702B5E712B722B732146013421C7\r\n"
    ":00000001FF\r\n";

// Ranges include both ends, so 0x100 to 0x13F is 64 bytes. They are expected in ascending order
// with neighbours merged, whatever the order of the records.
struct GoodCase {
  const char* name;
  std::string text;
  std::vector<lpcsp::AddressRange> ranges;
  std::uint64_t bytes;
};

TEST(IntelHex, ValidFiles) {
  // The two address modes differ at 64 KiB. Linear data runs on, from 0xFFF8 to 0x10007. Segment
  // data wraps within its segment: four bytes at offset 0xFFFE of base 0x10000 land at 0x1FFFE,
  // 0x1FFFF, 0x10000 and 0x10001, hence two ranges.
  const GoodCase cases[] = {
      {"classic example", kClassic, {{0x100, 0x13F}}, 64},
      {"lower-case digits, LF only",
       ":10010000214601360121470136007efe09d2190140\n:00000001ff\n",
       {{0x100, 0x10F}},
       16},
      {"no line end after the last record", Data(0, 4) + ":00000001FF", {{0, 3}}, 4},
      {"blank lines and trailing blanks",
       "\n" + Data(0, 4) + "  \n\n" + kEof + "\n\n",
       {{0, 3}},
       4},
      {"adjacent records merge", Data(0x10, 16) + Data(0, 16) + kEof, {{0, 0x1F}}, 32},
      {"gaps stay apart", Data(0, 2) + Data(0x100, 2) + kEof, {{0, 1}, {0x100, 0x101}}, 4},
      {"extended linear address",
       Linear(0x0800) + Data(0, 8) + Linear(0x1FFF) + Data(0xFFF0, 16) + kEof,
       {{0x08000000, 0x08000007}, {0x1FFFFFF0, 0x1FFFFFFF}},
       24},
      {"linear data crosses 64 KiB", Data(0xFFF8, 16) + kEof, {{0xFFF8, 0x10007}}, 16},
      {"last bytes of the address space",
       Linear(0xFFFF) + Data(0xFFFC, 4) + kEof,
       {{0xFFFFFFFC, 0xFFFFFFFF}},
       4},
      {"extended segment address", Segment(0x1000) + Data(0x10, 4) + kEof, {{0x10010, 0x10013}}, 4},
      {"segment offsets wrap at 64 KiB",
       Segment(0x1000) + Data(0xFFFE, 4) + kEof,
       {{0x10000, 0x10001}, {0x1FFFE, 0x1FFFF}},
       4},
      {"linear after segment",
       Segment(0x1000) + Data(0, 1) + Linear(0x0002) + Data(0, 1) + kEof,
       {{0x10000, 0x10000}, {0x20000, 0x20000}},
       2},
      {"empty data record", Data(0, 0) + Data(8, 1) + kEof, {{8, 8}}, 1},
      {"only the end", kEof, {}, 0},
  };
  for (const auto& c : cases) {
    const lpcsp::HexResult result = lpcsp::ParseIntelHex(c.text);
    // Must stop the test on failure, since the checks below read the image.
    ASSERT_TRUE(result.image) << c.name << ": line " << result.fault->line << ": "
                              << result.fault->message;
    EXPECT_EQ(result.image->ranges, c.ranges) << c.name;
    EXPECT_EQ(result.image->data_bytes, c.bytes) << c.name;
  }
}

TEST(IntelHex, StartAddresses) {
  const auto linear =
      lpcsp::ParseIntelHex(Data(0, 1) + Record(5, 0, {0x00, 0x00, 0x01, 0xC1}) + kEof);
  ASSERT_TRUE(linear.image);
  // The four bytes are read high byte first: 00 00 01 C1 is 0x1C1.
  EXPECT_EQ(linear.image->start_linear, 0x1C1u);
  EXPECT_EQ(linear.image->start_segment, std::nullopt);
  // The start address and end-of-file records count as well as the data record.
  EXPECT_EQ(linear.image->records, 3u);
  const auto segment =
      lpcsp::ParseIntelHex(Data(0, 1) + Record(3, 0, {0x12, 0x34, 0x56, 0x78}) + kEof);
  ASSERT_TRUE(segment.image);
  // Both halves are kept side by side as given, not combined into the address 0x12340 + 0x5678 =
  // 0x179B8.
  EXPECT_EQ(segment.image->start_segment, 0x12345678u);
  EXPECT_EQ(segment.image->start_linear, std::nullopt);
}

// Lines count from 1 and include blank ones; the message need only contain the given text.
struct BadCase {
  const char* name;
  std::string text;
  std::size_t line;
  const char* message;  // what the message must say
};

TEST(IntelHex, FaultsNameTheirLine) {
  // An overlap is charged to the later record and names the first address that clashes: 16 bytes
  // at 0xF8 reach 0x107 and meet older data at 0x100. Through the segment wrap, three bytes at
  // offset 0xFFFF go to 0x1FFFF, 0x10000 and 0x10001, so the clash is at 0x10000. A missing end
  // record is reported at the last line.
  const BadCase cases[] = {
      {"empty file", "", 1, "the file holds no records"},
      {"blank lines only", "\n\n", 2, "the file holds no records"},
      {"no end-of-file record", Data(0, 4) + Data(4, 4), 2, "without an end-of-file record"},
      {"not a record", Data(0, 4) + "hello\n" + kEof, 2, "column 1: a record must begin with ':'"},
      {"leading blank", " " + Data(0, 4) + kEof, 1, "column 1: a record must begin with ':'"},
      {"bad digit", Data(0, 4) + ":10010G00\n", 2, "column 7: 'G' is not a hexadecimal digit"},
      {"blank inside", ":0000 0001FF\n", 1, "column 6: ' ' is not a hexadecimal digit"},
      {"odd digit count", ":00000001FF0\n", 1, "odd number of hexadecimal digits"},
      {"too short", ":000001FF\n", 1, "record too short"},
      {"colon alone", ":\n", 1, "record too short"},
      {"count larger than the data", Record(0, 0, {1}, 2) + kEof, 1,
       "the byte count says 2 data bytes, the record holds 1"},
      {"count smaller than the data", Record(0, 0, {1, 2, 3}, 1) + kEof, 1,
       "the byte count says 1 data bytes, the record holds 3"},
      {"checksum", Data(0, 1) + ":00000001FE\n", 2, "checksum FE is wrong; the bytes call for FF"},
      {"unknown type", Record(6, 0, {}) + kEof, 1, "unknown record type 06"},
      {"end-of-file with data", Record(1, 0, {0}), 1,
       "type 01 (end-of-file) holds 0 data bytes, this one holds 1"},
      {"02 short", Record(2, 0, {0x10}) + kEof, 1,
       "type 02 (extended segment address) holds 2 data bytes, this one holds 1"},
      {"03 short", Record(3, 0, {0, 0}) + kEof, 1,
       "type 03 (start segment address) holds 4 data bytes, this one holds 2"},
      {"04 long", Record(4, 0, {0, 0, 0}) + kEof, 1,
       "type 04 (extended linear address) holds 2 data bytes, this one holds 3"},
      {"05 empty", Record(5, 0, {}) + kEof, 1,
       "type 05 (start linear address) holds 4 data bytes, this one holds 0"},
      {"record after the end", Data(0, 1) + kEof + Data(1, 1), 3,
       "a record follows the end-of-file record of line 2"},
      {"two end-of-file records", kEof + "\n" + kEof, 3,
       "a record follows the end-of-file record of line 1"},
      {"overlap inside", Data(0x100, 4) + Data(0x102, 2) + kEof, 2,
       "the data at 00000102 was given before"},
      {"overlap at the start of older data", Data(0x100, 16) + Data(0xF8, 16) + kEof, 2,
       "the data at 00000100 was given before"},
      {"same record twice", Data(0x40, 8) + Data(0x40, 8) + kEof, 2,
       "the data at 00000040 was given before"},
      {"overlap through the segment wrap", Segment(0x1000) + Data(0, 2) + Data(0xFFFF, 3) + kEof, 3,
       "the data at 00010000 was given before"},
      {"past 4 GiB", Linear(0xFFFF) + Data(0xFFFE, 4) + kEof, 2,
       "the data runs past the end of the 4 GiB address space"},
  };
  for (const auto& c : cases) {
    const lpcsp::HexResult result = lpcsp::ParseIntelHex(c.text);
    ASSERT_TRUE(result.fault) << c.name;
    EXPECT_FALSE(result.image) << c.name;
    EXPECT_EQ(result.fault->line, c.line) << c.name << ": " << result.fault->message;
    EXPECT_NE(result.fault->message.find(c.message), std::string::npos)
        << c.name << ": " << result.fault->message;
  }
}

TEST(IntelHex, ReaderStopsAtTheFirstFault) {
  lpcsp::IntelHexReader reader;
  // A carriage return left at the end of the line is accepted.
  EXPECT_TRUE(reader.AddLine(":00000001FF\r"));
  EXPECT_FALSE(reader.AddLine("junk"));
  EXPECT_FALSE(reader.AddLine(":00000001FF"));
  EXPECT_FALSE(reader.Finish());
  ASSERT_TRUE(reader.Fault());
  EXPECT_EQ(reader.Fault()->line, 2u);
}

}  // namespace
