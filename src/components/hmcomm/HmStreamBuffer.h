// THmStreamBuffer: the byte queue of the threaded serial component, first in, first out, filled
// by one thread and emptied by another. The buffer is itself the lock of its contents: callers
// bracket each operation, or each sequence that must see one consistent buffer, with Acquire and
// Release; no operation locks by itself.
//
// The bytes live in a memory stream: the unread ones run from Head up to the stream's position
// (the write end), and the stream's size is the storage, never below 1024 bytes. The storage
// doubles when a write needs more; consumed bytes are only skipped, and Pack, run after every
// read, moves the rest to the front once the storage is over 1024 bytes and at most half full,
// shrinking it to the smallest power-of-two multiple of 1024 that holds them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/forms/runtime/memorystream.h"
#include "platform/forms/threads/criticalsection.h"

namespace HmComm {

class THmStreamBuffer : public TCriticalSection {
 public:
  // An empty buffer with 1024 bytes of storage.
  THmStreamBuffer();
  ~THmStreamBuffer() override;

  // Moves the unread bytes to the front and shrinks the storage, when it is over 1024 bytes and
  // they take at most half of it.
  virtual void Pack();
  // The storage itself (owned by the buffer).
  virtual TMemoryStream* GetStream();
  // The first unread byte; valid until the next call that writes, reads, packs or clears.
  virtual void* GetMemory();
  // The number of unread bytes.
  virtual std::int32_t GetCount();
  // Empties the buffer and makes the storage 1024 bytes again.
  virtual void Clear();
  // Appends Count bytes; returns the number appended (0 for a null Buffer or Count <= 0).
  virtual std::int32_t Write(const void* Buffer, std::int32_t Count);
  // Takes up to Count bytes from the front into Buffer, or skips them when Buffer is null;
  // returns the number taken. Taking the last bytes by asking for more resets the buffer.
  virtual std::int32_t Read(void* Buffer, std::int32_t Count);
  // Appends Count bytes from Source's position (Count 0: the whole of Source from its first
  // byte); returns the number appended.
  virtual std::int32_t LoadFromStream(TStream* Source, std::int32_t Count);
  // Moves every unread byte to Dest at its position and empties the buffer; returns the number
  // moved.
  virtual std::int32_t SaveToStream(TStream* Dest);

  // Offset of the first unread byte in the storage.
  std::int32_t Head() const { return FHead; }

 private:
  // Doubles the storage until Count more bytes fit behind the write end.
  void MakeRoom(std::int64_t Count);
  char* Base() { return static_cast<char*>(FStream->Memory()); }
  // Empties the buffer without shrinking the storage (both offsets 0).
  void Reset();

  std::int32_t FHead = 0;
  std::unique_ptr<TMemoryStream> FStream;
};

}  // namespace HmComm
