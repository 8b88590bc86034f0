/*
 * Parses the record file as it stands, and polls it that way until enough blocks are closed.
 */
#include "Records.h"

#include <chrono>
#include <thread>

#include "Files.h"

namespace testing_support {

std::vector<Record> ReadRecords(const std::filesystem::path& file) {
  return ParseRecords(ReadBytes(file));
}

std::vector<Record> AwaitRecords(const std::filesystem::path& file, std::size_t count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::vector<Record> records = ReadRecords(file);
    // The file is read before the clock is checked, so records already there return without a
    // sleep.
    if (records.size() >= count || std::chrono::steady_clock::now() > limit) {
      return records;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testing_support
