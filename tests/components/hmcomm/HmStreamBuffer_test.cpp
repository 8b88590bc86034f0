/*
 * Checks a byte queue by what its callers can observe: the bytes handed back, the unread count,
 * the offset where unread bytes start (Head) and the size of the storage beneath. Tests fill it
 * with a known pattern and compare what comes out with the matching part, so order and content are
 * checked along with growth and packing. Storage doubles from a floor of 1024 bytes and returns to
 * it after Clear, SaveToStream or a read that asks for more than is held. One buffer is also
 * shared by two threads under its own Acquire and Release.
 */
#include "components/hmcomm/HmStreamBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace HmComm {
namespace {

// Since 13 is odd, the 256 bytes of a block all differ, and i >> 8 shifts each following block by
// one: with seed 0, byte 0 is 0 and byte 256 is 1. A block dropped or swapped with its neighbour
// therefore shows in a comparison.
std::string Pattern(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i + seed) * 13 + (i >> 8));
  }
  return bytes;
}

std::int32_t Put(THmStreamBuffer& buffer, const std::string& bytes) {
  return buffer.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Trims the string to what Read returned, so asking for too much yields just the held bytes. The
// count must not be negative, because it sizes the string first.
std::string Take(THmStreamBuffer& buffer, std::int32_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  bytes.resize(static_cast<std::size_t>(buffer.Read(bytes.data(), count)));
  return bytes;
}

TEST(THmStreamBuffer, StartsEmptyWithTheFloorOfStorage) {
  THmStreamBuffer buffer;
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetStream()->Size(), 1024);
  EXPECT_EQ(buffer.Head(), 0);
}

TEST(THmStreamBuffer, GrowsByDoublingAndPacksAfterARead) {
  THmStreamBuffer buffer;
  const std::string bytes = Pattern(3000);
  EXPECT_EQ(Put(buffer, bytes), 3000);
  // 3000 bytes take two doublings: 1024, 2048, 4096.
  EXPECT_EQ(buffer.GetStream()->Size(), 4096);
  EXPECT_EQ(Take(buffer, 2000), bytes.substr(0, 2000));
  // 1000 unread bytes take less than half: moved to the front of 1024 bytes of storage.
  EXPECT_EQ(buffer.GetCount(), 1000);
  EXPECT_EQ(buffer.Head(), 0);
  EXPECT_EQ(buffer.GetStream()->Size(), 1024);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer.GetMemory()), 1000), bytes.substr(2000));
}

// Asking for more than is held resets Head to 0, while a copying read of exactly the held bytes
// leaves it at the write end. Skipping exactly the held bytes does reset it.
TEST(THmStreamBuffer, ReadsThatEmptyOrKeepTheBuffer) {
  struct Case {
    const char* name;
    std::int32_t held;
    std::int32_t asked;
    bool skip;
    std::int32_t result;
    std::int32_t left;
    std::int32_t head;  // Head afterwards
  };
  const Case cases[] = {
      {"fewer than asked", 4, 10, false, 4, 0, 0},
      {"exactly what is there", 5, 5, false, 5, 0, 5},  // Head at the write end until a reset
      {"part", 5, 2, false, 2, 3, 2},
      {"skip part", 5, 2, true, 2, 3, 2},
      {"skip all", 5, 5, true, 5, 0, 0},
      {"skip more", 5, 9, true, 5, 0, 0},
      {"nothing asked", 5, 0, false, 0, 5, 0},
      {"negative count", 5, -3, true, 0, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THmStreamBuffer buffer;
    const std::string bytes = Pattern(static_cast<std::size_t>(c.held));
    Put(buffer, bytes);
    char out[16] = {};
    // A null destination means skip: the bytes are consumed and counted but copied nowhere.
    EXPECT_EQ(buffer.Read(c.skip ? nullptr : out, c.asked), c.result);
    EXPECT_EQ(buffer.GetCount(), c.left);
    EXPECT_EQ(buffer.Head(), c.head);
    if (!c.skip) {
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.result)),
                bytes.substr(0, static_cast<std::size_t>(c.result)));
    }
  }
}

TEST(THmStreamBuffer, RefusesEmptyWritesAndReadsOfAnEmptyBuffer) {
  THmStreamBuffer buffer;
  EXPECT_EQ(buffer.Write(nullptr, 5), 0);
  EXPECT_EQ(buffer.Write("abc", 0), 0);
  EXPECT_EQ(buffer.Write("abc", -1), 0);
  EXPECT_EQ(buffer.GetCount(), 0);
  // A refused write must not move the stream's position either, or the next write would leave a
  // gap.
  EXPECT_EQ(buffer.GetStream()->Position(), 0);
  char out[4];
  EXPECT_EQ(buffer.Read(out, 4), 0);
  EXPECT_EQ(buffer.Read(nullptr, 4), 0);
}

TEST(THmStreamBuffer, ClearShrinksTheStorageBackToTheFloor) {
  THmStreamBuffer buffer;
  Put(buffer, Pattern(5000));
  buffer.Clear();
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetStream()->Size(), 1024);
  EXPECT_EQ(buffer.Head(), 0);
}

TEST(THmStreamBuffer, PackWaitsUntilTheRestTakesAtMostHalf) {
  THmStreamBuffer buffer;
  const std::string bytes = Pattern(4096);
  Put(buffer, bytes);  // exactly 4096 bytes of storage
  EXPECT_EQ(Take(buffer, 2000), bytes.substr(0, 2000));
  EXPECT_EQ(buffer.GetStream()->Size(), 4096);  // 2096 unread: more than half, not packed
  EXPECT_EQ(buffer.Head(), 2000);
  EXPECT_EQ(Take(buffer, 48), bytes.substr(2000, 48));
  // 2048 unread: half of the storage, packed into 2048 bytes.
  EXPECT_EQ(buffer.Head(), 0);
  EXPECT_EQ(buffer.GetStream()->Size(), 2048);
  // Asks for 4096 but gets the 2048 that are left, which shows that packing kept their content.
  EXPECT_EQ(Take(buffer, 4096), bytes.substr(2048));
}

TEST(THmStreamBuffer, LongRunsOfSmallCyclesKeepTheOrderAndTheFloor) {
  THmStreamBuffer buffer;
  const std::string bytes = Pattern(256 * 1000);
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 256) {
    Put(buffer, bytes.substr(at, 256));
    // Blocks 0, 3, 6 and so on are not followed by a read, so every three blocks add 768 bytes and
    // remove at most 600. The backlog grows to 56200 bytes by the end of the loop.
    if ((at / 256) % 3 != 0) {  // reads lag behind the writes now and then
      out += Take(buffer, 300);
    }
  }
  // One more than is held takes the resetting path, which brings the storage back to the floor.
  out += Take(buffer, buffer.GetCount() + 1);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(buffer.GetStream()->Size(), 1024);
}

TEST(THmStreamBuffer, LoadsFromAStreamByCountOrWhole) {
  TMemoryStream source;
  source.Write("abcdef", 6);
  source.SetPosition(2);
  THmStreamBuffer buffer;
  // A positive count loads from the source's current position: 3 bytes from offset 2 are "cde".
  EXPECT_EQ(buffer.LoadFromStream(&source, 3), 3);
  EXPECT_EQ(Take(buffer, 10), "cde");
  source.SetPosition(5);
  EXPECT_EQ(buffer.LoadFromStream(&source, 0), 6);  // from the first byte, whatever the position
  EXPECT_EQ(Take(buffer, 10), "abcdef");
  const std::string big = Pattern(5000);
  TMemoryStream large;
  large.Write(big.data(), 5000);
  EXPECT_EQ(buffer.LoadFromStream(&large, 0), 5000);
  EXPECT_EQ(buffer.GetStream()->Size(), 8192);  // doubled, as by writes
  EXPECT_EQ(Take(buffer, 5000), big);
}

TEST(THmStreamBuffer, SavesEveryUnreadByteAndEmpties) {
  THmStreamBuffer buffer;
  TMemoryStream target;
  EXPECT_EQ(buffer.SaveToStream(&target), 0);
  EXPECT_EQ(target.Size(), 0);
  const std::string bytes = Pattern(3000);
  Put(buffer, bytes);
  Take(buffer, 1000);
  target.Write("<", 1);
  // Saving writes at the target's own position, so the 2000 unread bytes follow the "<" and make
  // 2001.
  EXPECT_EQ(buffer.SaveToStream(&target), 2000);
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetStream()->Size(), 1024);
  EXPECT_EQ(std::string(static_cast<const char*>(target.Memory()), 2001), "<" + bytes.substr(1000));
}

TEST(THmStreamBuffer, IsTheLockOfItsContentsBetweenTwoThreads) {
  THmStreamBuffer buffer;
  const std::string bytes = Pattern(1 << 20, 5);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 100) {
      buffer.Acquire();
      buffer.Write(bytes.data() + at,
                   static_cast<std::int32_t>(std::min<std::size_t>(100, bytes.size() - at)));
      buffer.Release();
    }
  });
  std::string out;
  while (out.size() < bytes.size()) {
    char block[256];
    buffer.Acquire();
    const std::int32_t n = buffer.Read(block, sizeof block);
    buffer.Release();
    out.append(block, static_cast<std::size_t>(n));
    if (n == 0) {
      std::this_thread::yield();
    }
  }
  // All bytes have arrived, but the thread object must still be joined before it is destroyed, or
  // the program terminates.
  writer.join();
  EXPECT_EQ(out, bytes);
}

}  // namespace
}  // namespace HmComm
