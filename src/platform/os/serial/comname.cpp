/*
 * Turns a COM port number into a simulated device or a device path, and reads such numbers out of
 * names and device paths. ResolveComPort stops at the first source that answers; only when the
 * simulated devices and the dosdevices folder have nothing does it list the ttys and let
 * OrderSerialDevices filter and rank them. The result is positional, so the same number can lead
 * elsewhere once a device is added or removed. The one state kept here is the pointer to a
 * replacement listing.
 */
#include "platform/os/serial/comname.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <tuple>

#include "platform/os/core/iotypes.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/serial_simulated.h"
#include "platform/os/text/pathbytes.h"
#include "platform/os/text/ustring.h"

namespace os {

namespace {

constexpr unsigned long kMaxPortNumber = 0x7FFFFFFF;

// Not owned; null stands for the machine's own listing.
std::atomic<SerialDeviceListing*> g_listing{nullptr};

// Splits "ttyUSB12" into "ttyUSB" and 12. False when the name has no number at its end.
bool SplitFamily(const std::string& name, std::string* family, unsigned long* number) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
    --digits;
  }
  const std::size_t count = name.size() - digits;
  // Nine digits at most keep the value at or below 999999999, so std::stoul cannot throw for range
  // even where unsigned long has 32 bits.
  if (count == 0 || count > 9) {
    return false;
  }
  *family = name.substr(0, digits);
  *number = std::stoul(name.substr(digits));
  return true;
}

}  // namespace

std::optional<unsigned> ParseComName(std::u16string_view name) {
  // Three letters and at least one digit; this also makes name[3] below valid to read.
  if (name.size() < 4) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const char16_t c = name[i];
    const char16_t upper = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    if (upper != u"COM"[i]) {
      return std::nullopt;
    }
  }
  if (name[3] == u'0') {
    return std::nullopt;
  }
  unsigned long number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') {
      return std::nullopt;
    }
    number = number * 10 + static_cast<unsigned long>(name[i] - u'0');
    // Tested after every digit, so a long run of digits ends early: 2147483647 is accepted,
    // 2147483648 is not.
    if (number > kMaxPortNumber) {
      return std::nullopt;
    }
  }
  return static_cast<unsigned>(number);
}

std::optional<unsigned> ParseComDevicePath(std::u16string_view path) {
  const std::u16string_view prefix(kDevicePathPrefix);
  if (!path.starts_with(prefix)) {
    return std::nullopt;
  }
  return ParseComName(path.substr(prefix.size()));
}

std::vector<std::string> OrderSerialDevices(const std::vector<TtyEntry>& entries) {
  struct Port {
    int rank;
    std::string family;
    unsigned long number;
    std::string path;
  };
  std::vector<Port> ports;
  for (const TtyEntry& entry : entries) {
    Port port;
    if (!entry.node_present || !SplitFamily(entry.name, &port.family, &port.number)) {
      continue;
    }
    if (port.family == "ttyUSB") {
      port.rank = 0;
    } else if (port.family == "ttyACM") {
      port.rank = 1;
    } else {
      // Everything else counts only with hardware and a driver behind it; a serial-core port whose
      // UART was not found (type 0: the legacy ttyS ports the 8250 driver always registers) does
      // not. Consoles and pseudo-terminals have no device.
      if (!entry.has_device || entry.driver.empty() || (entry.uart_type && *entry.uart_type == 0)) {
        continue;
      }
      port.rank = port.family == "ttyS" ? 2 : 3;
    }
    port.path = entry.device_path;
    ports.push_back(std::move(port));
  }
  // Numbers compare as values, so ttyUSB2 precedes ttyUSB10. With ttyACM0 also present, the three
  // become ports 1, 2 and 3 in the order ttyUSB2, ttyUSB10, ttyACM0.
  std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
    return std::tie(a.rank, a.family, a.number) < std::tie(b.rank, b.family, b.number);
  });
  std::vector<std::string> paths;
  paths.reserve(ports.size());
  for (Port& port : ports) {
    paths.push_back(std::move(port.path));
  }
  return paths;
}

DWORD ResolveComPort(unsigned number, ComPortTarget* target) {
  *target = ComPortTarget{};
  if (number == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (auto device = FindSimulatedDevice(number)) {
    target->simulated = std::move(device);
    return ERROR_SUCCESS;
  }

  const std::string executable = PathToBytes(ExecutablePath()).value_or(std::string());
  if (!executable.empty()) {
    const std::filesystem::path link = std::filesystem::path(executable).parent_path() /
                                       "dosdevices" / ("com" + std::to_string(number));
    // lstat looks at the link itself, so a dangling link still counts as an entry; stat would
    // report it as absent and let the search go on.
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
      target->device_path = link.string();
      return ERROR_SUCCESS;
    }
    // Only these two errors mean that there is no entry. Another, such as EACCES, leaves that
    // open, so it is returned instead of guessing a port.
    if (errno != ENOENT && errno != ENOTDIR) {
      return ErrorFromErrno(errno);
    }
  }

  SerialDeviceListing* listing = g_listing.load();
  SysfsSerialDeviceListing machine;
  const std::vector<std::string> ports =
      OrderSerialDevices((listing != nullptr ? *listing : machine).ListTtys());
  // Zero was turned away at the top, so number - 1 below cannot wrap.
  if (number > ports.size()) {
    return ERROR_FILE_NOT_FOUND;
  }
  target->device_path = ports[number - 1];
  return ERROR_SUCCESS;
}

ScopedSerialDeviceListing::ScopedSerialDeviceListing(SerialDeviceListing& listing) {
  g_listing.store(&listing);
}

ScopedSerialDeviceListing::~ScopedSerialDeviceListing() {
  // Goes back to null, not to a listing installed earlier, so scopes do not nest.
  g_listing.store(nullptr);
}

}  // namespace os
