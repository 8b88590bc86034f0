/*
 * Moves whole files in and out of strings in binary mode, and builds the UTF-16 bytes to compare
 * them with.
 */
#include "Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace testing_support {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  // A folder error is not reported here; the open below then fails and the final check catches it.
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure at that point still reaches the check.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string Utf16Bytes(std::u16string_view text, bool mark) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::string Utf16File(std::u16string_view text) {
  std::u16string crlf;
  for (const char16_t c : text) {
    // "a\n" ends up as FF FE 61 00 0D 00 0A 00.
    if (c == u'\n') {
      crlf += u'\r';
    }
    crlf += c;
  }
  return Utf16Bytes(crlf);
}

}  // namespace testing_support
