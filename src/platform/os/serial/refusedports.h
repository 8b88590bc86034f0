// Serial devices that were there but that the system would not let this user open: on Linux the
// usual reason is that the user is not in the group that owns the devices (dialout on Debian).
// The device search skips such ports like any port it cannot open; what is noted here lets the
// tool tell the user why nothing was found.
#pragma once

#include <string>
#include <vector>

namespace os {

struct RefusedPort {
  std::string device;  // the device's path, such as /dev/ttyUSB0
  std::string group;   // the name of its group (its number when the system has no name for it)
};

// Notes that opening device (a path, links resolved here) was refused for want of permission. A
// device noted before is not noted twice. Safe from any thread.
void NoteRefusedPort(const std::string& device);

// What was noted since the last call, in the order it was noted; the list starts empty again.
std::vector<RefusedPort> TakeRefusedPorts();

// The advice for the refused ports, one line for each and what to do: empty when there is none.
std::string RefusedPortsAdvice(const std::vector<RefusedPort>& refused);

// Writes the advice for what was noted since the last TakeRefusedPorts to standard error (nothing
// when nothing was noted), and forgets it.
void ReportRefusedPorts();

}  // namespace os
