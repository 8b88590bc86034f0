// The handshake line, as bytes arrive in pieces: the verdict, and how much is taken and asked for.
#include "platform/os/process/console_start_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Verdict = os::ExpectedLine::Verdict;

TEST(ConsoleStartLine, VerdictAsPiecesArrive) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Verdict verdict;
    std::size_t taken;  // of all pieces together
  };
  const Case cases[] = {
      {"whole", {"started\n"}, Verdict::kMatched, 8},
      {"byte by byte", {"s", "t", "a", "r", "t", "e", "d", "\n"}, Verdict::kMatched, 8},
      {"in two", {"sta", "rted\n"}, Verdict::kMatched, 8},
      {"more behind it stays", {"started\nrest"}, Verdict::kMatched, 8},
      {"cut short", {"start"}, Verdict::kIncomplete, 5},
      {"nothing yet", {""}, Verdict::kIncomplete, 0},
      {"wrong at once", {"x"}, Verdict::kMismatched, 1},
      {"wrong in the middle", {"stop", "ped\n"}, Verdict::kMismatched, 3},
      {"wrong last byte", {"started\r"}, Verdict::kMismatched, 8},
      {"another line", {"go\n"}, Verdict::kMismatched, 1},
      {"case counts", {"Started\n"}, Verdict::kMismatched, 1},
  };
  for (const Case& c : cases) {
    os::ExpectedLine line("started\n");
    std::size_t taken = 0;
    for (const std::string& piece : c.pieces) {
      const std::size_t wanted = line.Wanted();
      const std::size_t took = line.Take(piece);
      EXPECT_LE(took, wanted) << c.name;
      taken += took;
    }
    EXPECT_EQ(line.Result(), c.verdict) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(line.Wanted(), c.verdict == Verdict::kIncomplete ? 8 - c.taken : 0u) << c.name;
    if (c.verdict != Verdict::kIncomplete) {
      EXPECT_EQ(line.Take("started\n"), 0u) << c.name << ": a decided line takes nothing more";
    }
  }
}

TEST(ConsoleStartLine, AnEmptyLineIsThereAtOnce) {
  os::ExpectedLine line("");
  EXPECT_EQ(line.Result(), Verdict::kMatched);
  EXPECT_EQ(line.Wanted(), 0u);
  EXPECT_EQ(line.Take("x"), 0u);
}

}  // namespace
