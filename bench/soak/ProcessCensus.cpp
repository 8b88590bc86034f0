#include "ProcessCensus.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace soak {

namespace {

// Entries of a /proc folder, without "." and ".." and without the descriptor that reads it.
int CountEntries(const char* folder) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  ::closedir(dir);
  return count;
}

// Processes whose parent is this one, zombies among them.
int CountChildren() {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) {
    return -1;
  }
  const pid_t self = ::getpid();
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
      continue;
    }
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;  // gone meanwhile
    }
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the
    // last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == self) {
      ++count;
    }
  }
  ::closedir(dir);
  return count;
}

}  // namespace

ProcessCensus ProcessCensus::Take() {
  ProcessCensus census;
  census.threads = CountEntries("/proc/self/task");
  census.descriptors = CountEntries("/proc/self/fd") - 1;
  census.children = CountChildren();
  ::malloc_trim(0);
  census.heap_in_use = mallinfo2().uordblks;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t pages = 0;
  statm >> size >> pages;
  census.resident = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return census;
}

std::string ProcessCensus::Describe() const {
  char text[160];
  std::snprintf(text, sizeof text,
                "%d threads, %d descriptors, %d children, heap in use %.1f KiB, resident %.1f MiB",
                threads, descriptors, children, static_cast<double>(heap_in_use) / 1024.0,
                static_cast<double>(resident) / (1024.0 * 1024.0));
  return text;
}

}  // namespace soak
