// The stand-in programmer and the batch runner print the names they were given; control
// characters in them (an escape sequence in a file name rewrites a terminal) come out escaped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

// ESC ] 0 ; title BEL retitles a terminal, ESC [ 2 J clears it, CSI (U+009B) in UTF-8 starts
// another sequence; the UTF-8 letters stay as they are.
const std::string kHostileName =
    "fw \x1B]0;owned\x07 \x1B[2J \xC2\x9B"
    "31m \xC3\xA4.hex";
const std::string kShownName =
    "fw \\x1B]0;owned\\x07 \\x1B[2J \\xC2\\x9B"
    "31m \xC3\xA4.hex";

bool HasRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F ||
        (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
      return true;
    }
  }
  return false;
}

class ControlCharacters : public ::testing::Test {
 protected:
  testing_support::TempDir dir_{"names"};
  testing_support::ScopedEnv locale_{"LC_ALL", "C.UTF-8"};  // the children decode names as UTF-8
};

TEST_F(ControlCharacters, TheProgrammerShowsThemEscaped) {
  const std::string good = dir_ / kHostileName;
  std::ofstream(good, std::ios::binary) << ":0100000000FF\n:00000001FF\n";
  const std::string missing = dir_ / ("gone " + kHostileName);
  const std::string bad = dir_ / ("bad " + kHostileName);
  std::ofstream(bad, std::ios::binary) << ":01000000\x1B"
                                          "0FF\n";  // a fault that quotes the file
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string shown;
  };
  const Case cases[] = {
      {{good, "-P3:230400"}, 0, kShownName},
      {{missing, "-P3:230400"}, 3, "gone " + kShownName},
      {{bad, "-P3:230400"}, 1, "'\\x1B' is not a hexadecimal digit"},
      {{good, "-P\x1B[2J"}, 2, "'-P\\x1B[2J' is not a port setting"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{SORIX_LPCSP_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = testing_support::RunProgram(argv);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE((result.out + result.err).find(c.shown), std::string::npos)
        << result.out << result.err;
    EXPECT_FALSE(HasRawControl(result.out + result.err)) << result.out << result.err;
  }
}

TEST_F(ControlCharacters, TheBatchRunnerShowsThemEscaped) {
  const std::string batch = dir_ / "job.bat";
  std::ofstream(batch, std::ios::binary) << "\"" << dir_ / kHostileName << "\" -P3:230400\r\n";
  const auto ran = testing_support::RunProgram({BATCH_RUNNER, batch});
  EXPECT_EQ(ran.exit_code, 127) << ran.err;
  EXPECT_NE(ran.out.find(kShownName), std::string::npos) << "echoed: " << ran.out;
  EXPECT_NE(ran.err.find(kShownName + "' was not found"), std::string::npos) << ran.err;
  EXPECT_FALSE(HasRawControl(ran.out + ran.err)) << ran.out << ran.err;

  const std::string unreadable = dir_ / ("gone " + kHostileName + ".bat");
  const auto refused = testing_support::RunProgram({BATCH_RUNNER, unreadable});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("gone " + kShownName + ".bat cannot be read"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(HasRawControl(refused.err)) << refused.err;
}

}  // namespace
