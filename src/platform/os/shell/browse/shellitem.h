// Item identifiers as records of our own, the shell's allocator that frees them, and the counts
// that tests read to see that every reference and item taken is given back.
#pragma once

#include <cstddef>

#include "platform/os/shell/browse/shlobj.h"
#include "platform/os/text/ustring.h"

struct ITEMIDLIST {
  UnicodeString path;  // absolute, normalised; "/" for the desktop
};

namespace os {

// A new item for path, known to the allocator until it is freed.
ITEMIDLIST* NewItem(const UnicodeString& path);
// The path of a live item; null for null, a freed item or a pointer that is none.
const UnicodeString* ItemPath(PCIDLIST_ABSOLUTE item);

struct ShellObjectCounts {
  long allocator_references = 0;  // handed out by SHGetMalloc and not yet released
  long desktop_references = 0;    // handed out by SHGetDesktopFolder and not yet released
  std::size_t items = 0;          // item identifiers not yet freed
  std::size_t blocks = 0;         // blocks from IMalloc::Alloc not yet freed
};
ShellObjectCounts ShellObjectsInUse();

// Test hooks: make SHGetMalloc or SHGetDesktopFolder fail (E_OUTOFMEMORY, E_FAIL).
void SetShellObjectFailuresForTesting(bool allocator_fails, bool desktop_fails);
bool AllocatorFailsForTesting();
bool DesktopFailsForTesting();

// The counts of the desktop folder's references, kept beside the allocator's.
void CountDesktopReference(long change);

}  // namespace os
