// Whether a tty may be taken as a port at all, and the claim this process holds on it while it is
// open. flock and TIOCEXCL keep out only openers that ask for them; a getty, a modem daemon, a
// terminal program or a programmer that holds the device must not have its line retuned under it.
// So before the device is even opened (and long before any line setting changes), the port is
// refused with ERROR_ACCESS_DENIED when:
//  - another process holds the device open (its descriptors under /proc/<pid>/fd). For a
//    pseudo-terminal, a process that holds the terminal's master side as well is the device
//    itself, not a competing user, and does not count;
//  - a UUCP lock file, LCK..<name> in /run/lock or /var/lock, names a process that is alive. Only
//    a regular file that this process can read and that names a living process is such a lock.
//    A lock file of a process that has ended, one that names none, and whatever else stands
//    under the name (a link, a file nobody may read, a folder) are no lock and are removed;
//  - the device is an active system console (/sys/class/tty/console/active).
// While the port is open this process holds the UUCP lock itself ("%10d\n" with its pid, made
// atomically: written to a temporary file under a fresh, unforeseeable name and linked to the lock
// name), so that programs that honour those locks keep off; it is removed when the port closes.
// Where no lock folder may be written, or another user has left under the lock name something
// that this process may not remove (the shared lock folder is sticky), the port is opened without
// a lock file there: the /proc look and the exclusive flock still keep every other opener that
// this process can see out, but a lock-honouring program started later will not know the port is
// in use. So nobody can keep a port from this process through the lock folder but by a lock of a
// living process, which is what the lock means.
//
// Processes of other users are seen only as far as /proc lets this process look into them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/serialport.h"

namespace os {

// Where the look goes. The defaults are the machine's own; tests point them at folders of theirs.
struct PortClaimRoots {
  std::string proc = "/proc";
  std::vector<std::string> lock_folders = {"/run/lock", "/var/lock"};
  std::string console_list = "/sys/class/tty/console/active";
};

// Held while the port is open: its UUCP lock file, if one could be made, goes with the object.
class PortClaim {
 public:
  ~PortClaim();
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  // The lock file this claim made, empty when no lock folder could be written.
  const std::string& LockFile() const { return lock_file_; }

 private:
  friend DWORD ClaimTtyPort(const std::string&, std::unique_ptr<PortClaim>*);
  explicit PortClaim(std::string lock_file);

  std::string lock_file_;
};

// Checks the device a port path leads to (links are followed) and claims it. ERROR_SUCCESS with
// *claim set, or with *claim empty when the path leads to no terminal device (the open then
// reports that); ERROR_ACCESS_DENIED when something else holds the device (above). Blocks for
// the look through /proc, a few milliseconds on a usual machine.
DWORD ClaimTtyPort(const std::string& device_path, std::unique_ptr<PortClaim>* claim);

// The port, holding the claim until the last reference to it goes.
std::shared_ptr<SerialPort> KeepClaimWithPort(std::shared_ptr<SerialPort> port,
                                              std::unique_ptr<PortClaim> claim);

// Test hook: the roots to look in; an empty optional returns to the machine's own.
void SetPortClaimRootsForTesting(std::optional<PortClaimRoots> roots);

// Test hook: what stands after "LTMP." in the names of temporary lock files (random digits unless
// a test says); an empty function returns to those.
void SetLockTokensForTesting(std::function<std::string()> tokens);

}  // namespace os
