// How a port name COMn finds its device, in this order:
//  1. a simulated device registered in-process as port n (serial_simulated.h);
//  2. the entry dosdevices/comn (lower case) in the executable's folder, normally a symbolic link
//     to a device (ln -s /dev/ttyUSB0 dosdevices/com3). An entry that exists decides the port even
//     when its target is missing or is no device: the open then fails, and the machine's own ports
//     are never tried in its place;
//  3. the n-th serial device present, counted as /dev/ttyUSB*, then /dev/ttyACM*, then the other
//     ports that have a driver and hardware behind them (/dev/ttyS* whose UART was detected first,
//     then the other families by name), each family in natural number order.
// Pseudo-terminals are reached only through dosdevices entries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

class SimulatedSerialDevice;

// The one parser of port names. "COM3" in any case gives 3; "COM0", "COM03", "COM", "LPT1",
// "COM3:" give nothing.
std::optional<unsigned> ParseComName(std::u16string_view name);
// "\\.\COM3" gives 3; any other path, or "\\.\" alone, gives nothing.
std::optional<unsigned> ParseComDevicePath(std::u16string_view path);

// One entry of /sys/class/tty as the count sees it.
struct TtyEntry {
  std::string name;               // "ttyUSB0"
  std::string device_path;        // the node to open, "/dev/ttyUSB0"
  bool node_present = false;      // the node exists
  bool has_device = false;        // /sys/class/tty/<name>/device exists: hardware behind it
  std::string driver;             // name of the driver bound to that device, empty when none
  std::optional<long> uart_type;  // serial-core "type" attribute; 0 means no UART was found
};

// Lists the machine's ttys. Behind an interface so that tests feed a listing of their own.
class SerialDeviceListing {
 public:
  virtual ~SerialDeviceListing() = default;
  virtual std::vector<TtyEntry> ListTtys() = 0;
};

// A machine without serial ports: what tests install so that no name can reach a real port.
class NoSerialDevices : public SerialDeviceListing {
 public:
  std::vector<TtyEntry> ListTtys() override { return {}; }
};

// Reads <root>/sys/class/tty and checks <root>/dev; root "/" is the machine itself
// (comname_posix.cpp).
class SysfsSerialDeviceListing : public SerialDeviceListing {
 public:
  explicit SysfsSerialDeviceListing(std::string root = "/") : root_(std::move(root)) {}
  std::vector<TtyEntry> ListTtys() override;

 private:
  std::string root_;
};

// The device paths of the serial ports among the entries, in the order they are counted.
std::vector<std::string> OrderSerialDevices(const std::vector<TtyEntry>& entries);

// Where COMn leads: a simulated device, or a path to open.
struct ComPortTarget {
  std::shared_ptr<SimulatedSerialDevice> simulated;
  std::string device_path;
};

// Resolves port number n (1 and up). ERROR_FILE_NOT_FOUND when nothing answers to it; the code of
// the failure when the dosdevices entry cannot be looked at (the machine's ports are then not
// tried either).
DWORD ResolveComPort(unsigned number, ComPortTarget* target);

// Replaces the machine's listing with listing for one scope (then back to the machine's). The
// caller keeps ownership.
class ScopedSerialDeviceListing {
 public:
  explicit ScopedSerialDeviceListing(SerialDeviceListing& listing);
  ~ScopedSerialDeviceListing();
  ScopedSerialDeviceListing(const ScopedSerialDeviceListing&) = delete;
  ScopedSerialDeviceListing& operator=(const ScopedSerialDeviceListing&) = delete;
};

}  // namespace os
