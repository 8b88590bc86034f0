// A pseudo-terminal standing in for a serial device: the test holds the master side (the
// "device") and one descriptor of its own on the terminal side, opened before any port is, to
// read the line settings back through the kernel's termios2 (a port sets its rate as a number,
// BOTHER, which glibc's termios of this release cannot read). Include no <termios.h> beside it.
#pragma once

#include <asm/termbits.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/core/uniquefd.h"

namespace testing_support {

class PtyPair {
 public:
  // Opens both sides; throws std::runtime_error (which fails the test) when it cannot.
  PtyPair();

  // The terminal side's node (/dev/pts/N), which a port opens.
  const std::string& Terminal() const { return terminal_; }
  int Master() const { return master_.Get(); }
  int Observer() const { return observer_.Get(); }
  // The device goes: its side of the line closes (the node goes once the observer closes too).
  void CloseMaster() { master_.Reset(); }
  void CloseObserver() { observer_.Reset(); }

  // The line settings as the terminal holds them now.
  termios2 Settings() const;
  // Sets the line as another program could; false (with errno) when the terminal refuses.
  bool SetSettings(const termios2& settings) const;

  // What the device side received: exactly count bytes (the master blocks until they come).
  std::string MasterRead(std::size_t count) const;
  // The device sends bytes.
  void MasterWrite(std::string_view bytes) const;

 private:
  os::UniqueFd master_;
  os::UniqueFd observer_;
  std::string terminal_;
};

}  // namespace testing_support
