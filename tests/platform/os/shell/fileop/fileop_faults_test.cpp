// SHFileOperationW when things go wrong: a full disk, a failing write, a cancel in the middle of a
// copy, folders that may not be changed. Nothing may be lost and no half-written file may appear.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "ShellTestBench.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/fileop.h"
#include "platform/os/shell/fileop/filetree.h"
#include "platform/os/text/codepage.h"

namespace {

using os::FileAnswer;
using testing_support::Exists;
using testing_support::Names;
using testing_support::ReadBytes;
using testing_support::RunFileOp;
using testing_support::ScopedEnv;
using testing_support::ScopedPermissionsApply;
using testing_support::ScopedTmpfs;
using testing_support::TempDir;
using testing_support::WriteBytes;

class FileOpFaultTest : public ::testing::Test, protected testing_support::ShellTestBench {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "src/tree/inner");
    std::filesystem::create_directory(dir_ / "dst");
    WriteBytes(dir_ / "src/big", std::string(200 * 1024, 'b'));
    WriteBytes(dir_ / "src/huge", std::string(2 * 1024 * 1024, 'h'));
    WriteBytes(dir_ / "src/small", "small");
    WriteBytes(dir_ / "src/tree/one", std::string(300 * 1024, '1'));
    WriteBytes(dir_ / "src/tree/inner/two", "2");
  }
  void TearDown() override { os::SetWriteFaultHookForTesting(nullptr); }
};

TEST_F(FileOpFaultTest, AFullDiskLeavesNothingBehindAndHarmsNothing) {
  ScopedTmpfs small("64k");
  if (!small.Mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here; the injected failure below covers it";
  }
  WriteBytes(small / "big", "the old file");
  struct Case {
    const char* what;
    UINT func;
    FILEOP_FLAGS flags;
  };
  for (const Case& c : {Case{"a copy over a file", FO_COPY, FOF_NOCONFIRMATION},
                        Case{"a move over a file", FO_MOVE, FOF_NOCONFIRMATION}}) {
    const auto result = RunFileOp(c.func, {P("src/big")}, {small.Path()}, c.flags);
    EXPECT_EQ(result.code, static_cast<int>(ERROR_DISK_FULL)) << c.what;
    EXPECT_EQ(Names(small.Path()), std::vector<std::string>{"big"}) << c.what;
    EXPECT_EQ(ReadBytes(small / "big"), "the old file") << c.what;
    EXPECT_EQ(ReadBytes(P("src/big")).size(), 200u * 1024) << c.what;
  }
  ::unlink((small / "big").c_str());
  // A folder that does not fit: neither it nor any part of it appears; the source stays whole.
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/small"), P("src/tree")}, {small.Path()}, 0).code,
            static_cast<int>(ERROR_DISK_FULL));
  EXPECT_EQ(Names(small.Path()), std::vector<std::string>{"small"});  // done before the failure
  EXPECT_EQ(ReadBytes(P("src/tree/one")).size(), 300u * 1024);
  EXPECT_EQ(ReadBytes(P("src/tree/inner/two")), "2");
  ASSERT_FALSE(host_.FileErrors().empty());
  EXPECT_EQ(host_.FileErrors().back().code, ERROR_DISK_FULL);
  EXPECT_EQ(host_.FileErrors().back().caption, u"Error Moving");
}

TEST_F(FileOpFaultTest, AFailingWriteLeavesNothingBehindAndHarmsNothing) {
  WriteBytes(P("dst/huge"), "the old file");
  int blocks = 0;
  os::SetWriteFaultHookForTesting([&](const std::string& target) {
    EXPECT_EQ(target, P("dst/huge"));  // the final name, never the temporary one
    return ++blocks == 3 ? ENOSPC : 0;
  });
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/huge")}, {P("dst")}, FOF_NOCONFIRMATION).code,
            static_cast<int>(ERROR_DISK_FULL));
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"huge"});
  EXPECT_EQ(ReadBytes(P("dst/huge")), "the old file");

  // A folder copy that fails inside: the unfinished folder is gone.
  blocks = 0;
  os::SetWriteFaultHookForTesting([&](const std::string&) { return ++blocks == 2 ? EIO : 0; });
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/tree")}, {P("dst")}, FOF_NOERRORUI).code,
            static_cast<int>(ERROR_GEN_FAILURE));
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"huge"});
  EXPECT_TRUE(host_.FileErrors().size() == 1u);
}

// A limit on the size of the files this process writes (RLIMIT_FSIZE), for as long as the object
// lives: past it the kernel refuses a write with EFBIG, a real refusal in the middle of a copy,
// as a full disk gives one. SIGXFSZ, which would end the process, is ignored meanwhile.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    previous_signal_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_signal_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  rlimit before_{};
  bool ok_ = false;
  sighandler_t previous_signal_ = SIG_DFL;
};

TEST_F(FileOpFaultTest, AWriteTheSystemRefusesMidCopyLeavesNothingBehind) {
  WriteBytes(P("dst/big"), "the old file");
  DWORD file_code = 0;
  DWORD folder_code = 0;
  {
    const ScopedFileSizeLimit limit(64 * 1024);  // the copies below write 200 and 300 KiB
    ASSERT_TRUE(limit.Ok());
    file_code =
        static_cast<DWORD>(RunFileOp(FO_COPY, {P("src/big")}, {P("dst")}, FOF_NOCONFIRMATION).code);
    folder_code =
        static_cast<DWORD>(RunFileOp(FO_COPY, {P("src/tree")}, {P("dst")}, FOF_NOERRORUI).code);
  }
  // The reason is the system's own, kept with its text.
  EXPECT_EQ(file_code, os::ErrorFromErrno(EFBIG));
  EXPECT_EQ(folder_code, os::ErrorFromErrno(EFBIG));
  ASSERT_EQ(host_.FileErrors().size(), 1u) << "FOF_NOERRORUI silences the second report";
  EXPECT_EQ(host_.FileErrors()[0].code, os::ErrorFromErrno(EFBIG));
  // The file it would have replaced is untouched; no part-written file or folder is left.
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"big"});
  EXPECT_EQ(ReadBytes(P("dst/big")), "the old file");
  // The sources are whole.
  EXPECT_EQ(ReadBytes(P("src/big")).size(), 200u * 1024);
  EXPECT_EQ(ReadBytes(P("src/tree/one")).size(), 300u * 1024);
  EXPECT_EQ(ReadBytes(P("src/tree/inner/two")), "2");
}

TEST_F(FileOpFaultTest, CancelInTheMiddleOfACopy) {
  // Each block written moves the clock on 600 ms: the progress window opens at the second block
  // (after its moment of 1000 ms) and the user cancels at its second update.
  os::SetWriteFaultHookForTesting([&](const std::string&) {
    clock_.Advance(600);
    return 0;
  });
  host_.CancelFileProgressAt(2);
  const auto result =
      RunFileOp(FO_COPY, {P("src/small"), P("src/huge"), P("src/tree")}, {P("dst")}, 0);
  EXPECT_EQ(result.code, static_cast<int>(ERROR_CANCELLED));
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"small"});  // finished before the cancel
  EXPECT_EQ(ReadBytes(P("src/huge")).size(), 2u * 1024 * 1024);
  EXPECT_EQ(host_.FileProgressWindows(), 1);
  ASSERT_EQ(host_.FileProgressUpdates().size(), 2u);
  const os::FileProgressState& shown = host_.FileProgressUpdates().front();
  EXPECT_EQ(shown.title, u"Copying...");
  EXPECT_EQ(shown.from, os::FromUtf8(P("src/huge")));
  EXPECT_EQ(shown.to, os::FromUtf8(P("dst/huge")));
  EXPECT_GT(shown.done_bytes, 0u);
  EXPECT_EQ(shown.total_bytes, 5u + 2 * 1024 * 1024 + 300 * 1024 + 1);
  EXPECT_TRUE(host_.FileErrors().empty());  // a cancel is no error to report
}

TEST_F(FileOpFaultTest, CancelWhileMovingAcrossFileSystems) {
  ScopedTmpfs other("8m");
  if (!other.Mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  os::SetWriteFaultHookForTesting([&](const std::string&) {
    clock_.Advance(600);
    return 0;
  });
  host_.CancelFileProgressAt(1);
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/tree")}, {other.Path()}, 0).code,
            static_cast<int>(ERROR_CANCELLED));
  EXPECT_TRUE(Names(other.Path()).empty());
  EXPECT_EQ(ReadBytes(P("src/tree/one")).size(), 300u * 1024);
  EXPECT_EQ(ReadBytes(P("src/tree/inner/two")), "2");
}

TEST_F(FileOpFaultTest, ProgressStaysAwayWhenQuickOrSilent) {
  os::SetWriteFaultHookForTesting([&](const std::string&) {
    clock_.Advance(600);
    return 0;
  });
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/huge")}, {P("dst")}, FOF_SILENT).code, 0);
  EXPECT_EQ(host_.FileProgressWindows(), 0);
  os::SetWriteFaultHookForTesting(nullptr);
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/tree")}, {P("dst")}, 0).code, 0);
  EXPECT_EQ(host_.FileProgressWindows(), 0);

  // FOF_SIMPLEPROGRESS: the caller's title, no names.
  os::SetWriteFaultHookForTesting([&](const std::string&) {
    clock_.Advance(600);
    return 0;
  });
  const std::u16string from = testing_support::NameList({P("src/huge")});
  const std::u16string to = testing_support::NameList({P("dst/again")});
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_COPY;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_SIMPLEPROGRESS;
  op.lpszProgressTitle = u"Backing up";
  EXPECT_EQ(SHFileOperationW(&op), 0);
  ASSERT_FALSE(host_.FileProgressUpdates().empty());
  EXPECT_EQ(host_.FileProgressUpdates().back().title, u"Backing up");
  EXPECT_TRUE(host_.FileProgressUpdates().back().from.empty());
  EXPECT_EQ(host_.FileProgressUpdates().back().done_bytes, 2u * 1024 * 1024);
}

TEST_F(FileOpFaultTest, FoldersThatMayNotChange) {
  std::filesystem::create_directories(P("ro/sealed"));
  WriteBytes(P("ro/file"), "kept");
  WriteBytes(P("ro/sealed/inside"), "kept too");
  ::chmod(P("ro/sealed").c_str(), 0555);
  std::filesystem::create_directory(P("closed"));
  ::chmod(P("closed").c_str(), 0555);
  {
    ScopedPermissionsApply permissions;
    // Into a folder that may not be written: nothing appears.
    EXPECT_EQ(RunFileOp(FO_COPY, {P("src/small")}, {P("closed")}, FOF_NOERRORUI).code,
              static_cast<int>(ERROR_ACCESS_DENIED));
    // A tree with a sealed folder is not deleted for good at all, rather than in part.
    const auto result = RunFileOp(FO_DELETE, {P("ro")}, {}, FOF_NOCONFIRMATION);
    EXPECT_EQ(result.code, static_cast<int>(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(host_.FileErrors().empty());
    EXPECT_EQ(host_.FileErrors().back().path, os::FromUtf8(P("ro/sealed")));
  }
  EXPECT_TRUE(Names(P("closed")).empty());
  EXPECT_EQ(ReadBytes(P("ro/file")), "kept");
  EXPECT_EQ(ReadBytes(P("ro/sealed/inside")), "kept too");

  // A copy of a read-only folder is read-only too, with everything inside.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("ro")}, {P("dst")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("dst/ro/sealed/inside")), "kept too");
  EXPECT_EQ(std::filesystem::status(P("dst/ro/sealed")).permissions(),
            std::filesystem::perms(0555));
}

TEST_F(FileOpFaultTest, AMoveAcrossFileSystemsThatCouldNotFinishNeverStarts) {
  ScopedTmpfs other("1m");
  if (!other.Mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  std::filesystem::create_directories(P("ro/sealed"));
  WriteBytes(P("ro/sealed/inside"), "kept");
  ::chmod(P("ro/sealed").c_str(), 0555);
  {
    ScopedPermissionsApply permissions;
    EXPECT_EQ(RunFileOp(FO_MOVE, {P("ro")}, {other.Path()}, FOF_NOERRORUI).code,
              static_cast<int>(ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(Names(other.Path()).empty());
  EXPECT_EQ(ReadBytes(P("ro/sealed/inside")), "kept");
}

}  // namespace
