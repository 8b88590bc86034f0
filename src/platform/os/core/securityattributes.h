// The security record that object-creating calls take (CreateProcessW, CreateMutexW, ...).
// Access control lists have no counterpart here: the descriptor is accepted and not used, and
// handles are never inherited except as a child's standard handles (see process.h).
#pragma once

#include "platform/os/core/wintypes.h"

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
