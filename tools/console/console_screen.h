// The text of the console window: what the program wrote to its terminal, laid out in rows of a
// fixed number of cells as a console lays it out. Pure: bytes go in, rows of text come out.
//
//  - The bytes are decoded in the locale's charset (os::AnsiStreamDecoder); a character split
//    between two pieces comes out whole.
//  - Control sequences are dropped whole (ControlFilter).
//  - Carriage return goes to the start of the row; line feed (and VT, FF) goes one row down in the
//    same column (the terminal's ONLCR adds the carriage return that a program's "\n" means);
//    backspace goes one cell back, never past the start of the row, and erases nothing; tab goes
//    to the next multiple of eight, never past the last cell.
//  - A character takes one cell, an East Asian wide one two, a combining mark none (it joins the
//    character before it). A row that is full continues on the next row when the next character
//    comes (so a row of exactly the width followed by CR LF makes no empty row); a wide character
//    that does not fit in the last cell goes to the next row whole. A character written over one
//    half of a wide one blanks the other half.
//  - The cursor is always on the last row (nothing here moves it up), and rows above it are kept
//    up to a limit; the oldest go first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "control_filter.h"
#include "platform/os/text/streamdecoder.h"

class ConsoleScreen {
 public:
  static constexpr int kMinimumColumns = 2;
  static constexpr std::size_t kDefaultRowLimit = 5000;

  // columns below kMinimumColumns count as kMinimumColumns; row_limit at least 1.
  explicit ConsoleScreen(int columns = 80, std::size_t row_limit = kDefaultRowLimit);

  // The next piece of what the program wrote.
  void Feed(std::string_view bytes);
  // The end of the output: a character left unfinished shows as U+FFFD.
  void Finish();

  // A new width, for what is written from now on; rows already there keep their cells. A cursor
  // past the new last cell stays on that cell, and the next character starts a new row.
  void SetColumns(int columns);
  int Columns() const { return columns_; }

  std::size_t RowCount() const { return rows_.size(); }
  // The row's text: cells not written show as spaces, and the row ends with its last written
  // cell.
  std::u16string RowText(std::size_t row) const;
  std::size_t CursorRow() const { return rows_.size() - 1; }
  int CursorColumn() const { return column_; }

  // What changed since the last call: `dropped` rows went from the top; every row from
  // `first_changed` (counted after the drop) to the end is new or changed. kNone: none is.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Changes {
    std::size_t dropped = 0;
    std::size_t first_changed = kNone;
  };
  Changes TakeChanges();

 private:
  static constexpr char32_t kWideRightHalf = 0xFFFFFFFF;  // the second cell of a wide character

  struct Cell {
    char32_t character = 0;  // 0: not written; kWideRightHalf: taken by the cell before
    std::u32string marks;    // combining marks on the character
  };
  using Row = std::vector<Cell>;

  void Act(char32_t c);
  void Print(char32_t c);
  void AddMark(char32_t mark);
  void Place(char32_t c, int width);
  void LineFeed();
  void Changed(std::size_t row);
  Row& CursorRowCells() { return rows_.back(); }

  os::AnsiStreamDecoder decoder_;
  ControlFilter filter_;
  int columns_;
  std::size_t row_limit_;
  std::deque<Row> rows_;
  int column_ = 0;
  bool wrap_pending_ = false;  // the last cell was written: the next character starts a new row
  Changes changes_;
};
