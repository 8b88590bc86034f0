#include "platform/os/serial/linemarks.h"

namespace os {

namespace {

constexpr char kMark = '\xff';

void PutData(char byte, const ReceiveRules& rules, std::string* out) {
  if (byte == '\0' && rules.drop_nul) {
    return;
  }
  out->push_back(byte);
}

}  // namespace

ReceivedMarks LineMarkDecoder::Decode(std::string_view raw, const ReceiveRules& rules,
                                      std::string* out) {
  ReceivedMarks marks;
  for (const char byte : raw) {
    if (!rules.marks) {
      PutData(byte, rules, out);
      continue;
    }
    switch (state_) {
      case State::kData:
        if (byte == kMark) {
          state_ = State::kAfterMark;
        } else {
          PutData(byte, rules, out);
        }
        break;
      case State::kAfterMark:
        if (byte == '\0') {
          state_ = State::kAfterMarkZero;
        } else {
          // 0xFF 0xFF: one data byte 0xFF. (n_tty sends nothing else after a lone mark byte.)
          state_ = State::kData;
          PutData(byte, rules, out);
        }
        break;
      case State::kAfterMarkZero:
        state_ = State::kData;
        if (byte == '\0') {
          // A break: the zero character the receiver read with it is data, as without marks.
          ++marks.breaks;
          PutData('\0', rules, out);
        } else {
          ++marks.error_bytes;
          // A replacement is what the port puts in the queue, not a received NUL.
          out->push_back(rules.replace_errors ? rules.error_char : byte);
        }
        break;
    }
  }
  return marks;
}

}  // namespace os
