// How a COM name finds its port: parsing, the count of the machine's ports over a fake listing,
// dosdevices entries beside the executable, simulated devices first. Nothing here opens a port of
// the machine: every test installs a listing of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace fs = std::filesystem;

namespace {

// Numbers run from 1 to 2147483647, in ASCII digits without a leading zero; letter case does not
// matter. A trailing colon is refused here, although BuildCommDCBW accepts one in its prefix.
TEST(ComName, Parsing) {
  struct Case {
    const char16_t* name;
    std::optional<unsigned> number;
  };
  const Case cases[] = {
      {u"COM1", 1},
      {u"COM3", 3},
      {u"com15", 15},
      {u"CoM256", 256},
      {u"COM2147483647", 2147483647u},
      {u"COM2147483648", std::nullopt},
      {u"COM0", std::nullopt},
      {u"COM03", std::nullopt},
      {u"COM", std::nullopt},
      {u"COM3:", std::nullopt},
      {u"COM 3", std::nullopt},
      {u"LPT1", std::nullopt},
      {u"", std::nullopt},
      {u"COM-1", std::nullopt},
      {u"CÖM1", std::nullopt},
      {u"COM１", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::ParseComName(c.name), c.number) << os::ToUtf8(c.name);
  }
  EXPECT_EQ(os::ParseComDevicePath(u"\\\\.\\COM3"), 3u);
  EXPECT_EQ(os::ParseComDevicePath(u"\\\\.\\com15"), 15u);
  EXPECT_EQ(os::ParseComDevicePath(u"\\\\.\\"), std::nullopt);
  EXPECT_EQ(os::ParseComDevicePath(u"COM3"), std::nullopt);
  EXPECT_EQ(os::ParseComDevicePath(u"\\\\?\\COM3"), std::nullopt);
  EXPECT_EQ(os::ParseComDevicePath(u"\\\\.\\COM3\\x"), std::nullopt);
}

os::TtyEntry Entry(std::string name, bool node, bool device, std::string driver,
                   std::optional<long> type) {
  os::TtyEntry entry;
  // The path is built before name is moved into the entry; afterwards the string could no longer
  // be relied on.
  entry.device_path = "/dev/" + name;
  entry.name = std::move(name);
  entry.node_present = node;
  entry.has_device = device;
  entry.driver = std::move(driver);
  entry.uart_type = type;
  return entry;
}

// An entry counts only if it has a node, a device, a driver and a number at the end of its name. A
// serial8250 port with UART type 0 is dropped as well, because the kernel registers such ports
// without hardware behind them.
TEST(ComName, MachinePortsAreCountedByFamilyInNaturalOrder) {
  const std::vector<os::TtyEntry> entries = {
      Entry("ttyS0", true, true, "serial8250", 0),  // legacy port without a UART
      Entry("ttyS1", true, true, "serial8250", 4),  // a 16550A
      Entry("ttyS10", true, true, "serial8250", 4),
      Entry("ttyS2", true, true, "serial8250", 4),
      Entry("ttyUSB10", true, true, "ftdi_sio", std::nullopt),
      Entry("ttyUSB2", true, true, "ftdi_sio", std::nullopt),
      Entry("ttyUSB3", false, true, "ftdi_sio", std::nullopt),  // node gone
      Entry("ttyACM1", true, true, "cdc_acm", std::nullopt),
      Entry("ttyACM0", true, true, "cdc_acm", std::nullopt),
      Entry("ttyAMA0", true, true, "uart-pl011", 32),
      Entry("ttyGS0", true, true, "g_serial", std::nullopt),
      Entry("ttyXR0", true, true, "", std::nullopt),  // no driver bound
      Entry("tty0", true, false, "", std::nullopt),   // a virtual console
      Entry("tty12", true, false, "", std::nullopt),
      Entry("ptmx", true, false, "", std::nullopt),
      Entry("console", true, false, "", std::nullopt),
      Entry("ttyprintk", true, true, "printk", std::nullopt),  // no number
  };
  // USB adapters come first, then ACM devices, then ttyS ports, then the rest. Within a family the
  // number is compared as a number, so ttyUSB2 precedes ttyUSB10. The position decides the COM
  // number: the first path here would be COM1.
  const std::vector<std::string> expected = {
      "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS1",
      "/dev/ttyS2",   "/dev/ttyS10",   "/dev/ttyAMA0", "/dev/ttyGS0",
  };
  EXPECT_EQ(os::OrderSerialDevices(entries), expected);
  EXPECT_TRUE(os::OrderSerialDevices({}).empty());
}

using testing_support::TempDir;

void Touch(const fs::path& file) {
  std::ofstream(file) << "x";
}

// Builds a small copy of the sysfs and dev trees under a temporary root, so that the result does
// not depend on the machine's hardware.
TEST(ComName, SysfsListingReadsTheTree) {
  const TempDir root_dir("comname");
  const fs::path root = root_dir.Path();
  const fs::path tty = root / "sys/class/tty";
  const fs::path drivers = root / "sys/bus/drivers";
  fs::create_directories(drivers / "serial8250");
  fs::create_directories(drivers / "ftdi_sio");
  // A null driver leaves out the device folder, as for a virtual console, and a null type leaves
  // out the type file, as for a USB adapter.
  auto add = [&](const std::string& name, const char* driver, const char* type, bool node) {
    fs::create_directories(tty / name);
    if (driver != nullptr) {
      fs::create_directories(tty / name / "device");
      // The driver's name is not stored in a file; it has to be taken from where this link points.
      fs::create_directory_symlink(drivers / driver, tty / name / "device/driver");
    }
    if (type != nullptr) {
      // Sysfs values end in a newline, so the parser has to cope with one after the number.
      std::ofstream(tty / name / "type") << type << "\n";
    }
    if (node) {
      fs::create_directories(root / "dev");
      Touch(root / "dev" / name);
    }
  };
  add("ttyS0", "serial8250", "0", true);
  add("ttyS3", "serial8250", "4", true);
  add("ttyUSB0", "ftdi_sio", nullptr, true);
  add("ttyUSB1", "ftdi_sio", nullptr, false);
  add("tty1", nullptr, nullptr, true);

  os::SysfsSerialDeviceListing listing(root.string());
  const std::vector<os::TtyEntry> entries = listing.ListTtys();
  // All five are listed, including the console and the adapter without a node. Sorting out what is
  // a usable port is left to OrderSerialDevices.
  ASSERT_EQ(entries.size(), 5u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.device_path, (root / "dev" / e.name).string());
    if (e.name == "ttyS3") {
      EXPECT_TRUE(e.has_device);
      EXPECT_EQ(e.driver, "serial8250");
      EXPECT_EQ(e.uart_type, 4);
    }
    if (e.name == "ttyUSB1") {
      EXPECT_FALSE(e.node_present);
    }
    if (e.name == "tty1") {
      EXPECT_FALSE(e.has_device);
      EXPECT_EQ(e.uart_type, std::nullopt);
    }
  }
  const std::vector<std::string> expected = {(root / "dev/ttyUSB0").string(),
                                             (root / "dev/ttyS3").string()};
  EXPECT_EQ(os::OrderSerialDevices(entries), expected);

  // A missing tree yields an empty list instead of an exception.
  os::SysfsSerialDeviceListing missing((root / "nowhere").string());
  EXPECT_TRUE(missing.ListTtys().empty());
}

// Returns a fixed list and counts how often it is asked, which lets a test prove that the
// machine's ports were not consulted.
class FakeListing : public os::SerialDeviceListing {
 public:
  std::vector<os::TtyEntry> ListTtys() override {
    ++calls;
    return entries;
  }
  std::vector<os::TtyEntry> entries;
  int calls = 0;
};

// The executable lives in a temporary folder with a dosdevices folder beside it; the machine's
// ports are replaced by a listing of two USB adapters whose nodes are plain files of the folder.
class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The executable itself is never created; its path only determines the folder in which
    // dosdevices is looked for.
    os::SetExecutablePathForTesting(os::FromUtf8((dir() / "SorixUpdater").string()));
    fs::create_directories(dosdevices());
    fs::create_directories(dir() / "dev");
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) {
      Touch(dir() / "dev" / name);
      os::TtyEntry entry = Entry(name, true, true, "ftdi_sio", std::nullopt);
      // Entry fills in a path under /dev. It is replaced so that opening the port touches the
      // temporary file and not a real adapter.
      entry.device_path = (dir() / "dev" / name).string();
      listing_.entries.push_back(entry);
    }
  }
  // Ends the override so that it does not carry over into the next test.
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  fs::path dir() const { return dir_.Path(); }
  fs::path dosdevices() const { return dir() / "dosdevices"; }

  // Opens a path, closes it again and reports the outcome as an error code, so success and failure
  // fit into the same table column.
  static DWORD OpenError(const char16_t* path) {
    SetLastError(0);
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return ERROR_SUCCESS;
    }
    return GetLastError();
  }

  TempDir dir_{"comname"};
  FakeListing listing_;
  // Declared after listing_ because it refers to it. Members are destroyed in reverse order, so
  // the override ends before the listing goes away.
  os::ScopedSerialDeviceListing scoped_listing_{listing_};
};

// Ports are counted from 1: COM2 is the second entry. With two adapters, 3 is past the end and 0
// is no port, and both give the same error.
TEST_F(Resolution, WithoutAnEntryTheNthMachinePortAnswers) {
  os::ComPortTarget target;
  ASSERT_EQ(os::ResolveComPort(2, &target), ERROR_SUCCESS);
  EXPECT_EQ(target.device_path, (dir() / "dev/ttyUSB1").string());
  EXPECT_EQ(target.simulated, nullptr);
  EXPECT_EQ(os::ResolveComPort(3, &target), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::ResolveComPort(0, &target), ERROR_FILE_NOT_FOUND);
  // The node is a plain file here: found, but no serial device.
  EXPECT_EQ(OpenError(u"\\\\.\\COM1"), ERROR_BAD_DEVICE);
  EXPECT_EQ(OpenError(u"\\\\.\\COM3"), ERROR_FILE_NOT_FOUND);
}

// Resolving and opening fail at different points. ResolveComPort succeeds as soon as an entry
// exists, even a dangling link, and the target is judged only when CreateFileW opens it. A broken
// entry therefore never falls back to the machine's port of that number.
TEST_F(Resolution, AnEntryDecidesThePortWhateverItLeadsTo) {
  fs::create_directories(dir() / "folder");
  Touch(dir() / "file");
  fs::create_symlink(dir() / "gone", dosdevices() / "com1");
  fs::create_symlink(dir() / "file", dosdevices() / "com2");
  fs::create_symlink(dir() / "folder", dosdevices() / "com3");
  fs::create_symlink("/dev/null", dosdevices() / "com4");
  Touch(dosdevices() / "com5");  // not even a link

  struct Case {
    const char16_t* path;
    unsigned number;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\\\.\\COM1", 1, ERROR_FILE_NOT_FOUND},  // dangling: the port is missing
      {u"\\\\.\\COM2", 2, ERROR_BAD_DEVICE},      // a regular file
      {u"\\\\.\\com3", 3, ERROR_BAD_DEVICE},      // a folder
      {u"\\\\.\\COM4", 4, ERROR_BAD_DEVICE},      // a character device that is no tty
      {u"\\\\.\\COM5", 5, ERROR_BAD_DEVICE},
  };
  for (const auto& c : cases) {
    os::ComPortTarget target;
    ASSERT_EQ(os::ResolveComPort(c.number, &target), ERROR_SUCCESS) << c.number;
    // The path is that of the entry itself; the link is not followed while resolving.
    EXPECT_EQ(target.device_path, (dosdevices() / ("com" + std::to_string(c.number))).string());
    EXPECT_EQ(OpenError(c.path), c.error) << os::ToUtf8(c.path);
  }
  // COM1 and COM2 exist in the machine listing too; they were never looked at.
  EXPECT_EQ(listing_.calls, 0);
}

// On a case-sensitive file system COM2 and com2 are different names. The upper-case link is passed
// over and the second machine port answers.
TEST_F(Resolution, OnlyLowerCaseEntriesCount) {
  fs::create_symlink(dir() / "gone", dosdevices() / "COM2");
  os::ComPortTarget target;
  ASSERT_EQ(os::ResolveComPort(2, &target), ERROR_SUCCESS);
  EXPECT_EQ(target.device_path, (dir() / "dev/ttyUSB1").string());
}

// A simulated device wins over both a dosdevices entry and the listing. The target then carries a
// pointer to it and no path.
TEST_F(Resolution, ASimulatedDeviceComesFirst) {
  fs::create_symlink(dir() / "gone", dosdevices() / "com2");
  os::ScopedSimulatedDevice device(2);
  os::ComPortTarget target;
  ASSERT_EQ(os::ResolveComPort(2, &target), ERROR_SUCCESS);
  EXPECT_EQ(target.simulated, device.device());
  EXPECT_TRUE(target.device_path.empty());
  EXPECT_EQ(OpenError(u"\\\\.\\COM2"), ERROR_SUCCESS);
  // OpenError has already closed its handle, so the count is of openings so far, not of handles
  // still open.
  EXPECT_EQ(device->OpenCount(), 1);
}

// Without the folder there are no entries to look up, and COM1 goes straight to the first machine
// port.
TEST_F(Resolution, WithoutAKnownExecutableFolderTheMachinePortsAnswer) {
  os::SetExecutablePathForTesting(UnicodeString());
  os::ComPortTarget target;
  ASSERT_EQ(os::ResolveComPort(1, &target), ERROR_SUCCESS);
  EXPECT_EQ(target.device_path, (dir() / "dev/ttyUSB0").string());
}

TEST_F(Resolution, NamesThatAreNoPort) {
  fs::create_symlink(dir() / "gone", dosdevices() / "com1");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\\\.\\", ERROR_FILE_NOT_FOUND},
      {u"\\\\.\\LPT1", ERROR_FILE_NOT_FOUND},
      {u"\\\\.\\COM0", ERROR_FILE_NOT_FOUND},
      {u"\\\\.\\COM01", ERROR_FILE_NOT_FOUND},
      {u"\\\\.\\COM1x", ERROR_FILE_NOT_FOUND},
      {u"\\\\.\\PhysicalDrive0", ERROR_FILE_NOT_FOUND},
      {u"COM1", ERROR_NOT_SUPPORTED},
      {u"/dev/ttyS0", ERROR_NOT_SUPPORTED},
      {u"C:\\firmware.hex", ERROR_NOT_SUPPORTED},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenError(c.path), c.error) << os::ToUtf8(c.path);
  }
  SetLastError(0);
  // A null name is expected to fail just like the empty one in the table, with an invalid handle
  // and the path error.
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
