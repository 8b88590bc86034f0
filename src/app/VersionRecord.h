// The executable's version record: its name, version and description.
#pragma once

#include "platform/os/text/ustring.h"

struct VersionRecord {
  UnicodeString FileDescription;
  UnicodeString FileVersion;
  UnicodeString ProductVersion;
  UnicodeString InternalName;
  UnicodeString OriginalFilename;
  UnicodeString ProductName;
};

const VersionRecord& ApplicationVersionRecord();

// Names the application after the record (name, version, desktop entry). Call before the
// application starts.
void ApplyVersionRecord();
