// Reading UUCP lock files, fdinfo entries and the console list as other programs and the kernel
// write them, and as someone may plant them.
#include "platform/os/serial/portclaim_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Runs tables of text through the parsers for decimal numbers, lock file owners, fdinfo terminal
// indexes and console lists, and compares each result with the expected one; input that gives no
// answer is expected as an empty optional or as false. Lock file content is also written and read
// back. The helper here lays out an int's bytes in the machine's own order, as the old binary lock
// files hold it, so those cases do not depend on byte order.
std::string Binary(int value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(PortClaimParse, DecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<long> value;
  };
  // The limit is that of a 64-bit long: 9223372036854775807 is still read, and one more gives no
  // value instead of a wrapped or clamped one.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"  \t 42 \r\n", 42},
      {"007", 7},
      {"9223372036854775807", LONG_MAX},
      {"9223372036854775808", std::nullopt},  // beyond long
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"4 2", std::nullopt},
      {"42x", std::nullopt},
      {"0x10", std::nullopt},
      {std::string("42\0", 3), std::nullopt},
      {"\v42", std::nullopt},  // only space, tab, CR and LF are blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ParseDecimal(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(PortClaimParse, UucpLockOwners) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<pid_t> pid;
  };
  // Binary content counts only at exactly the size of an int, so one more newline spoils it. Zero
  // and negative numbers are refused in both forms because kill() takes them as process groups,
  // not as one process.
  const Case cases[] = {
      {"as written today", "      1234\n", 1234},
      {"without padding", "1234", 1234},  // four bytes, but ASCII digits first
      {"padded by hand", "1234 \n", 1234},
      {"largest", "2147483647\n", INT_MAX},
      {"beyond int", "2147483648\n", std::nullopt},
      {"zero: a process group", "         0\n", std::nullopt},
      {"negative: process groups", "        -1\n", std::nullopt},
      {"old binary form", Binary(4242), 4242},
      {"binary zero", Binary(0), std::nullopt},
      {"binary negative", Binary(-7), std::nullopt},
      {"binary of another size", Binary(4242) + "\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"text", "garbage\n", std::nullopt},
      {"two numbers", "12 34\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::UucpLockOwner(c.content), c.pid) << c.name;
  }
}

TEST(PortClaimParse, UucpLockContentReadsBack) {
  // The number is padded with blanks to ten places: 1234 gets six of them, while INT_MAX fills all
  // ten.
  EXPECT_EQ(os::UucpLockContent(1234), "      1234\n");
  EXPECT_EQ(os::UucpLockContent(INT_MAX), "2147483647\n");
  for (const pid_t pid : {1, 99, 4194304, INT_MAX}) {
    EXPECT_EQ(os::UucpLockOwner(os::UucpLockContent(pid)), pid);
  }
}

TEST(PortClaimParse, FdinfoTtyIndex) {
  struct Case {
    const char* name;
    std::string fdinfo;
    std::optional<long> index;
  };
  // The key has to begin a line, and the first such line settles the answer: with "x" there the
  // result is empty, although a later line says 5.
  const Case cases[] = {
      {"a master side", "pos:\t0\nflags:\t0100002\nmnt_id:\t29\nino:\t2\ntty-index:\t3\n", 3},
      {"last line without an end", "pos:\t0\ntty-index:\t17", 17},
      {"first line", "tty-index:\t0\n", 0},
      {"no index: not a master", "pos:\t0\nflags:\t02\n", std::nullopt},
      {"not at a line's start", "pos:\t0 tty-index:\t3\n", std::nullopt},
      {"inside another key", "xtty-index:\t3\n", std::nullopt},
      {"no number", "tty-index:\tthree\n", std::nullopt},
      {"empty value", "tty-index:\n", std::nullopt},
      {"first one counts", "tty-index:\t4\ntty-index:\t5\n", 4},
      {"a bad first one counts too", "tty-index:\tx\ntty-index:\t5\n", std::nullopt},
      {"CR LF", "tty-index:\t8\r\n", 8},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::FdinfoTtyIndex(c.fdinfo), c.index) << c.name;
  }
}

TEST(PortClaimParse, ConsoleList) {
  struct Case {
    std::string list;
    const char* device;
    bool named;
  };
  // Entries are compared whole, so neither ttyS nor ttyS01 matches ttyS0. Vertical tab and form
  // feed separate entries here, whereas ParseDecimal does not take a vertical tab as a blank.
  const Case cases[] = {
      {"tty0 ttyS0\n", "ttyS0", true},
      {"tty0 ttyS0\n", "tty0", true},
      {"tty0 ttyS0\n", "ttyS", false},
      {"tty0 ttyS0\n", "ttyS01", false},
      {"ttyS0", "ttyS0", true},
      {"ttyAMA0\tpts/3\r\n", "pts/3", true},
      {"  tty1\v\fttyUSB0  ", "ttyUSB0", true},
      {"tty0  ttyS0\n", "", false},  // two blanks make no empty entry
      {"", "", false},
      {"", "ttyS0", false},
      {std::string("ttyS0\0", 6), "ttyS0", false},  // a NUL is part of the entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ConsoleListNames(c.list, c.device), c.named)
        << '"' << c.list << "\" " << c.device;
  }
}

}  // namespace
