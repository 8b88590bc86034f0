// A stand-in for the desktop's opener: for one scope PATH holds only an xdg-open that is the
// recording child, so that opening a target starts it instead, opens nothing, and records how it
// was started.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "RecordFormat.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace testing_support {

class RecordingOpener {
 public:
  RecordingOpener();

  // A folder of the opener's own (its record file lies there), free for a test's files.
  const std::string& Folder() const { return files_.Path(); }
  // The records of count starts; nobody waits for the opener, so this waits for them (at most a
  // minute, against a hang).
  std::vector<Record> Records(std::size_t count) const;

 private:
  TempDir bin_{"bin"};
  TempDir files_{"files"};
  ScopedEnv path_;
  ScopedEnv record_;
};

}  // namespace testing_support
