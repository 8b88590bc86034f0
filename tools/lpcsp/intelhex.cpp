/*
 * Turns Intel HEX text into a sorted map of covered address spans, stopping at the first fault.
 * AddLine puts a record through syntax, length and checksum checks before it may change the base
 * or the spans. Address records set the base that later data records add their offset to, so lines
 * must arrive in file order. Data passes through AddData, which resolves addresses, to AddSpan,
 * which refuses overlaps and joins neighbours. Finish must follow the last line, since only it
 * notices that the end-of-file record is absent.
 */
#include "intelhex.h"

#include <cstdio>
#include <iterator>

namespace lpcsp {

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof(text), "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

struct RecordType {
  const char* name;
  std::size_t length;  // required data bytes; SIZE_MAX: any
};

constexpr std::size_t kAnyLength = static_cast<std::size_t>(-1);
constexpr RecordType kTypes[] = {
    {"data", kAnyLength},
    {"end-of-file", 0},
    {"extended segment address", 2},
    {"start segment address", 4},
    {"extended linear address", 2},
    {"start linear address", 4},
};

}  // namespace

// Stores the fault under the current line number and returns false, so that a check can return
// this call directly.
bool IntelHexReader::Failed(std::string message, std::optional<std::size_t> column) {
  if (column) {
    message = "column " + std::to_string(*column) + ": " + message;
  }
  fault_ = HexFault{line_, std::move(message)};
  return false;
}

bool IntelHexReader::AddLine(std::string_view text) {
  if (fault_) {
    return false;
  }
  // Counted before blank lines are skipped, so that fault messages match the line numbers of the
  // file.
  ++line_;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return true;
  }
  if (text.front() != ':') {
    return Failed("a record must begin with ':'", 1);
  }
  if (eof_line_) {
    return Failed("a record follows the end-of-file record of line " + std::to_string(*eof_line_));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  // Index 0 is the colon, so odd positions hold a byte's high digit and even ones its low digit:
  // ":1A" stores 0x10, then completes it to 0x1A.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int value = HexValue(text[i]);
    if (value < 0) {
      return Failed(std::string("'") + text[i] + "' is not a hexadecimal digit", i + 1);
    }
    if (i % 2 == 1) {
      bytes.push_back(static_cast<std::uint8_t>(value << 4));
    } else {
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | value);
    }
  }
  if ((text.size() - 1) % 2 != 0) {
    return Failed("odd number of hexadecimal digits; a record is made of whole bytes");
  }
  // Byte count, two address bytes, type and checksum make five. With fewer, the subtraction of 5
  // below would wrap around.
  if (bytes.size() < 5) {
    return Failed("record too short: it needs a byte count, an address, a type and a checksum");
  }
  const std::size_t count = bytes[0];
  if (bytes.size() - 5 != count) {
    return Failed("the byte count says " + std::to_string(count) +
                  " data bytes, the record holds " + std::to_string(bytes.size() - 5));
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    sum += bytes[i];
  }
  // The checksum is the two's complement of the sum's low byte: for :00000001FF the sum is 1,
  // which gives 0xFF. The outer mask turns 0x100 into 0 when that low byte is 0.
  const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
  if (bytes.back() != expected) {
    return Failed("checksum " + Hex(bytes.back(), 2) + " is wrong; the bytes call for " +
                  Hex(expected, 2));
  }
  const std::uint8_t type = bytes[3];
  if (type >= std::size(kTypes)) {
    return Failed("unknown record type " + Hex(type, 2) + "; the types are 00 to 05");
  }
  if (kTypes[type].length != kAnyLength && count != kTypes[type].length) {
    return Failed("a record of type " + Hex(type, 2) + " (" + kTypes[type].name + ") holds " +
                  std::to_string(kTypes[type].length) + " data bytes, this one holds " +
                  std::to_string(count));
  }
  ++records_;
  // Reads a big-endian 16-bit value from the data, which starts at bytes[4]. The length check
  // above ensures that both bytes exist.
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>((bytes[4 + at] << 8) | bytes[5 + at]);
  };
  switch (type) {
    case 0:
      return AddData(static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]), count);
    case 1:
      eof_line_ = line_;
      return true;
    case 2:
      segment_mode_ = true;
      base_ = word(0) << 4;
      return true;
    case 3:
      start_segment_ = (word(0) << 16) | word(2);
      return true;
    case 4:
      // Leaving segment mode also ends the offset wrap at 64 KiB. An upper half of 0x0800 gives
      // the base 0x08000000.
      segment_mode_ = false;
      base_ = word(0) << 16;
      return true;
    default:
      start_linear_ = (word(0) << 16) | word(2);
      return true;
  }
}

// In segment mode with base 0x10000, offset 0xFFF8 and count 16, head is 8: the spans become
// 0x1FFF8 to 0x20000 and 0x10000 to 0x10008, ends exclusive.
bool IntelHexReader::AddData(std::uint16_t offset, std::size_t count) {
  if (count == 0) {
    return true;
  }
  const std::uint64_t first = std::uint64_t{base_} + offset;
  if (segment_mode_) {
    // Within a segment the offset wraps at 64 KiB: the tail lands at the segment's start.
    const std::size_t head = std::min<std::size_t>(count, 0x10000 - offset);
    if (!AddSpan(first, first + head) || (head < count && !AddSpan(base_, base_ + count - head))) {
      return false;
    }
  } else {
    if (first + count > kAddressSpace) {
      return Failed("the data runs past the end of the 4 GiB address space");
    }
    if (!AddSpan(first, first + count)) {
      return false;
    }
  }
  data_bytes_ += count;
  return true;
}

// Stored spans never overlap, so only the neighbours on either side of first can clash. Both are
// checked before the map is changed.
bool IntelHexReader::AddSpan(std::uint64_t first, std::uint64_t end) {
  auto next = spans_.upper_bound(first);
  if (next != spans_.begin()) {
    auto before = std::prev(next);
    if (before->second > first) {
      return Failed("the data at " + Hex(first, 8) + " was given before");
    }
  }
  if (next != spans_.end() && next->first < end) {
    return Failed("the data at " + Hex(next->first, 8) + " was given before");
  }
  std::uint64_t merged_first = first;
  std::uint64_t merged_end = end;
  // Joins spans that touch: with 0x00 to 0x10 stored, adding 0x10 to 0x20 leaves one span, 0x00 to
  // 0x20. Erasing the earlier map entry keeps next valid.
  if (next != spans_.begin()) {
    auto before = std::prev(next);
    if (before->second == first) {
      merged_first = before->first;
      spans_.erase(before);
    }
  }
  if (next != spans_.end() && next->first == end) {
    merged_end = next->second;
    spans_.erase(next);
  }
  spans_[merged_first] = merged_end;
  return true;
}

bool IntelHexReader::Finish() {
  if (fault_) {
    return false;
  }
  if (records_ == 0) {
    // A file without a single line still needs a 1-based line number for its fault.
    line_ = line_ == 0 ? 1 : line_;
    return Failed("the file holds no records");
  }
  if (!eof_line_) {
    return Failed("the file ends without an end-of-file record (:00000001FF)");
  }
  return true;
}

HexImage IntelHexReader::Image() const {
  HexImage image;
  for (const auto& [first, end] : spans_) {
    // The exclusive end may be 2^32, which 32 bits cannot hold; the inclusive last address,
    // 0xFFFFFFFF, fits.
    image.ranges.push_back(
        AddressRange{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - 1)});
  }
  image.data_bytes = data_bytes_;
  image.records = records_;
  image.start_linear = start_linear_;
  image.start_segment = start_segment_;
  return image;
}

HexResult ParseIntelHex(std::string_view text) {
  IntelHexReader reader;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (!reader.AddLine(text.substr(start, stop - start))) {
      break;
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
    if (start == text.size()) {
      break;  // the line end of the last line starts no further line
    }
  }
  HexResult result;
  // When Finish fails it has stored a fault, so the result carries either an image or a fault,
  // never both.
  if (!reader.Fault() && reader.Finish()) {
    result.image = reader.Image();
  } else {
    result.fault = reader.Fault();
  }
  return result;
}

}  // namespace lpcsp
