// The console window's text: what a program writes, piece by piece, laid out as a console lays
// it out (carriage returns and backspaces redraw, control sequences vanish whole).
#include "console_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

// Feeds program output to a ConsoleScreen and checks the rows, the cursor and the change reports
// that come out. Rows turns the whole screen into UTF-8 strings, so that a test can compare it
// with literals in one step. The charset that decodes the bytes is shared state: a test sets it
// before it feeds anything, and the fixture clears it afterwards.
std::vector<std::string> Rows(const ConsoleScreen& screen) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < screen.RowCount(); ++i) {
    rows.push_back(os::ToUtf8(screen.RowText(i)));
  }
  return rows;
}

class ConsoleScreenTest : public ::testing::Test {
 protected:
  // Runs after each test, also one that an assertion ended early, so that no charset is left set
  // for the tests that follow.
  ~ConsoleScreenTest() override { os::SetAnsiCharsetForTesting(std::nullopt); }
};

// Each row of the table gets a fresh screen, so no cursor position, open sequence or half-read
// character carries over from one case to the next.
TEST_F(ConsoleScreenTest, LaysOutWhatTheProgramWritesAsAConsoleDoes) {
  struct Case {
    const char* what;
    // Each piece is a separate Feed call. A character or control sequence may be cut between two
    // of them, so the screen has to keep its decoding state from one call to the next.
    std::vector<std::string> pieces;
    std::vector<std::string> rows;
    // Counted in cells from 0, so two wide characters leave it at 4. A full row reports its last
    // cell: after "abcX" in 4 columns it is 3, not 4.
    int cursor_column;
    int columns = 80;
    const char* charset = "UTF-8";
    // Counts the row the cursor is in: with a limit of 3, "1\r\n2\r\n3\r\n4" keeps 2, 3 and 4.
    std::size_t row_limit = ConsoleScreen::kDefaultRowLimit;
    // Finish tells the screen that no more bytes come. Only then can the held start of a character
    // be given up: E6 97 turns into two replacement characters, one for each byte.
    bool finish = false;
  };
  const Case cases[] = {
      {"plain text", {"hello"}, {"hello"}, 5},
      {"lines", {"one\r\ntwo\r\n"}, {"one", "two", ""}, 0},
      {"a progress line redrawn after carriage returns",
       {"Programming  10%\r", "Programming  55%\r", "Programming 100%\r\n"},
       {"Programming 100%", ""},
       0},
      {"a carriage return overwrites only what is written over", {"abcdef\rXY"}, {"XYcdef"}, 2},
      {"backspaces redraw a count", {"50%\b\b\b75%"}, {"75%"}, 3},
      {"a backspace erases nothing", {"abc\b"}, {"abc"}, 2},
      {"a backspace stops at the start of the row", {"\b\bx"}, {"x"}, 1},
      {"a bare line feed keeps the column", {"ab\ncd"}, {"ab", "  cd"}, 4},
      {"a tab goes to the next multiple of eight", {"a\tb"}, {"a       b"}, 9},
      {"a tab stops at the last cell", {"abcdefgh\tX"}, {"abcdefgh X"}, 9, 10},
      {"a long line continues on the next row", {"abcdefg"}, {"abcd", "efg"}, 3, 4},
      {"a row of exactly the width and CR LF make no empty row",
       {"abcd\r\nef"},
       {"abcd", "ef"},
       2,
       4},
      {"back from a full row is onto its last cell", {"abcd\bX"}, {"abcX"}, 3, 4},
      {"wide characters take two cells", {"\xE6\x97\xA5\xE6\x9C\xAC"}, {"日本"}, 4},
      {"a wide character that does not fit goes to the next row",
       {"abcd\xE6\x97\xA5"},
       {"abcd", "日"},
       2,
       5},
      {"writing over the left half of a wide character blanks its right half",
       {"\xE6\x97\xA5\xE6\x9C\xAC\rx"},
       {"x 本"},
       1},
      {"writing over the right half blanks the left half",
       {"\xE6\x97\xA5\xE6\x9C\xAC\b\b\bx"},
       {" x本"},
       2},
      {"a combining mark joins the character before it", {"e\xCC\x81!"}, {"e\xCC\x81!"}, 2},
      {"colours vanish", {"\x1b[1;31mred\x1b[0m"}, {"red"}, 3},
      {"a control sequence split between pieces vanishes whole",
       {"\x1b", "[3", "2m", "ok"},
       {"ok"},
       2},
      {"a window title ended by BEL", {"\x1b]0;title\x07text"}, {"text"}, 4},
      {"a window title ended by ST, split", {"\x1b]2;ti", "tle\x1b", "\\after"}, {"after"}, 5},
      {"a device control string ends only with ST",
       {"\x1bPq\x07"
        "data\x1b\\x"},
       {"x"},
       1},
      {"ESC sequences with and without intermediates",
       {"\x1b(Bplain\x1b"
        "7!\x1b"
        "8"},
       {"plain!"},
       6},
      {"an 8-bit CSI", {"\xC2\x9B", "31mz"}, {"z"}, 1},
      {"a carriage return inside a control sequence still acts", {"abc\x1b[\r1mX"}, {"Xbc"}, 1},
      {"CAN abandons a sequence", {"\x1b[12\x18ok"}, {"ok"}, 2},
      {"a character that cannot belong to a sequence ends it", {"\x1b[1\xC3\xA9"}, {"é"}, 1},
      {"other controls vanish",
       {std::string("a\x07"
                    "b\0c\x7f",
                    6)},
       {"abc"},
       3},
      {"a character split between pieces comes whole", {"\xE6\x97", "\xA5"}, {"日"}, 2},
      {"the locale's charset", {"\xC6", "\xFC"}, {"日"}, 2, 80, "EUC-JP"},
      {"a byte that is no text",
       {"a\xFF"
        "b"},
       {"a\xEF\xBF\xBD"
        "b"},
       3},
      {"an unfinished character at the end",
       {"ok\xE6\x97"},
       {"ok\xEF\xBF\xBD\xEF\xBF\xBD"},
       4,
       80,
       "UTF-8",
       ConsoleScreen::kDefaultRowLimit,
       true},
      {"the oldest rows go past the limit",
       {"1\r\n2\r\n3\r\n4"},
       {"2", "3", "4"},
       1,
       80,
       "UTF-8",
       3},
  };
  for (const auto& c : cases) {
    os::SetAnsiCharsetForTesting(c.charset);
    ConsoleScreen screen(c.columns, c.row_limit);
    for (const auto& piece : c.pieces) {
      screen.Feed(piece);
    }
    if (c.finish) {
      screen.Finish();
    }
    EXPECT_EQ(Rows(screen), c.rows) << c.what;
    // None of the sequences in the table moves the cursor up, so it has to end in the last row.
    EXPECT_EQ(screen.CursorRow(), screen.RowCount() - 1) << c.what;
    EXPECT_EQ(screen.CursorColumn(), c.cursor_column) << c.what;
  }
}

// The window redraws only what changed: the rows that went from the top, and every row from the
// first changed one.
TEST_F(ConsoleScreenTest, TellsWhichRowsChanged) {
  os::SetAnsiCharsetForTesting("UTF-8");
  ConsoleScreen screen(80, 3);
  using Changes = ConsoleScreen::Changes;
  // Each call uses up the report, because TakeChanges starts a new one. The checks below therefore
  // depend on their order, and each sees only what was fed since the call before it.
  auto taken = [&] {
    const Changes changes = screen.TakeChanges();
    return std::make_pair(changes.dropped, changes.first_changed);
  };
  const auto none = ConsoleScreen::kNone;
  EXPECT_EQ(taken(), std::make_pair(std::size_t{0}, none));
  screen.Feed("a");
  EXPECT_EQ(taken(), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(taken(), std::make_pair(std::size_t{0}, none)) << "taken once";
  // Row 0 keeps its text, so the report starts at the new row 1.
  screen.Feed("\r\nb");
  EXPECT_EQ(taken(), std::make_pair(std::size_t{0}, std::size_t{1}));
  screen.Feed("\r");
  EXPECT_EQ(taken(), std::make_pair(std::size_t{0}, none)) << "a move changes no text";
  // The index counts rows as they stand after the drop: a has gone, b is now row 0 and unchanged,
  // and c is row 1, the first new one.
  screen.Feed("\r\nc\r\nd");  // a goes
  EXPECT_EQ(taken(), std::make_pair(std::size_t{1}, std::size_t{1}));
  EXPECT_EQ(Rows(screen), (std::vector<std::string>{"b", "c", "d"}));
  // The rows b, c, d and 1 go, so the dropped count of 4 is larger than the limit of 3. It
  // includes row 1, which came and went between two reports.
  screen.Feed("\r\n1\r\n2\r\n3\r\n4");  // more rows than the limit: all are new
  EXPECT_EQ(taken(), std::make_pair(std::size_t{4}, std::size_t{0}));
  EXPECT_EQ(Rows(screen), (std::vector<std::string>{"2", "3", "4"}));
}

// Rows already written keep their length when the width changes; they are not wrapped again. Only
// later text uses the new width.
TEST_F(ConsoleScreenTest, ANewWidthCountsForWhatComesNext) {
  os::SetAnsiCharsetForTesting("UTF-8");
  ConsoleScreen screen(10);
  screen.Feed("0123456789");
  screen.SetColumns(4);
  EXPECT_EQ(screen.Columns(), 4);
  EXPECT_EQ(screen.CursorColumn(), 3) << "the cursor stays within the row";
  // The cursor reads 3, yet the a does not overwrite the cell there: the row was already full, so
  // the text goes on in the next row and wraps after four cells.
  screen.Feed("abcdef");
  EXPECT_EQ(Rows(screen), (std::vector<std::string>{"0123456789", "abcd", "ef"}));
  // A width of zero is raised to the minimum, so that a row can still take text.
  screen.SetColumns(0);
  EXPECT_EQ(screen.Columns(), ConsoleScreen::kMinimumColumns);
}

}  // namespace
