/*
 * Keeps a byte queue in one memory stream whose position doubles as the write end, while FHead
 * trails it as the read end. Writes make room first and then append at the position; reads copy
 * from FHead and finish in Pack, which reclaims the consumed front. Because the count is derived
 * from the position, seeking the stream from outside changes what counts as unread.
 */
#include "components/hmcomm/HmStreamBuffer.h"

#include <algorithm>
#include <cstring>

namespace HmComm {

namespace {

// The least storage a buffer keeps.
constexpr std::int64_t kFloor = 1024;

}  // namespace

THmStreamBuffer::THmStreamBuffer() : FStream(std::make_unique<TMemoryStream>()) {
  THmStreamBuffer::Clear();  // this class's own, while it is being made
}

THmStreamBuffer::~THmStreamBuffer() = default;

TMemoryStream* THmStreamBuffer::GetStream() {
  return FStream.get();
}

void* THmStreamBuffer::GetMemory() {
  return Base() + FHead;
}

std::int32_t THmStreamBuffer::GetCount() {
  return static_cast<std::int32_t>(FStream->Position() - FHead);
}

void THmStreamBuffer::Clear() {
  FStream->Clear();
  FStream->SetSize(kFloor);
  FStream->SetPosition(0);
  FHead = 0;
}

void THmStreamBuffer::Reset() {
  FHead = 0;
  FStream->SetPosition(0);
}

void THmStreamBuffer::MakeRoom(std::int64_t Count) {
  const std::int64_t end = FStream->Position() + Count;
  std::int64_t size = FStream->Size();
  if (size >= end) {
    return;
  }
  // Starting from at least 1024 keeps the doubling from looping forever on a size of 0. With the
  // write end at 1000 and 1500 bytes to add, 1024 grows past 2500 to 4096.
  size = std::max(size, kFloor);
  while (size < end) {
    size *= 2;
  }
  FStream->SetSize(size);
}

std::int32_t THmStreamBuffer::Write(const void* Buffer, std::int32_t Count) {
  if (Buffer == nullptr || Count <= 0) {
    return 0;
  }
  MakeRoom(Count);
  return FStream->Write(Buffer, Count);
}

std::int32_t THmStreamBuffer::Read(void* Buffer, std::int32_t Count) {
  if (Count <= 0 || FStream->Position() == 0) {
    return 0;
  }
  const std::int32_t unread = GetCount();
  const std::int32_t rest = unread - Count;
  std::int32_t result = 0;
  if (Buffer != nullptr) {
    if (rest < 0) {
      std::memcpy(Buffer, GetMemory(), static_cast<std::size_t>(unread));
      Reset();
      result = unread;
    } else {
      std::memcpy(Buffer, GetMemory(), static_cast<std::size_t>(Count));
      // Taking exactly what is left, say 10 of 10, leaves both offsets at 10 instead of 0; the
      // count is 0 either way.
      FHead += Count;
      result = Count;
    }
  } else if (rest > 0) {
    FHead += Count;
    result = Count;
  } else {
    Reset();
    result = unread;
  }
  Pack();
  return result;
}

void THmStreamBuffer::Pack() {
  const std::int64_t size = FStream->Size();
  const std::int32_t unread = GetCount();
  if (size <= kFloor || unread > size / 2) {
    return;
  }
  if (unread > 0 && FHead > 0) {
    // The two ranges can overlap, hence memmove.
    std::memmove(Base(), GetMemory(), static_cast<std::size_t>(unread));
  }
  // The position moves before the storage shrinks, so it never lies past the new end. With 1500
  // unread in 4096, the storage becomes 2048.
  FStream->SetPosition(unread);
  FHead = 0;
  std::int64_t storage = kFloor;
  while (storage < unread) {
    storage *= 2;
  }
  FStream->SetSize(storage);
}

std::int32_t THmStreamBuffer::LoadFromStream(TStream* Source, std::int32_t Count) {
  if (Source == nullptr) {
    return 0;
  }
  const std::int64_t available =
      Count == 0 ? Source->Size() : std::max<std::int64_t>(Source->Size() - Source->Position(), 0);
  // Capping by what the source still holds avoids growing for bytes that cannot arrive.
  MakeRoom(Count == 0 ? available : std::min<std::int64_t>(Count, available));
  return static_cast<std::int32_t>(FStream->CopyFrom(Source, Count));
}

std::int32_t THmStreamBuffer::SaveToStream(TStream* Dest) {
  if (Dest == nullptr) {
    return 0;
  }
  const std::int32_t unread = GetCount();
  std::int32_t copied = 0;
  if (unread > 0) {
    copied = Dest->Write(GetMemory(), unread);
  }
  Reset();
  Pack();
  return copied;
}

}  // namespace HmComm
