// A stage for the port operations and the device search: the main window's stage (a temporary
// folder as the executable's folder, the scripted dialog host) with a language file that holds
// the search's texts, the machine's own serial ports out of reach, and the virtual clock, so that
// every pause is counted and none is waited for.
#pragma once

#include <string>

#include "MainWindowFixture.h"
#include "platform/os/core/clock.h"
#include "platform/os/serial/comname.h"

class DeviceTest : public MainWindowTest {
 protected:
  DeviceTest();
  ~DeviceTest() override;

  // The main window, shown: its language file loaded, COM1 selected (no settings file).
  TVXFL_MAIN* ShowMain();

  // Makes a folder dosdevices/ beside the executable and an entry com<n> in it linked to target.
  void Link(int port, const std::string& target) const;

  os::VirtualClock clock_;
  os::ScopedClock clock_scope_{clock_};
  // No name can reach a port of the machine: only what a test registers or links answers.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
};

// The texts of the search's boxes as the stage's language file gives them.
inline constexpr char16_t kAskText[] = u"Search the ports?";
// As written in the file: the backslash-n pair becomes a line break in the box.
inline constexpr char16_t kFoundText[] = u"Found on %s.\\nSelected.";
inline constexpr char16_t kFailedText[] = u"No device answered.";
