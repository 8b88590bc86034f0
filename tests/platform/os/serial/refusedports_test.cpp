// Serial devices refused for want of permission: the tty backend notes them (and only them: a port
// held by another is refused too, but joining a group would not help), and the advice names each
// device, its group and what to do.
#include "platform/os/serial/refusedports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PtyPair.h"
#include "Unprivileged.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/serial_posix.h"

namespace {

TEST(RefusedPorts, AdviceNamesEachDeviceAndEachGroupToJoinOnce) {
  const struct {
    const char* what;
    std::vector<os::RefusedPort> refused;
    std::string expected;
  } cases[] = {
      {"none", {}, ""},
      {"one",
       {{"/dev/ttyUSB0", "dialout"}},
       "SorixUpdater: no permission to open /dev/ttyUSB0 (it belongs to the group dialout).\n"
       "SorixUpdater: join the group dialout (sudo adduser \"$USER\" dialout), then log out and in "
       "again, and search once more.\n"},
      {"two of one group, one without a group",
       {{"/dev/ttyUSB0", "dialout"}, {"/dev/ttyACM0", "dialout"}, {"/dev/gone", ""}},
       "SorixUpdater: no permission to open /dev/ttyUSB0 (it belongs to the group dialout).\n"
       "SorixUpdater: no permission to open /dev/ttyACM0 (it belongs to the group dialout).\n"
       "SorixUpdater: no permission to open /dev/gone.\n"
       "SorixUpdater: join the group dialout (sudo adduser \"$USER\" dialout), then log out and in "
       "again, and search once more.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::RefusedPortsAdvice(c.refused), c.expected) << c.what;
  }
}

TEST(RefusedPorts, NotedOnceEachWithTheDevicesGroupAndTakenOnce) {
  os::TakeRefusedPorts();
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  os::NoteRefusedPort("/dev/null");
  os::NoteRefusedPort("/dev/../dev/null");  // the same device
  const auto refused = os::TakeRefusedPorts();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].device, "/dev/null");
  EXPECT_EQ(refused[0].group, st.st_gid == 0 ? "root" : refused[0].group);
  EXPECT_TRUE(os::TakeRefusedPorts().empty());
}

// A terminal device that the user may not open is noted; one that is only held by another open is
// refused as well, but not noted.
TEST(RefusedPorts, TheTtyBackendNotesAPermissionRefusalOnly) {
  testing_support::PtyPair held;
  std::shared_ptr<os::SerialPort> first;
  ASSERT_EQ(os::OpenTtySerialPort(held.Terminal(), GENERIC_READ | GENERIC_WRITE, &first),
            static_cast<DWORD>(ERROR_SUCCESS));
  if (::geteuid() == 0) {  // the user the test becomes may open it, and finds it held
    ASSERT_EQ(::chown(held.Terminal().c_str(), testing_support::kUnprivilegedUid, -1), 0);
  }
  testing_support::PtyPair barred;
  ASSERT_EQ(::chmod(barred.Terminal().c_str(), 0), 0);  // nobody but root may open it
  os::TakeRefusedPorts();
  testing_support::RunUnprivileged({}, [&] {
    std::shared_ptr<os::SerialPort> port;
    EXPECT_EQ(os::OpenTtySerialPort(held.Terminal(), GENERIC_READ | GENERIC_WRITE, &port),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(os::TakeRefusedPorts().empty()) << "a held port is no matter of permission";
    EXPECT_EQ(os::OpenTtySerialPort(barred.Terminal(), GENERIC_READ | GENERIC_WRITE, &port),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const auto refused = os::TakeRefusedPorts();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].device, barred.Terminal());
  });
}

}  // namespace
