/*
 * Links the recorder in as xdg-open; bin_ and files_ must stay declared before path_ and record_,
 * whose initialisers use them.
 */
#include "RecordingOpener.h"

#include "HelperPrograms.h"
#include "Records.h"

namespace testing_support {

RecordingOpener::RecordingOpener()
    : path_("PATH", bin_.Path()), record_("SORIX_RECORD_FILE", files_ / "record") {
  std::filesystem::create_symlink(ArgvRecorderPath(), bin_ / "xdg-open");
}

std::vector<Record> RecordingOpener::Records(std::size_t count) const {
  return AwaitRecords(files_ / "record", count);
}

}  // namespace testing_support
