#include "platform/forms/runtime/stream.h"

#include <algorithm>
#include <array>

std::int64_t TStream::CopyFrom(TStream* Source, std::int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  std::array<char, std::size_t{64} * 1024> block;
  std::int64_t copied = 0;
  while (copied < Count) {
    const auto want = static_cast<std::int32_t>(
        std::min<std::int64_t>(Count - copied, static_cast<std::int64_t>(block.size())));
    const std::int32_t got = Source->Read(block.data(), want);
    if (got <= 0) {
      break;
    }
    const std::int32_t put = Write(block.data(), got);
    copied += put;
    if (put < got) {
      break;
    }
  }
  return copied;
}
