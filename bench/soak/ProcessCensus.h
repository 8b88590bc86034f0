// What the process holds at one moment: threads, open descriptors, children (running or not yet
// reaped), the bytes its heap has handed out and not taken back, and its resident memory. The
// soak compares one census after a round with the one before it.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct ProcessCensus {
  int threads = 0;
  int descriptors = 0;
  int children = 0;
  std::uint64_t heap_in_use = 0;  // malloc's bytes in use, every arena
  std::uint64_t resident = 0;     // resident set, after free heap pages went back to the system

  // Counts now. Reads /proc; the census's own descriptor is not counted.
  static ProcessCensus Take();
  std::string Describe() const;
};

}  // namespace soak
