// The real serial devices of the test guest (tests/vm/run_guest.sh) and what the cases share:
// each device with the node at its far end, COMn names for them through dosdevices links in a
// temporary folder that stands for the executable's, and a raw descriptor on a far end.
// Outside the guest every case skips: these nodes are the machine's own ports there.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

namespace vm_test {

// One serial device under test and the node that plays the other end of its line.
struct Driver {
  const char* name;     // the case's name: "uart", "acm", "ftdi"
  const char* device;   // the node the port opens
  const char* far_end;  // the node at the other end of its line
};

// ttyS1 and ttyS2 are wired to each other; ttyUSB0 to the PCI UART ttyS4; ttyACM0 is the host
// side of the gadget whose device side is ttyGS0.
inline const Driver kUart{"uart", "/dev/ttyS1", "/dev/ttyS2"};
inline const Driver kAcm{"acm", "/dev/ttyACM0", "/dev/ttyGS0"};
inline const Driver kFtdi{"ftdi", "/dev/ttyUSB0", "/dev/ttyS4"};
// A UART whose far end takes every byte and never answers.
inline constexpr const char* kSilentUart = "/dev/ttyS3";
// A UART whose far end (breaker.py, outside the guest) sends bytes and real breaks on request.
inline const Driver kBreakingUart{"uart", "/dev/ttyS5", "(breaker.py)"};

// True inside the guest (its init sets SORIX_VM_GUEST).
bool InGuest();

// COMn for each node given, in order from COM1, through dosdevices links; the executable's path
// goes back to the real one when the object goes.
class GuestPorts {
 public:
  explicit GuestPorts(const std::vector<std::string>& nodes);
  ~GuestPorts();
  GuestPorts(const GuestPorts&) = delete;
  GuestPorts& operator=(const GuestPorts&) = delete;

 private:
  testing_support::TempDir dir_{"vm-ports"};
};

// Opens COMn with the layer's own CreateFileW; null on failure.
HANDLE OpenCom(int number, bool overlapped = false);

// A far end in raw mode, 8N1 at the given rate, without flow control, with whatever was still
// on its way read away unless discard_waiting is false; not Valid() when it cannot open.
os::UniqueFd OpenFarEnd(const char* node, unsigned rate, bool discard_waiting = true);

// Reads from a descriptor until `count` bytes came or nothing came for `quiet`.
std::string ReadFor(int fd, std::size_t count, std::chrono::milliseconds quiet);

// Writes everything; false when the descriptor fails or the line takes nothing for `stalled`.
bool WriteAll(int fd, const std::string& bytes,
              std::chrono::milliseconds stalled = std::chrono::seconds(30));

// Makes the far end of the driver's line send `before`, a real break, then `after`, with pauses
// around the break so that the driver has taken the bytes before it; returns once all went out.
// Only kBreakingUart (through breaker.py) and kAcm (a break of the gadget's device side, which
// the gadget tells the host's driver) can; false for another or when it fails.
bool SendWithBreak(const Driver& driver, const std::string& before, const std::string& after);

// The driver's count of breaks received on the node so far (TIOCGICOUNT, read through a
// descriptor of its own: the guest's tests run as root, which an exclusive tty lets in); -1 when
// the driver keeps none or the node cannot be opened.
long BreaksCounted(const char* node);

// Runs a shell command inside the guest (module loading); its exit status.
int Shell(const std::string& command);

// Waits, up to a limit, until done() holds.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// A byte pattern of the given size that differs for each seed.
std::string Pattern(std::size_t size, unsigned seed);

// The line settings the cases start from: binary, DTR and RTS on, no flow control.
DCB Line(DWORD rate, BYTE size = 8, BYTE parity = NOPARITY, BYTE stop = ONESTOPBIT);

}  // namespace vm_test

#define SKIP_OUTSIDE_GUEST()                                           \
  do {                                                                 \
    if (!vm_test::InGuest()) {                                         \
      GTEST_SKIP() << "runs only inside the test guest (ctest -L vm)"; \
    }                                                                  \
  } while (false)
