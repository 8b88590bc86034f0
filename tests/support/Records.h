// Reading what the recording child wrote to its record file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "RecordFormat.h"

namespace testing_support {

// The whole blocks in the file; none when it does not exist.
std::vector<Record> ReadRecords(const std::filesystem::path& file);

// Waits until the file holds count whole blocks, for a child that nobody waits for, and returns
// what it holds then; gives up after a minute (a hang), returning fewer.
std::vector<Record> AwaitRecords(const std::filesystem::path& file, std::size_t count);

}  // namespace testing_support
