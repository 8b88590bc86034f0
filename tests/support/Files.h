// Reading and writing whole files in tests, and the bytes of the UTF-16 text files (settings and
// language files) that the tool reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// Everything in the file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// Replaces the file with bytes, making its folders first; fails the test when it cannot.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// Text as UTF-16 LE bytes, low byte first, behind the FF FE mark unless mark is false. Line ends
// stay as written.
std::string Utf16Bytes(std::u16string_view text, bool mark = true);

// Text as the tool writes its UTF-16 files: the FF FE mark, then UTF-16 LE with every "\n" of
// text written as CR LF.
std::string Utf16File(std::u16string_view text);

}  // namespace testing_support
