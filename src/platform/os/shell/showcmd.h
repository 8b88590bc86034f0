// Show commands (nCmdShow) of ShowWindow and ShellExecuteW, documented values. SW_HIDE and
// SW_SHOWNORMAL come with the process records, which use them for STARTUPINFOW's wShowWindow.
#pragma once

#include "platform/os/process/processtypes.h"

inline constexpr int SW_SHOWNOACTIVATE = 4;  // shown in its last place, not activated
inline constexpr int SW_SHOW = 5;            // shown and activated
inline constexpr int SW_SHOWNA = 8;          // shown as it is, not activated
