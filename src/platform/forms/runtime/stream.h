// TStream: the framework's byte stream, a sequence of bytes with a size and a current position
// that Read and Write move. Concrete streams (memorystream.h) say where the bytes live.
#pragma once

#include <cstdint>

#include "platform/forms/runtime/classes.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Copies up to Count bytes from the position into Buffer and moves the position past them;
  // returns the number copied (fewer at the end of the stream, 0 for a count of 0 or less).
  virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
  // Writes Count bytes of Buffer at the position, growing the stream as needed, and moves the
  // position past them; returns the number written.
  virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
  // Moves the position to Offset from the origin and returns it. A position past the end is
  // allowed (a write there grows the stream); a negative result is refused with -1.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual std::int64_t Size() = 0;
  virtual void SetSize(std::int64_t NewSize) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }

  // Copies Count bytes from Source's position to this stream's position; a Count of 0 copies the
  // whole of Source from its first byte. Returns the number copied (fewer when Source ends).
  std::int64_t CopyFrom(TStream* Source, std::int64_t Count);
};
