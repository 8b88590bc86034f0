#include "platform/forms/runtime/memorystream.h"

#include <algorithm>
#include <cstring>

namespace {

// The block grows and shrinks in steps of this many bytes.
constexpr std::int64_t kGranule = 8192;

std::int64_t Granules(std::int64_t size) {
  return (size + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

std::int32_t TMemoryStream::Read(void* Buffer, std::int32_t Count) {
  if (Count <= 0 || position_ >= size_) {
    return 0;
  }
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, size_ - position_));
  std::memcpy(Buffer, memory_.get() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int32_t TMemoryStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0 || position_ < 0) {
    return 0;
  }
  const std::int64_t end = position_ + Count;
  if (end > size_) {
    Reserve(end);
    if (position_ > size_) {
      // The gap between the old end and a position past it reads as zeros.
      std::memset(memory_.get() + size_, 0, static_cast<std::size_t>(position_ - size_));
    }
    size_ = end;
  }
  std::memcpy(memory_.get() + position_, Buffer, static_cast<std::size_t>(Count));
  position_ = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = 0;
  switch (Origin) {
    case soBeginning:
      break;
    case soCurrent:
      base = position_;
      break;
    case soEnd:
      base = size_;
      break;
  }
  if (base + Offset < 0) {
    return -1;
  }
  position_ = base + Offset;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  NewSize = std::max<std::int64_t>(NewSize, 0);
  const std::int64_t old_size = size_;
  Reserve(NewSize);
  if (NewSize > old_size) {
    std::memset(memory_.get() + old_size, 0, static_cast<std::size_t>(NewSize - old_size));
  }
  size_ = NewSize;
  position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
  memory_.reset();
  capacity_ = 0;
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::Reserve(std::int64_t size) {
  const std::int64_t capacity = Granules(size);
  if (capacity == capacity_) {
    return;
  }
  if (capacity == 0) {
    Clear();
    return;
  }
  std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(capacity)]);
  if (memory_ != nullptr) {
    std::memcpy(block.get(), memory_.get(), static_cast<std::size_t>(std::min(size_, capacity)));
  }
  memory_ = std::move(block);
  capacity_ = capacity;
}
