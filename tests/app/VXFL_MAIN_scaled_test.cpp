// The main window on a scaled screen, run as the real executable with QT_SCALE_FACTOR=2 (the
// scale is fixed when the application object is made, so it takes a process of its own).
#include <signal.h>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ChildProgram.h"
#include "Files.h"
#include "TempDir.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/sync/instancechannel.h"
#include "platform/os/sync/mutex.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Utf16File;

// The integer of key in the settings file the tool wrote (UTF-16 LE behind its mark, CR LF).
std::optional<int> SavedInteger(const std::string& bytes, const std::u16string& key) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const std::u16string line = u"\r\n" + key + u"=";
  const auto at = text.find(line);
  if (at == std::u16string::npos) {
    return std::nullopt;
  }
  const auto end = text.find(u'\r', at + line.size());
  const std::u16string value = text.substr(at + line.size(), end - at - line.size());
  return std::stoi(std::string(value.begin(), value.end()));
}

class ScaledScreenTest : public ::testing::Test {
 protected:
  ScaledScreenTest() { os::SetMutexFolderForTesting(runtime_.Path()); }
  ~ScaledScreenTest() override { os::SetMutexFolderForTesting(std::nullopt); }

  // Runs the tool on the offscreen platform at scale 2 over the settings given, until it has
  // shown its window, then ends it the normal way; returns the settings file it left.
  std::string RunScaled(const std::u16string& settings) {
    const fs::path built(SORIX_UPDATER_EXE);
    if (!fs::exists(tool_dir_ / "SorixUpdater")) {
      fs::copy_file(built, tool_dir_ / "SorixUpdater");
      fs::copy(built.parent_path() / "Lang", tool_dir_ / "Lang", fs::copy_options::recursive);
    }
    testing_support::WriteBytes(tool_dir_ / "SorixUpdater.ini", Utf16File(settings));
    testing_support::Child tool({tool_dir_ / "SorixUpdater"}, {{"XDG_RUNTIME_DIR", runtime_.Path()},
                                                               {"QT_QPA_PLATFORM", "offscreen"},
                                                               {"QT_SCALE_FACTOR", "2"}});
    EXPECT_TRUE(tool.Started());
    // The window is up once the copy answers a request to come forward.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool shown = false;
    while (!shown && tool.Running() && std::chrono::steady_clock::now() < deadline) {
      shown = os::RequestInstanceForward(u"SorixUpdater", 1000);
      if (!shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_TRUE(shown) << tool.OutputSoFar() << tool.ErrorsSoFar();
    tool.Signal(SIGTERM);
    EXPECT_TRUE(tool.WaitFor(std::chrono::seconds(60))) << "the tool did not close";
    const testing_support::ProgramResult result = tool.Wait();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return testing_support::ReadBytes(tool_dir_ / "SorixUpdater.ini");
  }

  testing_support::TempDir runtime_{"scaled"};
  testing_support::TempDir tool_dir_{"scaled-tool"};
};

// At scale 2 the offscreen platform's screen shows half as many of the window's pixels either way.
// The settings count in those scaled pixels (a position that fits is saved as it was read, not
// doubled or halved), and a window that would not fit wholly on the screen is moved onto it.
TEST_F(ScaledScreenTest, ThePositionCountsInScaledPixelsAndAllOfTheWindowIsOnTheScreen) {
  // This process runs on the same platform at scale 1.
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size() / 2;
  const int client_width = 312;
  const int client_height = 143;
  struct Case {
    const char* name;
    int x;
    int y;
    bool kept;  // saved back as read
  };
  const Case cases[] = {
      {"fits", 20, 30, true},
      {"past the right edge, the title bar on the screen", screen.width() - 100, 30, false},
      {"past the bottom edge", 20, screen.height() - 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved =
        RunScaled(u"[Main]\nX=" + IntToStr(c.x) + u"\nY=" + IntToStr(c.y) + u"\nComPort=COM3\n");
    const std::optional<int> x = SavedInteger(saved, u"X");
    const std::optional<int> y = SavedInteger(saved, u"Y");
    ASSERT_TRUE(x && y);
    EXPECT_GE(*x, 0);
    EXPECT_GE(*y, 0);
    EXPECT_LE(*x + client_width, screen.width());
    EXPECT_LE(*y + client_height, screen.height());
    if (c.kept) {
      EXPECT_EQ(*x, c.x);
      EXPECT_EQ(*y, c.y);
    }
  }
}

}  // namespace
