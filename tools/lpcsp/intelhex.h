// Reading and checking an Intel HEX file: record syntax, byte counts, checksums, the six record
// types with their lengths, extended segment (02) and linear (04) addresses, start addresses
// (03, 05) and exactly one end-of-file record (01), last. The result is the set of address ranges
// the data covers; no data byte may be given twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lpcsp {

// Addresses first..last, both included.
struct AddressRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint64_t Size() const { return std::uint64_t{last} - first + 1; }
  bool operator==(const AddressRange&) const = default;
};

struct HexImage {
  std::vector<AddressRange> ranges;  // ascending, adjacent ones merged
  std::uint64_t data_bytes = 0;
  std::size_t records = 0;
  std::optional<std::uint32_t> start_linear;   // from a 05 record
  std::optional<std::uint32_t> start_segment;  // CS:IP of a 03 record, CS in the high half
};

// A fault, with the line it was found on (1-based).
struct HexFault {
  std::size_t line = 0;
  std::string message;
};

// Line-by-line reader; once a fault is found, later lines are ignored.
class IntelHexReader {
 public:
  // One line of the file without its line end (a CR before the LF is allowed and dropped).
  // False once the file is faulty.
  bool AddLine(std::string_view line);
  // After the last line: checks that the file ended properly.
  bool Finish();

  const std::optional<HexFault>& Fault() const { return fault_; }
  // The image; complete after a successful Finish.
  HexImage Image() const;

 private:
  bool Failed(std::string message, std::optional<std::size_t> column = std::nullopt);
  bool AddData(std::uint16_t offset, std::size_t count);
  bool AddSpan(std::uint64_t first, std::uint64_t end);

  std::size_t line_ = 0;
  std::size_t records_ = 0;
  std::optional<std::size_t> eof_line_;
  std::optional<HexFault> fault_;
  bool segment_mode_ = false;                     // the base came from a 02 record
  std::uint32_t base_ = 0;                        // segment * 16, or upper linear address << 16
  std::map<std::uint64_t, std::uint64_t> spans_;  // first -> end (exclusive)
  std::uint64_t data_bytes_ = 0;
  std::optional<std::uint32_t> start_linear_;
  std::optional<std::uint32_t> start_segment_;
};

// The whole text at once, lines split at LF.
struct HexResult {
  std::optional<HexImage> image;
  std::optional<HexFault> fault;
};
HexResult ParseIntelHex(std::string_view text);

}  // namespace lpcsp
