// The temporary copies of the file-tree operations: what a copy that is killed half way leaves in
// the destination folder goes with the next copy into that folder, and nothing of a copy that
// still runs does.
#include "platform/os/shell/fileop/filetree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "Files.h"
#include "ShellTestBench.h"
#include "platform/os/core/winerror.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::Names;
using testing_support::ReadBytes;
using testing_support::RunFileOp;
using testing_support::WriteBytes;

constexpr FILEOP_FLAGS kQuiet = FOF_NOCONFIRMATION | FOF_SILENT;

class CopyLeftoversTest : public ::testing::Test, protected testing_support::ShellTestBench {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "src/tree/inner");
    fs::create_directory(dir_ / "dst");
    fs::create_directory(dir_ / "other");
    WriteBytes(dir_ / "src/big", std::string(std::size_t{1} << 20, 'b'));  // four blocks
    WriteBytes(dir_ / "src/tree/inner/big", std::string(std::size_t{1} << 20, 't'));
    WriteBytes(dir_ / "src/a.txt", "alpha");
    WriteBytes(dir_ / "src/b.txt", "bravo");
  }

  // Waits until the copy of writer (a process of its own) has its first bytes in its temporary
  // copy in dst and stops there; the name of that copy.
  std::string AwaitTemporaryCopy(Child& writer) {
    EXPECT_TRUE(writer.AwaitOutput("copying\n")) << writer.ErrorsSoFar();
    const std::vector<std::string> names = Names(P("dst"));
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : names.front();
  }
};

TEST_F(CopyLeftoversTest, AKilledCopyGoesWithTheNextCopyIntoItsFolder) {
  Child writer({LEFTOVER_WRITER, "copy", P("src/big"), P("dst/big")});
  const std::string temp = AwaitTemporaryCopy(writer);
  ASSERT_TRUE(temp.starts_with(".sorix-")) << temp;
  EXPECT_GT(fs::file_size(P("dst/" + temp)), 0u);

  // While the copy runs (stopped half way), its file stays.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("dst")}, kQuiet).code, 0);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{temp, "a.txt"}));

  writer.Signal(SIGKILL);
  EXPECT_EQ(writer.Wait().signal, SIGKILL);
  // A copy into another folder leaves it; the next copy into its own folder removes it.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("other")}, kQuiet).code, 0);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{temp, "a.txt"}));
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/b.txt")}, {P("dst")}, kQuiet).code, 0);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadBytes(P("dst/b.txt")), "bravo");
}

TEST_F(CopyLeftoversTest, AKilledFolderCopyGoesWholeWhateverItsModes) {
  Child writer({LEFTOVER_WRITER, "copy", P("src/tree"), P("dst/tree")});
  const std::string temp = AwaitTemporaryCopy(writer);
  ASSERT_TRUE(fs::is_directory(P("dst/" + temp + "/inner"))) << temp;
  writer.Signal(SIGKILL);
  writer.Wait();
  // As a folder copied whole would have been left: read-only below its top.
  WriteBytes(P("dst/" + temp + "/inner/done"), "d");
  ::chmod(P("dst/" + temp + "/inner").c_str(), 0500);

  {
    const testing_support::ScopedPermissionsApply permissions;  // for root too
    EXPECT_EQ(RunFileOp(FO_COPY, {P("src/b.txt")}, {P("dst")}, kQuiet).code, 0);
  }
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"b.txt"});
}

// The same sweep serves the copy that the trash makes of an item from another file system.
TEST_F(CopyLeftoversTest, CopiesIntoTheTrashSweepItToo) {
  testing_support::ScopedTmpfs usb("2m");
  if (!usb.Mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  WriteBytes(usb / (".Trash-" + std::to_string(::geteuid())), "a file: no trash of its own there");
  WriteBytes(usb / "song.ogg", "la la");
  const std::string files = P("data/Trash/files");
  fs::create_directories(files);
  fs::create_directories(P("data/Trash/info"));
  Child writer({LEFTOVER_WRITER, "copy", P("src/big"), files + "/big"});
  ASSERT_TRUE(writer.AwaitOutput("copying\n")) << writer.ErrorsSoFar();
  writer.Signal(SIGKILL);
  writer.Wait();
  ASSERT_EQ(Names(files).size(), 1u);

  EXPECT_EQ(RunFileOp(FO_DELETE, {usb / "song.ogg"}, {}, FOF_ALLOWUNDO | kQuiet).code, 0);
  EXPECT_EQ(Names(files), std::vector<std::string>{"song.ogg"});
}

}  // namespace
