// The machine's listing of ttys: /sys/class/tty and /dev below a root.
#include "platform/os/serial/comname.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace os {

namespace {

std::optional<long> ReadLong(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (in >> value) {
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<TtyEntry> SysfsSerialDeviceListing::ListTtys() {
  namespace fs = std::filesystem;
  std::vector<TtyEntry> entries;
  const fs::path root(root_);
  const fs::path class_dir = root / "sys/class/tty";
  // Stepped with an error code of its own: a folder that fails mid-way ends the listing, never
  // throws.
  std::error_code walk;
  for (fs::directory_iterator it(class_dir, walk), end; !walk && it != end; it.increment(walk)) {
    const fs::directory_entry& item = *it;
    std::error_code ec;
    TtyEntry entry;
    entry.name = item.path().filename().string();
    const fs::path node = root / "dev" / entry.name;
    entry.device_path = node.string();
    entry.node_present = fs::exists(node, ec);
    const fs::path device = item.path() / "device";
    entry.has_device = fs::exists(device, ec);
    if (entry.has_device) {
      const fs::path driver = fs::read_symlink(device / "driver", ec);
      if (!ec) {
        entry.driver = driver.filename().string();
      }
    }
    entry.uart_type = ReadLong(item.path() / "type");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace os
