// Test helper: claims a terminal device as another user would, for the cases where what that user
// may not remove matters (the test itself runs as root, who may remove anything).
//   sorix-portclaim-probe UID PROC CONSOLES DEVICE LOCK_FOLDER...
// becomes user UID (its group too, no others), claims DEVICE with the given /proc, console list
// and lock folders, and writes "<code> <lock file>\n" (the lock file empty when none was made).
// Exit 0 when it has written that, 1 when it cannot become UID or is called wrongly.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/os/serial/portclaim.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    return 1;
  }
  const auto id = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
      ::setresuid(id, id, id) != 0) {
    std::perror("sorix-portclaim-probe");
    return 1;
  }
  os::PortClaimRoots roots;
  roots.proc = argv[2];
  roots.console_list = argv[3];
  roots.lock_folders.assign(argv + 5, argv + argc);
  os::SetPortClaimRootsForTesting(roots);
  std::unique_ptr<os::PortClaim> claim;
  const DWORD code = os::ClaimTtyPort(argv[4], &claim);
  std::printf("%u %s\n", static_cast<unsigned>(code), claim ? claim->LockFile().c_str() : "");
  return 0;
}
