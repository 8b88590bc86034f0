/*
 * Turns a program's output bytes into rows of cells. Feed and Finish pass bytes through the
 * decoder, then the control filter, and give each remaining character to Act, which moves the
 * cursor or calls Print. Print picks the cell and Place writes it; a zero-width character goes to
 * AddMark instead. These steps share column_ and wrap_pending_, which together say where the next
 * character lands. Changed and LineFeed record what a reader must redraw, and TakeChanges hands
 * that over.
 */
#include "console_screen.h"

#include <algorithm>
#include <array>

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Marks that join the character before them, and the characters of no width.
constexpr std::array<Range, 30> kZeroWidth{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},   {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1D167, 0x1D169}, {0xE0100, 0xE01EF},
}};

// The East Asian wide and full-width characters (the main blocks), which take two cells.
constexpr std::array<Range, 24> kWide{{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
}};

template <std::size_t N>
bool InRanges(const std::array<Range, N>& ranges, char32_t c) {
  // Both ends of a range count. The scan is linear, so the order of the table entries does not
  // matter.
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& range) { return c >= range.first && c <= range.last; });
}

int CellWidth(char32_t c) {
  // The zero-width table has to be asked first because the two overlap: U+3099 lies in
  // 0x3099-0x309A and also in the wide block 0x3041-0x33FF, and must give 0.
  if (InRanges(kZeroWidth, c)) {
    return 0;
  }
  return InRanges(kWide, c) ? 2 : 1;
}

// UTF-16 to code points. The decoder hands over whole characters, so a pair is never split; a
// lone surrogate (none comes from the decoder) would show as U+FFFD.
std::u32string CodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += U'\uFFFD';
    } else {
      out += unit;
    }
  }
  return out;
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    *out += static_cast<char16_t>(c);
  } else {
    // The reverse of CodePoints: 0x1F600 becomes 0xF600, whose upper bits 0x3D give D83D and whose
    // lower ten bits 0x200 give DE00.
    c -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (c >> 10));
    *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

ConsoleScreen::ConsoleScreen(int columns, std::size_t row_limit)
    : columns_(std::max(columns, kMinimumColumns)),
      row_limit_(std::max<std::size_t>(row_limit, 1)) {
  // There is at least one row from here on; CursorRow and CursorRowCells rely on it.
  rows_.emplace_back();
}

void ConsoleScreen::Feed(std::string_view bytes) {
  std::u32string shown;
  filter_.Filter(CodePoints(decoder_.Decode(bytes)), &shown);
  for (const char32_t c : shown) {
    Act(c);
  }
}

void ConsoleScreen::Finish() {
  std::u32string shown;
  filter_.Filter(CodePoints(decoder_.Finish()), &shown);
  for (const char32_t c : shown) {
    Act(c);
  }
}

void ConsoleScreen::SetColumns(int columns) {
  columns_ = std::max(columns, kMinimumColumns);
  // Keeps column_ below columns_. Going from 80 to 40 columns with the cursor at 60 leaves it at
  // 39 with the wrap pending.
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    wrap_pending_ = true;
  }
}

std::u16string ConsoleScreen::RowText(std::size_t row) const {
  std::u16string text;
  for (const Cell& cell : rows_.at(row)) {
    // The cell to the left already gave the whole character, so a wide one adds its text once
    // although it takes two cells.
    if (cell.character == kWideRightHalf) {
      continue;
    }
    AppendUtf16(cell.character == 0 ? U' ' : cell.character, &text);
    for (const char32_t mark : cell.marks) {
      AppendUtf16(mark, &text);
    }
  }
  return text;
}

ConsoleScreen::Changes ConsoleScreen::TakeChanges() {
  const Changes taken = changes_;
  changes_ = Changes{};
  return taken;
}

void ConsoleScreen::Act(char32_t c) {
  switch (c) {
    case U'\r':
      column_ = 0;
      wrap_pending_ = false;
      return;
    case U'\n':
    case U'\v':
    case U'\f':
      LineFeed();
      return;
    case U'\b':
      // With the last cell written the cursor stands after it: back is onto that cell.
      if (wrap_pending_) {
        wrap_pending_ = false;
      } else if (column_ > 0) {
        --column_;
      }
      return;
    case U'\t':
      if (!wrap_pending_) {
        // In 80 columns, 3 goes to 8, 8 to 16, and 78 to 79 instead of 80. No wrap becomes
        // pending, so the next narrow character is written in that last cell.
        column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
      }
      return;
    default:
      Print(c);
      return;
  }
}

void ConsoleScreen::Print(char32_t c) {
  const int width = CellWidth(c);
  if (width == 0) {
    AddMark(c);
    return;
  }
  if (wrap_pending_ || (width == 2 && column_ == columns_ - 1)) {
    // LineFeed keeps the column, so it is set to 0 separately.
    LineFeed();
    column_ = 0;
  }
  wrap_pending_ = false;
  Place(c, width);
  // In 80 columns, a wide character at 78 fills 78 and 79. The cursor then rests on 79, its right
  // half, with the wrap pending.
  if (column_ + width >= columns_) {
    column_ = columns_ - 1;
    wrap_pending_ = true;
  } else {
    column_ += width;
  }
}

void ConsoleScreen::AddMark(char32_t mark) {
  Row& row = CursorRowCells();
  // The character before the cursor: on the cursor's cell when the row is full.
  int at = wrap_pending_ ? column_ : column_ - 1;
  // Marks are kept on the left half, since RowText skips the right one.
  if (at >= 0 && static_cast<std::size_t>(at) < row.size() &&
      row[static_cast<std::size_t>(at)].character == kWideRightHalf) {
    --at;
  }
  // The row can be shorter than the cursor column, as after a tab or a line feed, because cells
  // are only added when something is written.
  if (at < 0 || static_cast<std::size_t>(at) >= row.size() ||
      row[static_cast<std::size_t>(at)].character == 0) {
    return;  // nothing to join
  }
  row[static_cast<std::size_t>(at)].marks += mark;
  Changed(CursorRow());
}

void ConsoleScreen::Place(char32_t c, int width) {
  Row& row = CursorRowCells();
  const auto first = static_cast<std::size_t>(column_);
  const std::size_t end = first + static_cast<std::size_t>(width);
  // Cells skipped on the way here are created with character 0, which RowText shows as spaces.
  if (row.size() < end) {
    row.resize(end);
  }
  // Half a wide character left over on either side is blanked.
  if (row[first].character == kWideRightHalf && first > 0) {
    row[first - 1] = Cell{U' ', {}};
  }
  // A right half just past the new text has lost its left half. Left as it is, RowText would skip
  // it and the rest of the row would move one cell to the left.
  if (end < row.size() && row[end].character == kWideRightHalf) {
    row[end] = Cell{U' ', {}};
  }
  row[first] = Cell{c, {}};
  if (width == 2) {
    row[first + 1] = Cell{kWideRightHalf, {}};
  }
  Changed(CursorRow());
}

// The new row is added before old ones are dropped, so even with a limit of 1 a cursor row
// remains.
void ConsoleScreen::LineFeed() {
  wrap_pending_ = false;
  rows_.emplace_back();
  Changed(CursorRow());
  while (rows_.size() > row_limit_) {
    rows_.pop_front();
    ++changes_.dropped;
    // Indexes shift down with each dropped row. With a limit of 3 and row 2 changed, a line feed
    // adds row 3 and drops row 0, so first_changed becomes 1. kNone must stay as it is, and 0
    // cannot go lower.
    if (changes_.first_changed != kNone && changes_.first_changed > 0) {
      --changes_.first_changed;
    }
  }
}

void ConsoleScreen::Changed(std::size_t row) {
  // kNone is the largest size_t, so the first change after TakeChanges replaces it.
  changes_.first_changed = std::min(changes_.first_changed, row);
}
