// TMemoryStream: a stream whose bytes live in one block of memory that grows and shrinks with its
// size. Memory() is valid until the next call that changes the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/forms/runtime/stream.h"

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return size_; }
  // Keeps the bytes below the new size; a position past it moves to the end.
  void SetSize(std::int64_t NewSize) override;

  // The first byte (null while the stream holds no memory).
  void* Memory() const { return memory_.get(); }
  // Size and position 0, the memory released.
  void Clear();

 private:
  // Makes the block hold at least size bytes. Blocks come in whole granules, so that a size that
  // goes up and down inside one granule moves nothing.
  void Reserve(std::int64_t size);

  std::unique_ptr<char[]> memory_;
  std::int64_t capacity_ = 0;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};
