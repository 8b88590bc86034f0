// Dropped-file lists: a drop of local files reaches a window's Dispatch as WM_DROPFILES with an
// HDROP in WParam, which names the list of dropped paths until DragFinish frees it. Every call is
// thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

struct HDROP__;
using HDROP = HDROP__*;

// index 0xFFFFFFFF: the number of dropped files. Otherwise the path of file index: with a null
// buffer its length in UTF-16 units without the terminating zero; with a buffer of cch units the
// path cut to cch - 1 units and a zero, returning the units copied. 0 for an unknown or freed
// handle and for an index past the end.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT cch);

// Frees the drop handle; an unknown or already freed handle is ignored.
void DragFinish(HDROP drop);

namespace forms {

// Makes a drop handle over paths; the receiver frees it with DragFinish.
HDROP CreateDropHandle(std::vector<UnicodeString> paths);

// Drop handles not yet freed; for tests that check nothing is left behind.
std::size_t OpenDropHandleCount();

}  // namespace forms
