// The owner of a UUCP lock file, as anyone who may write the lock folder can make it: whatever the
// bytes, the answer agrees with a plain reading of the two forms (a decimal number between blanks,
// or exactly the four bytes of an int) and never names 0, a negative number (a process group) or
// anything beyond an int. What this process writes reads back as its pid, in the ASCII form for
// every pid and in the binary form for every pid the kernel can hand out.
//
// Input: the content of the lock file. Its first four bytes (zeros where short) also give the pid
// for the round trips.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "platform/os/serial/portclaim_parse.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The forms as the lock convention describes them, read the plain way.
std::optional<pid_t> Reference(std::string_view content) {
  std::size_t first = 0;
  std::size_t last = content.size();
  while (first < last && Blank(content[first])) {
    ++first;
  }
  while (last > first && Blank(content[last - 1])) {
    --last;
  }
  bool digits = first < last;
  unsigned long long value = 0;
  for (std::size_t i = first; i < last && digits; ++i) {
    if (content[i] < '0' || content[i] > '9') {
      digits = false;
    } else if (value <= static_cast<unsigned long long>(INT_MAX)) {
      value = value * 10 + static_cast<unsigned long long>(content[i] - '0');
    }  // past INT_MAX it stays past it
  }
  long long pid = 0;
  if (digits) {
    pid = value > static_cast<unsigned long long>(INT_MAX) ? -1 : static_cast<long long>(value);
  } else if (content.size() == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, content.data(), sizeof binary);
    pid = binary;
  } else {
    return std::nullopt;
  }
  if (pid < 1 || pid > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = fuzzing::AsView(data, size);
  const std::optional<pid_t> owner = os::UucpLockOwner(content);
  Check(owner == Reference(content));
  Check(!owner || (*owner >= 1 && *owner <= INT_MAX));

  std::uint32_t seed = 0;
  std::memcpy(&seed, data, std::min(size, sizeof seed));
  const auto pid = static_cast<pid_t>(seed % static_cast<std::uint32_t>(INT_MAX) + 1);
  Check(os::UucpLockOwner(os::UucpLockContent(pid)) == pid);
  constexpr pid_t kPidLimit = 4194304;  // the kernel's largest pid_max
  const pid_t small = static_cast<pid_t>(seed % kPidLimit + 1);
  std::string binary(sizeof small, '\0');
  std::memcpy(binary.data(), &small, sizeof small);
  Check(os::UucpLockOwner(binary) == small);
  return 0;
}
