/*
 * Keeps lists of dropped paths in one process-wide table, which CreateDropHandle fills,
 * DragQueryFileW reads and DragFinish empties handle by handle. A query's result starts at 0 and
 * stays so unless a branch sets it.
 */
#include "platform/forms/messaging/droplist.h"

#include <algorithm>

#include "platform/os/core/handleregistry.h"

namespace {

using DropTable = os::HandleRegistry<HDROP, std::vector<UnicodeString>>;

DropTable& Drops() {
  static DropTable table(0x20000, 4);
  return table;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT cch) {
  UINT result = 0;
  Drops().Visit(drop, [&](const std::vector<UnicodeString>& paths) {
    if (index == 0xFFFFFFFFu) {
      result = static_cast<UINT>(paths.size());
      return;
    }
    if (index >= paths.size()) {
      return;
    }
    const UnicodeString& path = paths[index];
    if (file == nullptr) {
      result = static_cast<UINT>(path.size());
      return;
    }
    // With cch 0 there is no room even for the zero, and cch - 1 below would wrap around.
    if (cch == 0) {
      return;
    }
    // A path of 10 units with cch 4 gives 3 units and the zero, and returns 3.
    const std::size_t copied = std::min<std::size_t>(path.size(), cch - 1);
    std::copy_n(path.data(), copied, file);
    file[copied] = u'\0';
    result = static_cast<UINT>(copied);
  });
  return result;
}

void DragFinish(HDROP drop) {
  Drops().Remove(drop);
}

namespace forms {

HDROP CreateDropHandle(std::vector<UnicodeString> paths) {
  return Drops().Add(std::move(paths));
}

std::size_t OpenDropHandleCount() {
  return Drops().Size();
}

}  // namespace forms
