// Handle objects that stand for a descriptor (a pipe end, a port, a file). CreateProcessW uses
// them to put such a handle on a child's standard input, output or error.
#pragma once

#include "platform/os/core/handles.h"
#include "platform/os/core/uniquefd.h"

namespace os {

// Contract: Fd() is the object's open descriptor, and it stays open for as long as the object
// lives (close it in the destructor, not in OnClose), so that a caller holding the object may
// duplicate it at any time. -1 when the object has no descriptor.
class FdObject : public KernelObject {
 public:
  virtual int Fd() const = 0;
};

}  // namespace os
