// The stand-in programmer run as the batch file runs it: a firmware path and -P<n>:<baud>.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "Files.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = SORIX_LPCSP_PATH;

class LpcspProgram : public ::testing::Test {
 protected:
  // Returns the full path, ready to be passed as an argument.
  std::string Write(const std::string& name, const std::string& text) const {
    testing_support::WriteBytes(dir_ / name, text);
    return dir_ / name;
  }

  testing_support::TempDir dir_{"lpcsp"};
};

TEST_F(LpcspProgram, ReportsWhatItWouldProgram) {
  // A name with blanks, quotes and shell characters arrives as one argument.
  const std::string hex = Write("main \"v2\" & $(x).hex",
                                ":10010000214601360121470136007EFE09D2190140\r\n"
                                ":100110002146017E17C20001FF5F16002148011928\r\n"
                                ":020000040800F2\r\n"
                                ":0400000001020304F2\r\n"
                                ":00000001FF\r\n");
  // The arguments go as a list with no shell between, so the blanks and quotes need no escaping.
  const auto result = testing_support::RunProgram({kProgram, hex, "-P3:230400"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("COM3 at 230400 baud"), std::string::npos) << result.out;
  // Two records of 16 bytes, at 0x100 and 0x110, touch and are reported as one range.
  EXPECT_NE(result.out.find("0x00000100-0x0000011F  32 bytes"), std::string::npos) << result.out;
  // The type 04 record sets the upper half to 0x0800, so offset 0 of the next record is
  // 0x08000000.
  EXPECT_NE(result.out.find("0x08000000-0x08000003  4 bytes"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("36 bytes in 2 ranges"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("100%"), std::string::npos) << result.out;
  // A successful run keeps standard error empty.
  EXPECT_TRUE(result.err.empty()) << result.err;
}

// The status tells the kinds of fault apart: 2 for the arguments, 3 for a file that cannot be
// read, 1 for what the file holds.
TEST_F(LpcspProgram, FaultsEndWithTheirOwnStatus) {
  const std::string good = Write("good.hex", ":0100000000FF\n:00000001FF\n");
  const std::string bad = Write("bad.hex", ":0100000000FF\n:0100010000FF\n:00000001FF\n");
  // Well formed, but without data: it parses and is still refused.
  const std::string empty = Write("empty.hex", ":00000001FF\n");
  fs::create_directories(dir_ / "folder.hex");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // In the swapped case the firmware path stands where the port setting belongs, and that is the
  // complaint expected.
  const Case cases[] = {
      {"no arguments", {}, 2, "usage: lpcsp"},
      {"one argument", {good}, 2, "usage: lpcsp"},
      {"three arguments", {good, "-P3:230400", "x"}, 2, "usage: lpcsp"},
      {"port 0", {good, "-P0:230400"}, 2, "'-P0:230400' is not a port setting"},
      {"port 257", {good, "-P257:230400"}, 2, "is not a port setting"},
      {"baud not a number", {good, "-P3:fast"}, 2, "is not a port setting"},
      {"swapped", {"-P3:230400", good}, 2, "is not a port setting"},
      {"empty path", {"", "-P3:230400"}, 2, "no firmware file given"},
      {"missing file", {dir_ / "none.hex", "-P3:230400"}, 3, "cannot open"},
      {"folder", {dir_ / "folder.hex", "-P3:230400"}, 3, "is a folder"},
      {"bad checksum", {bad, "-P3:230400"}, 1, ", line 2: checksum FF is wrong"},
      {"nothing to program", {empty, "-P3:230400"}, 1, "holds no data to program"},
  };
  for (const auto& c : cases) {
    const auto result = testing_support::RunProgram(kProgram, c.args);
    EXPECT_EQ(result.exit_code, c.status) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    // No fault may come after the report has begun, or the output would look like a started
    // programming run.
    EXPECT_EQ(result.out.find("Programming"), std::string::npos) << c.name;
  }
}

}  // namespace
