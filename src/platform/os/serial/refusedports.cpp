/*
 * Gathers the ports that could not be opened and turns them into advice on standard error.
 * NoteRefusedPort adds a device to the shared list; TakeRefusedPorts hands the list over and
 * leaves it empty, so a later report covers only refusals noted since. RefusedPortsAdvice works on
 * the list it is given and needs no lock.
 */
#include "platform/os/serial/refusedports.h"

#include <grp.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/os/core/writeall.h"
#include "platform/os/text/terminal_text.h"

namespace os {

namespace {

// Guards g_refused; the path and group lookups run before it is taken.
std::mutex g_lock;
std::vector<RefusedPort> g_refused;

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(1024);
  for (;;) {
    group record{};
    group* entry = nullptr;
    const int rc = ::getgrgid_r(gid, &record, buffer.data(), buffer.size(), &entry);
    // Doubles from 1024 bytes up to 1 MiB; if that is still too small, the number stands in for
    // the name.
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || entry == nullptr || entry->gr_name == nullptr) {
      return std::to_string(gid);
    }
    // gr_name points into buffer, so it is copied into the result before buffer goes.
    return entry->gr_name;
  }
}

}  // namespace

void NoteRefusedPort(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  // Two links to one device become one entry; a path that cannot be resolved is kept as given.
  const std::string device = ec ? path : real.string();
  struct stat st {};
  const std::string group = ::stat(device.c_str(), &st) == 0 ? GroupName(st.st_gid) : "";
  std::lock_guard<std::mutex> guard(g_lock);
  const bool known = std::any_of(g_refused.begin(), g_refused.end(),
                                 [&](const RefusedPort& port) { return port.device == device; });
  if (!known) {
    g_refused.push_back(RefusedPort{device, group});
  }
}

std::vector<RefusedPort> TakeRefusedPorts() {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::exchange(g_refused, {});
}

std::string RefusedPortsAdvice(const std::vector<RefusedPort>& refused) {
  std::string advice;
  std::vector<std::string> groups;
  for (const RefusedPort& port : refused) {
    advice += "SorixUpdater: no permission to open " + EscapeControlCharacters(port.device);
    if (!port.group.empty()) {
      advice += " (it belongs to the group " + EscapeControlCharacters(port.group) + ")";
      // Compares raw names, so two ports of one group give two refusal lines but one joining hint.
      if (std::find(groups.begin(), groups.end(), port.group) == groups.end()) {
        groups.push_back(port.group);
      }
    }
    advice += ".\n";
  }
  for (const std::string& name : groups) {
    const std::string shown = EscapeControlCharacters(name);
    advice += "SorixUpdater: join the group ";
    advice += shown;
    advice += " (sudo adduser \"$USER\" ";
    advice += shown;
    advice += "), then log out and in again, and search once more.\n";
  }
  return advice;
}

void ReportRefusedPorts() {
  // A failed write loses the advice: there is nowhere to say it.
  WriteAll(2, RefusedPortsAdvice(TakeRefusedPorts()));
}

}  // namespace os
