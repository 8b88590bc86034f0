// Pure logic of received bytes on a tty: decoding the marks n_tty puts in the stream with PARMRK
// (and INPCK), and the DCB's rules for what reaches the input queue. No I/O here.
//
// With PARMRK (and neither IGNPAR nor ISTRIP) the line discipline hands over
//   0xFF 0xFF    for a data byte 0xFF,
//   0xFF 0x00 0x00  for a break (the zero character received with it: data, unless fNull),
//   0xFF 0x00 c  for a byte c received with a parity or framing error (INPCK),
// and every other byte as it came. A mark may be cut between two reads; the decoder keeps what it
// has seen of it and finishes it with the next.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/core/wintypes.h"

namespace os {

struct ReceiveRules {
  bool marks = false;           // the tty hands over PARMRK marks
  bool drop_nul = false;        // fNull: received NUL data bytes are discarded
  bool replace_errors = false;  // fParity with fErrorChar: a byte with an error becomes...
  char error_char = '\0';       // ...ErrorChar
  bool operator==(const ReceiveRules&) const = default;
};

// What a piece of the stream carried besides data.
struct ReceivedMarks {
  int breaks = 0;       // breaks received
  int error_bytes = 0;  // bytes received with a parity or framing error
};

class LineMarkDecoder {
 public:
  // Appends the data bytes of raw to *out by the rules and says which marks came.
  ReceivedMarks Decode(std::string_view raw, const ReceiveRules& rules, std::string* out);
  // Forgets a cut mark (the input queue was purged).
  void Reset() { state_ = State::kData; }
  // A mark has begun and not ended yet.
  bool Cut() const { return state_ != State::kData; }

 private:
  enum class State { kData, kAfterMark, kAfterMarkZero };
  State state_ = State::kData;
};

}  // namespace os
