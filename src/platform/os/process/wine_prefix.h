// The wine prefix in which Windows programs started by CreateProcessW run: one that belongs to
// this tool (the user's own prefix is never touched), set up so that COM1 to COM20 inside wine
// are the ports that the tool itself resolves (comname.h).
//
// Layout below the prefix folder:
//   dosdevices/comN          -> ../sorixupdater-ports/comN   (N = 1..20)
//   sorixupdater-ports/comN  -> the device that COMN resolves to, or not-connected
//   sorixupdater-ports/not-connected/   a folder: wine cannot open it as a port
// The prefix's registry (HKLM\Software\Wine\Ports) names sorixupdater-ports/comN for COM1 to
// COM20. Wine's device manager rewrites the comN links at the start of every wine session from that
// key and gives the next free numbers to the machine's ports; with the key it writes the links
// above, and none of the machine's ports gets one of the numbers 1 to 20.
// Why an absent port leads to a folder and not nowhere: wine opens /dev/ttyS(N-1) in place of a
// COMN whose link leads nowhere.
#pragma once

#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

// The COM ports that are kept in step with the tool's own resolution: COM1 to this.
inline constexpr unsigned kWinePortCount = 20;

// $XDG_DATA_HOME/sorixupdater/wine ($XDG_DATA_HOME only when it is an absolute path), else
// $HOME/.local/share/sorixupdater/wine. Empty when neither gives an absolute folder.
std::string ToolWinePrefix();

// The environment entries ("NAME=value") that put a wine process into the prefix: WINEPREFIX, and
// WINEDEBUG=-all and WINEDLLOVERRIDES without the Mono and Gecko installers unless the caller's
// environment already sets them.
std::vector<std::string> WinePrefixEnvironment(const std::string& prefix);

// The registry file (.reg text, CR LF) that pins COM1 to COM20 to the sorixupdater-ports links.
std::string WinePortsRegistryFile();

// Points sorixupdater-ports/comN at what COMN resolves to now (a device that exists; anything else,
// a simulated device included, is not connected), and dosdevices/comN at sorixupdater-ports/comN;
// makes sure z: leads to "/". Each link is replaced in one step. The prefix folder must exist.
DWORD PinWinePorts(const std::string& prefix);

// Makes the prefix ready for a start of a Windows program through `wine` (the path of the wine
// program): creates it on first use (wine's own set-up without any window or dialog, then the
// registry key above; blocks for tens of seconds), then pins the ports. Serialised between
// processes by a lock file beside the prefix. ERROR_SUCCESS, or the code of what failed
// (ERROR_GEN_FAILURE when a wine step did not succeed).
DWORD PrepareWinePrefix(const std::string& wine, const std::string& prefix);

}  // namespace os
