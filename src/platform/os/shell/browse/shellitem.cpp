/*
 * Creates and frees the shell's item identifiers and memory blocks, and counts what is still in
 * use. Live items and blocks are registered by address in two separate tables, and a pointer is
 * looked up there before it is used, so Free and ItemPath can tell a live one from a stranger. A
 * single lock guards the tables, both reference counts and the test switches. It is not recursive,
 * so code that holds it must not call another function here that takes it.
 */
#include "platform/os/shell/browse/shellitem.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace os {

namespace {

std::mutex g_lock;
std::set<const ITEMIDLIST*> g_items;
std::map<void*, SIZE_T> g_blocks;
long g_allocator_references = 0;
long g_desktop_references = 0;
bool g_allocator_fails = false;
bool g_desktop_fails = false;

class ShellAllocator final : public IMalloc {
 public:
  ULONG AddRef() override {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<ULONG>(++g_allocator_references);
  }
  ULONG Release() override {
    std::lock_guard<std::mutex> guard(g_lock);
    // Stops at zero, so a surplus Release cannot make the count negative.
    return static_cast<ULONG>(g_allocator_references > 0 ? --g_allocator_references : 0);
  }
  void* Alloc(SIZE_T cb) override {
    // malloc(0) may return null, which would look like a failure, so one byte is requested
    // instead. The recorded size stays 0, and GetSize reports that.
    void* block = std::malloc(cb == 0 ? 1 : cb);
    if (block != nullptr) {
      std::lock_guard<std::mutex> guard(g_lock);
      g_blocks[block] = cb;
    }
    return block;
  }
  void* Realloc(void* pv, SIZE_T cb) override {
    if (pv == nullptr) {
      // Alloc takes the lock itself, so this call has to come before the guard below.
      return Alloc(cb);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // Items are not in this table, so they cannot be resized and give null, as unknown pointers
    // do.
    if (g_blocks.count(pv) == 0) {
      return nullptr;
    }
    void* block = std::realloc(pv, cb == 0 ? 1 : cb);
    // The block may have moved, so its entry is replaced. On failure the old block is still
    // allocated and keeps its entry and size.
    if (block != nullptr) {
      g_blocks.erase(pv);
      g_blocks[block] = cb;
    }
    return block;
  }
  void Free(void* pv) override {
    std::unique_lock<std::mutex> guard(g_lock);
    auto* item = static_cast<ITEMIDLIST*>(pv);
    // The cast pointer serves only as a key until the table confirms it. Items come from new and
    // blocks from malloc, so the table that holds the pointer decides how it is released.
    if (g_items.erase(item) != 0) {
      guard.unlock();
      delete item;
      return;
    }
    if (g_blocks.erase(pv) != 0) {
      std::free(pv);
    }
  }
  SIZE_T GetSize(void* pv) override {
    std::lock_guard<std::mutex> guard(g_lock);
    if (const auto it = g_blocks.find(pv); it != g_blocks.end()) {
      return it->second;
    }
    // For an item this is the size of the record, whatever the length of its path.
    return g_items.count(static_cast<ITEMIDLIST*>(pv)) != 0 ? sizeof(ITEMIDLIST)
                                                            : static_cast<SIZE_T>(-1);
  }
  int DidAlloc(void* pv) override {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_blocks.count(pv) != 0 || g_items.count(static_cast<ITEMIDLIST*>(pv)) != 0 ? 1 : 0;
  }
  void HeapMinimize() override {}
};

ShellAllocator g_allocator;

}  // namespace

ITEMIDLIST* NewItem(const UnicodeString& path) {
  auto* item = new ITEMIDLIST{path};
  std::lock_guard<std::mutex> guard(g_lock);
  g_items.insert(item);
  return item;
}

const UnicodeString* ItemPath(PCIDLIST_ABSOLUTE item) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Membership is tested by address before the item is read, so a freed pointer is not followed.
  // The returned path belongs to the item and ends with it.
  return item != nullptr && g_items.count(item) != 0 ? &item->path : nullptr;
}

ShellObjectCounts ShellObjectsInUse() {
  std::lock_guard<std::mutex> guard(g_lock);
  // All four figures are read under one lock and so describe the same moment.
  return {g_allocator_references, g_desktop_references, g_items.size(), g_blocks.size()};
}

void SetShellObjectFailuresForTesting(bool allocator_fails, bool desktop_fails) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_allocator_fails = allocator_fails;
  g_desktop_fails = desktop_fails;
}

bool AllocatorFailsForTesting() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_allocator_fails;
}

bool DesktopFailsForTesting() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_desktop_fails;
}

void CountDesktopReference(long change) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Floors at zero: a change of -1 at 0 leaves 0.
  g_desktop_references = g_desktop_references + change < 0 ? 0 : g_desktop_references + change;
}

}  // namespace os

HRESULT SHGetMalloc(IMalloc** ppMalloc) {
  if (ppMalloc == nullptr) {
    return E_INVALIDARG;
  }
  *ppMalloc = nullptr;
  if (os::AllocatorFailsForTesting()) {
    return E_OUTOFMEMORY;
  }
  os::g_allocator.AddRef();
  *ppMalloc = &os::g_allocator;
  return S_OK;
}
