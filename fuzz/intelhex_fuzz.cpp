// Intel HEX files: the stand-in programmer reads a file line by line as a stream gives the lines
// (std::getline); the whole-file reader splits the text itself. Both must come to the same image
// or the same fault, and a good image must be consistent: ranges ascending, apart, and their sizes
// adding up to the data bytes.
#include <cstdlib>
#include <sstream>

#include "FuzzInput.h"
#include "lpcsp/intelhex.h"

namespace {

bool SameImage(const lpcsp::HexImage& a, const lpcsp::HexImage& b) {
  return a.ranges == b.ranges && a.data_bytes == b.data_bytes && a.records == b.records &&
         a.start_linear == b.start_linear && a.start_segment == b.start_segment;
}

bool SameFault(const std::optional<lpcsp::HexFault>& a, const std::optional<lpcsp::HexFault>& b) {
  return a.has_value() == b.has_value() && (!a || (a->line == b->line && a->message == b->message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::AsView(data, size));
  const lpcsp::HexResult whole = lpcsp::ParseIntelHex(text);
  if (whole.image.has_value() == whole.fault.has_value()) {
    std::abort();  // exactly one of the two
  }

  lpcsp::IntelHexReader reader;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && reader.AddLine(line)) {
  }
  const bool good = reader.Finish();
  if (good != whole.image.has_value() || good == reader.Fault().has_value()) {
    std::abort();
  }
  if (!good) {
    if (!SameFault(reader.Fault(), whole.fault) || reader.Fault()->line == 0) {
      std::abort();
    }
    return 0;
  }
  const lpcsp::HexImage image = reader.Image();
  if (!SameImage(image, *whole.image)) {
    std::abort();
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < image.ranges.size(); ++i) {
    const auto& range = image.ranges[i];
    if (range.last < range.first ||
        (i > 0 && std::uint64_t{image.ranges[i - 1].last} + 1 >= range.first)) {
      std::abort();
    }
    total += range.Size();
  }
  if (total != image.data_bytes) {
    std::abort();
  }
  return 0;
}
