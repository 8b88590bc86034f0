#include "platform/os/core/dirstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "platform/os/core/uniquefd.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class DirStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WriteBytes(dir_ / "b.txt", "b");
    testing_support::WriteBytes(dir_ / "a", "a");
    std::filesystem::create_directory(dir_ / "sub");
  }

  testing_support::TempDir dir_{"dirstream"};
  const std::vector<std::string> expected_{"a", "b.txt", "sub"};
};

TEST_F(DirStreamTest, ListsAFolderByPathWithoutDotEntries) {
  os::DirStream dir = os::DirStream::Open(dir_.Path());
  ASSERT_TRUE(dir.Valid()) << std::strerror(errno);
  std::vector<std::string> names;
  EXPECT_EQ(dir.ReadNames(&names), 0);
  EXPECT_EQ(Sorted(names), expected_);
  // At the end, Next says so with errno 0.
  errno = EINVAL;
  EXPECT_EQ(dir.Next(), nullptr);
  EXPECT_EQ(errno, 0);
}

// The listing has a descriptor of its own: the caller's stays open, and a second listing of the
// same descriptor starts from the beginning again.
TEST_F(DirStreamTest, ListsAnOpenFolderFromItsStartAndLeavesTheDescriptorOpen) {
  const os::UniqueFd folder(::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid()) << std::strerror(errno);
  for (int round = 0; round < 2; ++round) {
    os::DirStream dir = os::DirStream::OpenAt(folder.Get());
    ASSERT_TRUE(dir.Valid()) << std::strerror(errno);
    std::vector<std::string> names;
    EXPECT_EQ(dir.ReadNames(&names), 0);
    EXPECT_EQ(Sorted(names), expected_) << "round " << round;
  }
  EXPECT_EQ(::fcntl(folder.Get(), F_GETFD), FD_CLOEXEC) << "the caller's descriptor was closed";
}

TEST_F(DirStreamTest, FailuresToOpenLeaveErrno) {
  errno = 0;
  EXPECT_FALSE(os::DirStream::Open(dir_ / "missing").Valid());
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(os::DirStream::Open(dir_ / "a").Valid());
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_FALSE(os::DirStream::OpenAt(-1).Valid());
  EXPECT_EQ(errno, EBADF);
  // A descriptor of a file is no folder; the caller's descriptor stays open all the same.
  const os::UniqueFd file(::open((dir_ / "a").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.Valid());
  errno = 0;
  EXPECT_FALSE(os::DirStream::OpenAt(file.Get()).Valid());
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(::fcntl(file.Get(), F_GETFD), FD_CLOEXEC);
}

// The stream's descriptor goes with it, also after a move; closing keeps errno.
TEST_F(DirStreamTest, ClosesItsDescriptorOnceAndKeepsErrno) {
  const auto open_descriptors = [] {
    std::vector<std::string> names;
    os::DirStream::Open("/proc/self/fd").ReadNames(&names);
    return names.size();
  };
  const std::size_t before = open_descriptors();
  {
    os::DirStream first = os::DirStream::Open(dir_.Path());
    ASSERT_TRUE(first.Valid());
    os::DirStream second = std::move(first);
    EXPECT_FALSE(first.Valid());  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_TRUE(second.Valid());
    second = os::DirStream::Open(dir_.Path());  // the first stream closes here
    EXPECT_EQ(open_descriptors(), before + 1);
    errno = EACCES;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
