/*
 * Turns short texts into typed values; the functions share no state and may be called in any order
 * and from any thread. ParseDecimal is the strict number reader beneath both UucpLockOwner and
 * FdinfoTtyIndex, so blanks, signs and overflow are treated alike in both. Bad input yields an
 * empty optional or false rather than an exception.
 */
#include "platform/os/serial/portclaim_parse.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

namespace os {

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool ListSeparator(char c) {
  return Blank(c) || c == '\v' || c == '\f';
}

}  // namespace

std::optional<long> ParseDecimal(std::string_view text) {
  while (!text.empty() && Blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && Blank(text.back())) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;  // from_chars would take a sign
  }
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses a number with a tail: "12ab" stops at 'a'. Overflow shows in ec.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<pid_t> UucpLockOwner(std::string_view content) {
  long pid = 0;
  if (const std::optional<long> number = ParseDecimal(content)) {
    // Text is tried before the binary form, since both can be four bytes long: "123\n" is pid 123,
    // not an int.
    pid = *number;
  } else if (content.size() == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, content.data(), sizeof binary);
    pid = binary;
  } else {
    return std::nullopt;
  }
  // Checked while still a long: where long has 64 bits, 4294967297 would narrow to pid 1.
  if (pid < 1 || pid > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

std::string UucpLockContent(pid_t pid) {
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
  return std::string(content, static_cast<std::size_t>(length));
}

std::optional<long> FdinfoTtyIndex(std::string_view fdinfo) {
  constexpr std::string_view kKey = "tty-index:";
  while (!fdinfo.empty()) {
    const std::size_t end = fdinfo.find('\n');
    const std::string_view line = fdinfo.substr(0, end);
    if (line.starts_with(kKey)) {
      return ParseDecimal(line.substr(kKey.size()));
    }
    if (end == std::string_view::npos) {
      break;
    }
    fdinfo.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool ConsoleListNames(std::string_view list, std::string_view device_name) {
  while (!list.empty()) {
    std::size_t end = 0;
    while (end < list.size() && !ListSeparator(list[end])) {
      ++end;
    }
    if (end != 0 && list.substr(0, end) == device_name) {
      return true;
    }
    // Drops the word and one separator; at a separator end is 0, so runs of blanks shrink one by
    // one.
    list.remove_prefix(end == list.size() ? end : end + 1);
  }
  return false;
}

}  // namespace os
