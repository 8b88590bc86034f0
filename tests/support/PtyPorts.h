// Serial ports that are pseudo-terminals: COMfirst .. COM(first + count - 1), each reached through
// a dosdevices link in a temporary folder that stands for the executable's, with the machine's
// own ports pinned away so that no name reaches a real one. The executable's path goes back to
// the real one when the object goes.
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

namespace testing_support {

class PtyPorts {
 public:
  explicit PtyPorts(int count, int first = 1) : first_(first) {
    const std::filesystem::path app = std::filesystem::path(dir_.Path()) / "app";
    std::filesystem::create_directories(app / "dosdevices");
    for (int port = first; port < first + count; ++port) {
      pairs_.push_back(std::make_unique<PtyPair>());
      std::filesystem::create_symlink(pairs_.back()->Terminal(),
                                      app / "dosdevices" / ("com" + std::to_string(port)));
    }
    os::SetExecutablePathForTesting(os::FromUtf8((app / "program").string()));
  }
  ~PtyPorts() { os::SetExecutablePathForTesting(std::nullopt); }
  PtyPorts(const PtyPorts&) = delete;
  PtyPorts& operator=(const PtyPorts&) = delete;

  // The pair behind COMport.
  PtyPair& Pair(int port) { return *pairs_.at(static_cast<std::size_t>(port - first_)); }

 private:
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  TempDir dir_{"pty-ports"};
  int first_;
  std::vector<std::unique_ptr<PtyPair>> pairs_;
};

}  // namespace testing_support
