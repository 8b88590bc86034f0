// Port names and the count of the machine's serial devices.
//  - ParseComName agrees with a plain reference ("COM" in any ASCII case, then a decimal number
//    from 1 to 2147483647 without a leading zero, compared as a digit string so that nothing can
//    wrap); ParseComDevicePath takes exactly the names behind the prefix \\.\ and nothing
//    without it; a number written out as COMn (either case) parses back to itself.
//  - OrderSerialDevices agrees with a reference that picks the ports (a node, a name ending in 1
//    to 9 digits; ttyUSB and ttyACM always, any other family only with hardware, a driver and a
//    UART that was found) and ranks them: ttyUSB, ttyACM, ttyS, the rest; by family name, then by
//    number. Entries that rank alike (ttyS1 and ttyS01) may come in either order among
//    themselves.
//
// Input: pieces separated by 0x01. The first is the name, units as in FuzzInput.h. Each further
// piece is one tty entry: its first byte holds the flags (bit 0 node present, bit 1 hardware,
// bit 2 a driver bound, bits 3-4 the UART type: none, 0, 4, 32; the rest free, so that a letter
// can say it: "A" a node alone, "G" with hardware and a driver, "W" with a UART found as well,
// "O" with none found), the rest is its name.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/os/serial/comname.h"

namespace {

// ---- Names -----------------------------------------------------------------------------------

std::optional<unsigned> ReferenceName(std::u16string_view name) {
  if (name.size() < 4) {
    return std::nullopt;
  }
  static constexpr char16_t kLower[] = u"com";
  static constexpr char16_t kUpper[] = u"COM";
  for (std::size_t i = 0; i < 3; ++i) {
    if (name[i] != kLower[i] && name[i] != kUpper[i]) {
      return std::nullopt;
    }
  }
  const std::u16string_view digits = name.substr(3);
  if (digits.find_first_not_of(u"0123456789") != std::u16string_view::npos ||
      digits.front() == u'0') {
    return std::nullopt;
  }
  if (digits.size() > 10 || (digits.size() == 10 && digits > u"2147483647")) {
    return std::nullopt;
  }
  unsigned number = 0;
  for (const char16_t c : digits) {
    number = number * 10 + (c - u'0');
  }
  return number;
}

void CheckName(std::u16string_view name) {
  const std::optional<unsigned> number = os::ParseComName(name);
  if (number != ReferenceName(name)) {
    std::abort();
  }
  if (os::ParseComDevicePath(u"\\\\.\\" + std::u16string(name)) != number) {
    std::abort();
  }
  // Only what begins with the prefix is a device path.
  if (!name.starts_with(u"\\\\.\\") && os::ParseComDevicePath(name).has_value()) {
    std::abort();
  }
  if (name.starts_with(u"\\\\.\\") &&
      os::ParseComDevicePath(name) != ReferenceName(name.substr(4))) {
    std::abort();
  }
}

void CheckNumber(unsigned number) {
  const std::string digits = std::to_string(number);
  for (const char* prefix : {"COM", "com"}) {
    const std::string name = prefix + digits;
    if (os::ParseComName(std::u16string(name.begin(), name.end())) != number) {
      std::abort();
    }
  }
}

// ---- The count -------------------------------------------------------------------------------

struct Ranked {
  int rank;
  std::string family;
  std::string number;  // the digits without leading zeros
  std::string path;
};

bool Before(const Ranked& a, const Ranked& b) {
  if (a.rank != b.rank) {
    return a.rank < b.rank;
  }
  if (a.family != b.family) {
    return a.family < b.family;
  }
  if (a.number.size() != b.number.size()) {
    return a.number.size() < b.number.size();
  }
  return a.number < b.number;
}

bool Alike(const Ranked& a, const Ranked& b) {
  return !Before(a, b) && !Before(b, a);
}

std::vector<Ranked> ReferenceOrder(const std::vector<os::TtyEntry>& entries) {
  std::vector<Ranked> ports;
  for (const os::TtyEntry& entry : entries) {
    const std::size_t family_end = entry.name.find_last_not_of("0123456789") + 1;
    const std::size_t digits = entry.name.size() - family_end;
    if (!entry.node_present || digits == 0 || digits > 9) {
      continue;
    }
    Ranked port;
    port.family = entry.name.substr(0, family_end);
    const std::size_t significant = entry.name.find_first_not_of('0', family_end);
    port.number = significant == std::string::npos ? "" : entry.name.substr(significant);
    port.path = entry.device_path;
    if (port.family == "ttyUSB") {
      port.rank = 0;
    } else if (port.family == "ttyACM") {
      port.rank = 1;
    } else if (entry.has_device && !entry.driver.empty() && entry.uart_type.value_or(-1) != 0) {
      port.rank = port.family == "ttyS" ? 2 : 3;
    } else {
      continue;
    }
    ports.push_back(std::move(port));
  }
  std::stable_sort(ports.begin(), ports.end(), Before);
  return ports;
}

void CheckOrder(const std::vector<os::TtyEntry>& entries) {
  const std::vector<Ranked> expected = ReferenceOrder(entries);
  for (const auto& order : {entries, std::vector<os::TtyEntry>(entries.rbegin(), entries.rend())}) {
    std::vector<std::string> got = os::OrderSerialDevices(order);
    if (got.size() != expected.size()) {
      std::abort();
    }
    // Run by run of entries that rank alike: the same paths, in any order.
    for (std::size_t begin = 0; begin < expected.size();) {
      std::size_t end = begin + 1;
      while (end < expected.size() && Alike(expected[begin], expected[end])) {
        ++end;
      }
      std::vector<std::string> want;
      for (std::size_t i = begin; i < end; ++i) {
        want.push_back(expected[i].path);
      }
      std::sort(want.begin(), want.end());
      std::sort(got.begin() + static_cast<std::ptrdiff_t>(begin),
                got.begin() + static_cast<std::ptrdiff_t>(end));
      if (!std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(begin))) {
        std::abort();
      }
      begin = end;
    }
  }
}

os::TtyEntry EntryFrom(std::string_view piece) {
  os::TtyEntry entry;
  const auto flags = piece.empty() ? 0u : static_cast<unsigned char>(piece[0]);
  entry.name = std::string(piece.empty() ? piece : piece.substr(1));
  entry.device_path = "/dev/" + entry.name;
  entry.node_present = (flags & 1) != 0;
  entry.has_device = (flags & 2) != 0;
  entry.driver = (flags & 4) != 0 ? "serial8250" : "";
  static constexpr long kTypes[] = {-1, 0, 4, 32};
  if (const long type = kTypes[(flags >> 3) & 3]; type >= 0) {
    entry.uart_type = type;
  }
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = fuzzing::Pieces(fuzzing::AsView(data, size), '\x01');
  CheckName(fuzzing::Units(pieces[0]));
  if (size >= 4) {
    const unsigned number =
        (static_cast<unsigned>(data[0]) | static_cast<unsigned>(data[1]) << 8 |
         static_cast<unsigned>(data[2]) << 16 | static_cast<unsigned>(data[3]) << 24) %
            0x7FFFFFFFu +
        1;
    CheckNumber(number);
  }
  std::vector<os::TtyEntry> entries;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    entries.push_back(EntryFrom(pieces[i]));
  }
  CheckOrder(entries);
  return 0;
}
