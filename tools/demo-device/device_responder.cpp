/*
 * Queues one fixed answer per carriage return until the caller has sent it, and renders raw bytes
 * as printable text.
 */
#include "device_responder.h"

#include <algorithm>

namespace demo {

void DeviceResponder::Receive(std::string_view bytes) {
  for (char c : bytes) {
    if (c != '\r') {
      continue;
    }
    // Only whole answers fit: at 14 bytes each, a limit of 65536 holds 4681.
    if (pending_.size() + kAnswer.size() > limit_) {
      ++dropped_;
      continue;
    }
    pending_.append(kAnswer);
    ++answered_;
  }
}

void DeviceResponder::Sent(std::size_t count) {
  pending_.erase(0, std::min(count, pending_.size()));
}

std::string EscapeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    // A negative char would index kHex out of bounds once shifted.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

}  // namespace demo
