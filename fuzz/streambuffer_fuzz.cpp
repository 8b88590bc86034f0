// The serial component's byte queue against a plain reference queue: under any sequence of
// writes, reads, skips, packs, clears, loads from a stream and saves to one, it hands out exactly
// the bytes the reference does, in the same order, counts the same, and its storage never drops
// below 1024 bytes nor below what it holds.
//
// Input: a sequence of operations. Each starts with one byte: its low three bits choose the
// operation, the rest (0 to 31) times 8 plus the next byte gives its size; a write or a load takes
// its bytes from what follows.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "FuzzInput.h"
#include "components/hmcomm/HmStreamBuffer.h"
#include "platform/forms/runtime/memorystream.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Takes count bytes from the front of the reference and checks them against got.
void ExpectFront(std::deque<char>& reference, const std::string& got) {
  Check(got.size() <= reference.size());
  Check(std::equal(got.begin(), got.end(), reference.begin()));
  reference.erase(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(got.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HmComm::THmStreamBuffer buffer;
  std::deque<char> reference;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t op = data[at] & 7;
    std::int32_t count = (data[at] >> 3) * 8;
    ++at;
    if (at < size) {
      count += data[at++];
    }
    const auto take = [&](std::int32_t n) {
      const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), size - at);
      std::string bytes(reinterpret_cast<const char*>(data + at), length);
      at += length;
      return bytes;
    };
    switch (op) {
      case 0:
      case 1: {  // write
        const std::string bytes = take(count);
        Check(buffer.Write(bytes.data(), static_cast<std::int32_t>(bytes.size())) ==
              static_cast<std::int32_t>(bytes.size()));
        reference.insert(reference.end(), bytes.begin(), bytes.end());
        break;
      }
      case 2:
      case 3: {  // read
        std::string got(static_cast<std::size_t>(count), '\0');
        const std::int32_t n = buffer.Read(got.data(), count);
        Check(n == std::min<std::int32_t>(count, static_cast<std::int32_t>(reference.size())));
        got.resize(static_cast<std::size_t>(n));
        ExpectFront(reference, got);
        break;
      }
      case 4: {  // skip
        const std::int32_t n = buffer.Read(nullptr, count);
        Check(n == std::min<std::int32_t>(count, static_cast<std::int32_t>(reference.size())));
        reference.erase(reference.begin(), reference.begin() + n);
        break;
      }
      case 5: {  // pack, or clear when the size is odd
        if (count % 2 == 0) {
          buffer.Pack();
        } else {
          buffer.Clear();
          reference.clear();
        }
        break;
      }
      case 6: {  // load a part of a stream, from its position
        const std::string bytes = take(count);
        TMemoryStream source;
        source.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        const std::int32_t skip = static_cast<std::int32_t>(bytes.size()) / 3;
        source.SetPosition(skip);
        const std::int32_t want = static_cast<std::int32_t>(bytes.size()) - skip;
        if (want == 0) {
          break;  // a count of 0 means the whole stream; the write case covers appending nothing
        }
        Check(buffer.LoadFromStream(&source, want) == want);
        reference.insert(reference.end(), bytes.begin() + skip, bytes.end());
        break;
      }
      default: {  // save everything to a stream
        TMemoryStream dest;
        const std::int32_t n = buffer.SaveToStream(&dest);
        Check(n == static_cast<std::int32_t>(reference.size()));
        Check(dest.Size() == n);
        ExpectFront(reference, std::string(static_cast<const char*>(dest.Memory()),
                                           static_cast<std::size_t>(n)));
        Check(buffer.GetCount() == 0);
        break;
      }
    }
    Check(buffer.GetCount() == static_cast<std::int32_t>(reference.size()));
    const std::int64_t storage = buffer.GetStream()->Size();
    Check(storage >= 1024);
    Check(storage >= buffer.Head() + buffer.GetCount());
  }
  // Whatever is left comes out whole and in order.
  std::string rest(reference.size(), '\0');
  Check(buffer.Read(rest.data(), static_cast<std::int32_t>(rest.size())) ==
        static_cast<std::int32_t>(rest.size()));
  ExpectFront(reference, rest);
  Check(reference.empty() && buffer.GetCount() == 0);
  return 0;
}
