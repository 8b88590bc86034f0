// Ports COM1..COMn of the benchmarks: pseudo-terminals reached through dosdevices links in a
// temporary folder that stands for the executable's, with the machine's own ports pinned away.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "TempDir.h"
#include "platform/os/core/module.h"
#include "platform/os/serial/comname.h"
#include "platform/os/text/ustring.h"

namespace bench {

class PtyPorts {
 public:
  explicit PtyPorts(int count) {
    const std::filesystem::path app = std::filesystem::path(dir_.Path()) / "app";
    std::filesystem::create_directories(app / "dosdevices");
    for (int port = 1; port <= count; ++port) {
      pairs_.push_back(std::make_unique<testing_support::PtyPair>());
      std::filesystem::create_symlink(pairs_.back()->Terminal(),
                                      app / "dosdevices" / ("com" + std::to_string(port)));
    }
    os::SetExecutablePathForTesting(os::FromUtf8((app / "bench").string()));
  }
  ~PtyPorts() { os::SetExecutablePathForTesting(std::nullopt); }
  PtyPorts(const PtyPorts&) = delete;
  PtyPorts& operator=(const PtyPorts&) = delete;

  // The pair behind COMport (1-based).
  testing_support::PtyPair& Pair(int port) {
    return *pairs_.at(static_cast<std::size_t>(port - 1));
  }

 private:
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  testing_support::TempDir dir_{"bench-pty"};
  std::vector<std::unique_ptr<testing_support::PtyPair>> pairs_;
};

}  // namespace bench
