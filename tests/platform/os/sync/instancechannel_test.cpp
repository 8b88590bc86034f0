#include "platform/os/sync/instancechannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "ErrorText.h"
#include "Planted.h"
#include "ScopedEnv.h"
#include "ScopedHooks.h"
#include "TempDir.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/sync/mutex.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr char16_t kName[] = u"SorixUpdater";

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder_.Path().c_str(), 0700);
    os::SetMutexFolderForTesting(folder_.Path());
  }
  void TearDown() override { os::SetMutexFolderForTesting(std::nullopt); }

  std::string SocketPath() const { return folder_ / os::InstanceSocketName(kName); }

  // Serves one request on listener the way an event loop would: waits until it is readable,
  // then answers every waiting request with brought_forward. Returns the requests answered.
  static int Serve(os::InstanceListener& listener, bool brought_forward) {
    pollfd ready{listener.Descriptor(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) {
      ADD_FAILURE() << "no request came";
      return 0;
    }
    int answered = 0;
    for (os::UniqueFd request = listener.Accept(); request.Valid(); request = listener.Accept()) {
      os::InstanceListener::AnswerRequest(std::move(request), brought_forward);
      ++answered;
    }
    return answered;
  }

  TempDir folder_{"-instance"};
};

TEST_F(InstanceChannelTest, TheRunningCopyAnswersWhetherItsWindowCameForward) {
  auto listener = os::InstanceListener::Listen(kName);
  ASSERT_NE(listener, nullptr) << testing_support::ErrorText(GetLastError());
  for (const bool brought_forward : {true, false}) {
    auto asked =
        std::async(std::launch::async, [] { return os::RequestInstanceForward(kName, 10000); });
    EXPECT_EQ(Serve(*listener, brought_forward), 1);
    EXPECT_EQ(asked.get(), brought_forward);
  }
  // Nothing waits: Accept does not block.
  EXPECT_FALSE(listener->Accept().Valid());
}

TEST_F(InstanceChannelTest, TheSocketLiesBesideTheMutexAndIsTheUsersAlone) {
  auto listener = os::InstanceListener::Listen(kName);
  ASSERT_NE(listener, nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(os::InstanceSocketName(kName), "sorix-mutex-SorixUpdater.socket");
  EXPECT_EQ(os::InstanceListenerLockName(kName), "sorix-mutex-SorixUpdater.listener");
  EXPECT_NE(os::InstanceSocketName(u"SorixUpdater.socket"),
            os::InstanceSocketName(kName));  // a name cannot pose as another's socket

  listener.reset();
  EXPECT_NE(::lstat(SocketPath().c_str(), &st), 0) << "the socket stays after listening ended";
}

TEST_F(InstanceChannelTest, WithNobodyListeningTheRequestFailsAtOnce) {
  EXPECT_FALSE(os::RequestInstanceForward(kName, 10000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(InstanceChannelTest, OneListenerAtATimeAndTheNameIsFreeAgainAfterIt) {
  auto first = os::InstanceListener::Listen(kName);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(os::InstanceListener::Listen(kName), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Another name is another channel.
  EXPECT_NE(os::InstanceListener::Listen(u"Other"), nullptr);
  first.reset();
  auto second = os::InstanceListener::Listen(kName);
  ASSERT_NE(second, nullptr);
  auto asked =
      std::async(std::launch::async, [] { return os::RequestInstanceForward(kName, 10000); });
  EXPECT_EQ(Serve(*second, true), 1);
  EXPECT_TRUE(asked.get());
}

// A listener that crashed left its socket behind: nobody answers there, and a new listener takes
// its place.
TEST_F(InstanceChannelTest, ASocketLeftBehindByACrashIsReplaced) {
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);  // never listened, never removed: as a crash leaves it
  }
  EXPECT_FALSE(os::RequestInstanceForward(kName, 10000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  auto listener = os::InstanceListener::Listen(kName);
  ASSERT_NE(listener, nullptr) << testing_support::ErrorText(GetLastError());
  auto asked =
      std::async(std::launch::async, [] { return os::RequestInstanceForward(kName, 10000); });
  EXPECT_EQ(Serve(*listener, true), 1);
  EXPECT_TRUE(asked.get());
}

// A running copy that does not answer (busy in a long handler) does not keep the later copy.
TEST_F(InstanceChannelTest, ARequestNobodyAnswersEndsAtItsTimeOut) {
  auto listener = os::InstanceListener::Listen(kName);
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(os::RequestInstanceForward(kName, 50));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // The request still waits; answering a requester that has gone harms nobody.
  os::UniqueFd late = listener->Accept();
  ASSERT_TRUE(late.Valid());
  os::InstanceListener::AnswerRequest(std::move(late), true);
}

TEST_F(InstanceChannelTest, AFolderThatIsNotPrivateIsRefused) {
  ::chmod(folder_.Path().c_str(), 0755);
  EXPECT_EQ(os::InstanceListener::Listen(kName), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(os::RequestInstanceForward(kName, 10000));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Without a pinned folder: another user's session folder ($XDG_RUNTIME_DIR kept across su) and
// the name in the shared temporary folder taken first leave the channel to the user's own private
// folder, where a later copy reaches the running one.
TEST(InstanceChannelPerUser, PlantedFoldersDoNotSilenceTheChannel) {
  if (!testing_support::CanPlantForAnotherUser()) {
    GTEST_SKIP() << "another user's folders are planted only as root";
  }
  TempDir dir("instance-per-user");
  const std::string theirs = dir / "theirs";
  testing_support::PlantFolder(theirs);
  ::mkdir((dir / "tmp").c_str(), 01777);
  testing_support::PlantFolder(dir / ("tmp/sorix-runtime-" + std::to_string(::geteuid())));
  testing_support::ScopedSharedTempFolder temp_folder(dir / "tmp");
  {
    const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", theirs);
    const testing_support::ScopedEnv cache("XDG_CACHE_HOME", dir / "no-such-home/cache");
    auto listener = os::InstanceListener::Listen(kName);
    ASSERT_NE(listener, nullptr) << testing_support::ErrorText(GetLastError());
    auto asked =
        std::async(std::launch::async, [] { return os::RequestInstanceForward(kName, 10000); });
    pollfd ready{listener->Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    os::UniqueFd request = listener->Accept();
    ASSERT_TRUE(request.Valid());
    os::InstanceListener::AnswerRequest(std::move(request), true);
    EXPECT_TRUE(asked.get());
  }
  EXPECT_TRUE(fs::is_empty(theirs));
}

}  // namespace
