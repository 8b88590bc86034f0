/*
 * Checks an in-memory byte stream through its public calls. Writing, reading, seeking and copying
 * all move one position, while the size is a separate value that a write can raise and SetSize can
 * set directly. The results are compared as strings built from the stream's memory and size, so
 * the checks see every byte held, wherever the position stands.
 */
#include "platform/forms/runtime/memorystream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length comes from Size, so zero bytes inside the stream are compared too, and the position
// stays where it was.
std::string Contents(TMemoryStream& stream) {
  return std::string(static_cast<const char*>(stream.Memory()),
                     static_cast<std::size_t>(stream.Size()));
}

TEST(TMemoryStream, WritesGrowItAndReadsFollowThePosition) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Write("hello", 5), 5);
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(stream.Write(" world", 6), 6);
  EXPECT_EQ(Contents(stream), "hello world");
  stream.SetPosition(6);
  char buffer[16] = {};
  EXPECT_EQ(stream.Read(buffer, 16), 5);  // only what is left
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  EXPECT_EQ(stream.Read(buffer, 0), 0);
  EXPECT_EQ(stream.Write(buffer, -1), 0);
}

TEST(TMemoryStream, SizeKeepsTheBytesBelowItAndZeroesNewOnes) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);  // moved back to the new end
  EXPECT_EQ(Contents(stream), "abc");
  stream.SetSize(20000);  // across several blocks
  EXPECT_EQ(Contents(stream), std::string("abc") + std::string(19997, '\0'));
  stream.SetSize(-4);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(TMemoryStream, SeeksFromEachOriginAndWritesPastTheEnd) {
  TMemoryStream stream;
  stream.Write("0123456789", 10);
  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  EXPECT_EQ(stream.Seek(2, soCurrent), 9);
  EXPECT_EQ(stream.Seek(1, soBeginning), 1);
  EXPECT_EQ(stream.Seek(-2, soBeginning), -1);  // refused
  EXPECT_EQ(stream.Position(), 1);
  stream.SetPosition(12);
  // The write starts two bytes past the end at 10, so bytes 10 and 11 become zeroes and the size
  // becomes 13.
  stream.Write("x", 1);
  EXPECT_EQ(Contents(stream), std::string("0123456789\0\0x", 13));
}

TEST(TMemoryStream, ClearReleasesEverything) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(TMemoryStream, CopyFromTakesACountOrTheWholeSource) {
  TMemoryStream source;
  source.Write("abcdef", 6);
  source.SetPosition(2);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(&source, 3), 3);
  EXPECT_EQ(Contents(target), "cde");
  // The copy before left the source at 5, so only the f is left of the five bytes asked for.
  EXPECT_EQ(target.CopyFrom(&source, 5), 1);  // the source ends first
  EXPECT_EQ(Contents(target), "cdef");
  source.SetPosition(4);
  // A count of 0 overrides the position set above: six bytes arrive, not the two from 4 on.
  EXPECT_EQ(target.CopyFrom(&source, 0), 6);  // the whole source, from its first byte
  EXPECT_EQ(Contents(target), "cdefabcdef");
}

TEST(TMemoryStream, CopiesLargerThanOneBlockArriveWhole) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, so the comparison tests
    // the content and not just the length.
    bytes[i] = static_cast<char>(i * 7);
  }
  TMemoryStream source;
  source.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(&source, 0), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(Contents(target), bytes);
}

}  // namespace
