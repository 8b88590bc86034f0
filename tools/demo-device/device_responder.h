// What the demo device does with the bytes it receives: it answers each carriage return with
// "Synchronized" and CR LF, as the Sorix device answers the tool's probe. Pure logic; the program
// (main.cpp) moves the bytes between it and the pseudo-terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace demo {

inline constexpr std::string_view kAnswer = "Synchronized\r\n";

class DeviceResponder {
 public:
  // limit: the most answer bytes that may wait unsent; answers beyond it are dropped whole (a
  // reader that never reads must not make the device hoard memory).
  explicit DeviceResponder(std::size_t limit = 64 * 1024) : limit_(limit) {}

  // Takes bytes received from the line; queues the answers they call for.
  void Receive(std::string_view bytes);

  // The answer bytes not yet sent, and the removal of those that went out.
  std::string_view Pending() const { return pending_; }
  void Sent(std::size_t count);

  std::uint64_t Answered() const { return answered_; }
  std::uint64_t Dropped() const { return dropped_; }

 private:
  std::size_t limit_;
  std::string pending_;
  std::uint64_t answered_ = 0;
  std::uint64_t dropped_ = 0;
};

// Bytes as readable text: printable ASCII as it is, a backslash doubled, every other byte as \xHH.
std::string EscapeBytes(std::string_view bytes);

}  // namespace demo
