// The tool's wine prefix created by Debian's wine on first use. Runs first among the wine tests,
// which use the prefix it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "ScopedEnv.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/wine_prefix.h"

namespace {

using testing_support::ReadBytes;
using testing_support::ScopedEnv;

namespace fs = std::filesystem;

TEST(WineSetup, CreatesTheToolsPrefixOnFirstUse) {
  std::error_code ec;
  // A prefix left by an earlier run would skip the creation under test, so the data folder is
  // deleted first; with `ec` passed, a failed deletion does not throw.
  fs::remove_all(SORIX_WINE_DATA, ec);
  ScopedEnv data("XDG_DATA_HOME", SORIX_WINE_DATA);
  const auto wine = os::FindRunnableInPath("wine");
  ASSERT_TRUE(wine) << "wine is not installed";
  const std::string prefix = os::ToolWinePrefix();
  ASSERT_EQ(prefix, std::string(SORIX_WINE_DATA) + "/sorixupdater/wine");

  ASSERT_EQ(os::PrepareWinePrefix(*wine, prefix), ERROR_SUCCESS)
      << ReadBytes(prefix + "/sorixupdater-setup.log");

  EXPECT_TRUE(fs::is_directory(prefix + "/drive_c"));
  const std::string registry = ReadBytes(prefix + "/system.reg");
  // The literal's four backslashes are two in the searched text, because system.reg stores key
  // names with doubled backslashes.
  EXPECT_NE(registry.find("[Software\\\\Wine\\\\Ports]"), std::string::npos);
  for (unsigned n = 1; n <= 20; ++n) {
    const std::string name = "com" + std::to_string(n);
    // The quote after the number keeps COM1 from matching the COM10 entry.
    EXPECT_NE(registry.find("\"COM" + std::to_string(n) + "\"=\"../sorixupdater-ports/" + name),
              std::string::npos)
        << name;
    // With `ec`, a missing link yields an empty path and a failed expectation, so the remaining
    // ports are still checked.
    EXPECT_EQ(fs::read_symlink(prefix + "/dosdevices/" + name, ec).string(),
              "../sorixupdater-ports/" + name);
  }
}

}  // namespace
