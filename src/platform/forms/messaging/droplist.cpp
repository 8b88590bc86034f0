#include "platform/forms/messaging/droplist.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

struct DropTable {
  std::mutex lock;
  std::unordered_map<HDROP, std::vector<UnicodeString>> drops;
  std::uintptr_t next = 0x20000;
};

DropTable& Drops() {
  static DropTable table;
  return table;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT cch) {
  DropTable& table = Drops();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto it = table.drops.find(drop);
  if (it == table.drops.end()) {
    return 0;
  }
  const std::vector<UnicodeString>& paths = it->second;
  if (index == 0xFFFFFFFFu) {
    return static_cast<UINT>(paths.size());
  }
  if (index >= paths.size()) {
    return 0;
  }
  const UnicodeString& path = paths[index];
  if (file == nullptr) {
    return static_cast<UINT>(path.size());
  }
  if (cch == 0) {
    return 0;
  }
  const std::size_t copied = std::min<std::size_t>(path.size(), cch - 1);
  std::copy_n(path.data(), copied, file);
  file[copied] = u'\0';
  return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop) {
  DropTable& table = Drops();
  std::lock_guard<std::mutex> guard(table.lock);
  table.drops.erase(drop);
}

namespace forms {

HDROP CreateDropHandle(std::vector<UnicodeString> paths) {
  DropTable& table = Drops();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto drop = reinterpret_cast<HDROP>(table.next);
  table.next += 4;
  table.drops.emplace(drop, std::move(paths));
  return drop;
}

std::size_t OpenDropHandleCount() {
  DropTable& table = Drops();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.drops.size();
}

}  // namespace forms
