// The four port operations on ComHandle, against simulated devices and the virtual clock: the
// device path, the line settings, the exclusive open and its failures, the pause after each write,
// the count-then-read receive and the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "app/VXFL_MAIN.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/serial_simulated.h"

namespace {

using Pauses = std::vector<DWORD>;

class ComPortTest : public DeviceTest {
 protected:
  ComPortTest() : form_(ShowMain()) {}

  // Opens the port as the search does, failing the test when it does not open.
  void OpenOrFail(const UnicodeString& name) {
    ASSERT_TRUE(form_->OpenComPort(name));
    ASSERT_NE(ComHandle, nullptr);
    ASSERT_NE(ComHandle, INVALID_HANDLE_VALUE);
  }

  TVXFL_MAIN* form_;
};

// ---- Open ------------------------------------------------------------------------------------

TEST_F(ComPortTest, TheNameOpensItsOwnDevicePathWhateverItsNumber) {
  for (const char16_t* name : {u"COM3", u"COM15"}) {
    SCOPED_TRACE(os::ToUtf8(name));
    os::ScopedSimulatedDevice com3(3);
    os::ScopedSimulatedDevice com15(15);
    os::ScopedSimulatedDevice com1(1);
    OpenOrFail(name);
    const bool three = std::u16string_view(name) == u"COM3";
    EXPECT_EQ(com3->OpenCount(), three ? 1 : 0);
    EXPECT_EQ(com15->OpenCount(), three ? 0 : 1);
    EXPECT_EQ(com1->OpenCount(), 0);  // "COM15" is not "COM1" with something after it
    EXPECT_TRUE(form_->CloseComPort());
  }
}

TEST_F(ComPortTest, OpenAppliesTheLineSettingsAndNothingElse) {
  os::ScopedSimulatedDevice device(4);
  DCB before = device->State();
  OpenOrFail(u"COM4");
  const DCB after = device->State();
  EXPECT_EQ(after.BaudRate, 230400u);
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_EQ(after.Parity, NOPARITY);
  EXPECT_EQ(after.StopBits, ONESTOPBIT);
  // What the definition string leaves alone stays as the port held it.
  EXPECT_EQ(after.fBinary, before.fBinary);
  EXPECT_EQ(after.XonChar, before.XonChar);
  EXPECT_EQ(after.XonLim, before.XonLim);
  EXPECT_EQ(after.fOutxCtsFlow, 0u);
  EXPECT_EQ(after.fOutX, 0u);
  EXPECT_TRUE(clock_.Pauses().empty());  // opening does not pause
  EXPECT_TRUE(form_->CloseComPort());
}

struct OpenFailure {
  const char* name;
  std::u16string port;
  std::function<void(os::SimulatedSerialDevice&)> arrange;
};
void PrintTo(const OpenFailure& c, std::ostream* out) {
  *out << c.name;
}

class ComPortOpenFailure : public ComPortTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ComPortOpenFailure, FailsSilentlyAndKeepsTheInvalidHandle) {
  os::ScopedSimulatedDevice device(2);
  GetParam().arrange(*device);
  EXPECT_FALSE(form_->OpenComPort(GetParam().port));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_TRUE(host_.MessageBoxes().empty());
  EXPECT_TRUE(clock_.Pauses().empty());
  // Closing after a failed open fails too, and leaves the value as it is.
  EXPECT_FALSE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ComPortOpenFailure,
    ::testing::Values(OpenFailure{"NoSuchPort", u"COM3", [](os::SimulatedSerialDevice&) {}},
                      OpenFailure{"RefusesAccess", u"COM2",
                                  [](os::SimulatedSerialDevice& d) {
                                    d.FailCall(os::SimulatedCall::kOpen, ERROR_ACCESS_DENIED);
                                  }},
                      OpenFailure{"Unplugged", u"COM2",
                                  [](os::SimulatedSerialDevice& d) { d.Unplug(); }},
                      OpenFailure{"EmptyName", u"", [](os::SimulatedSerialDevice&) {}},
                      OpenFailure{"NotAPortName", u"LPT1", [](os::SimulatedSerialDevice&) {}}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

TEST_F(ComPortTest, APortThisProcessHoldsCannotBeOpenedAgain) {
  os::ScopedSimulatedDevice device(6);
  HANDLE held = CreateFileW(u"\\\\.\\COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(form_->OpenComPort(u"COM6"));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(held));

  // And the port's own handle: a second open while ComHandle holds it fails, and overwrites
  // ComHandle (the caller closes before it opens again).
  OpenOrFail(u"COM6");
  HANDLE first = ComHandle;
  EXPECT_FALSE(form_->OpenComPort(u"COM6"));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  ComHandle = first;
  EXPECT_TRUE(form_->CloseComPort());
}

struct SettingsFault {
  const char* name;
  std::function<void(os::SimulatedSerialDevice&)> arrange;
  DWORD baud_after;
};
void PrintTo(const SettingsFault& c, std::ostream* out) {
  *out << c.name;
}

class ComPortSettingsFault : public ComPortTest,
                             public ::testing::WithParamInterface<SettingsFault> {};

TEST_P(ComPortSettingsFault, ThePortStillCountsAsOpen) {
  os::ScopedSimulatedDevice device(9);
  GetParam().arrange(*device);
  OpenOrFail(u"COM9");
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(device->State().BaudRate, GetParam().baud_after);
  // The port works as it is.
  device->Feed("ok");
  EXPECT_EQ(form_->ReceiveComText(), "ok");
  EXPECT_TRUE(form_->CloseComPort());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ComPortSettingsFault,
    ::testing::Values(
        // The driver refuses every record: the port keeps the settings it had.
        SettingsFault{
            "DriverRefusesTheSettings",
            [](os::SimulatedSerialDevice& d) { d.RefuseDcb([](const DCB&) { return true; }); },
            CBR_9600},
        SettingsFault{"SettingCallFails",
                      [](os::SimulatedSerialDevice& d) {
                        d.FailCall(os::SimulatedCall::kSetState, ERROR_GEN_FAILURE);
                      },
                      CBR_9600},
        // Reading the settings fails: the record built on starts zeroed, never from stray
        // memory, and a driver refuses such a record whole (XON equal to XOFF), so the port
        // keeps the settings it had.
        SettingsFault{"ReadingTheSettingsFails",
                      [](os::SimulatedSerialDevice& d) {
                        d.FailCall(os::SimulatedCall::kGetState, ERROR_GEN_FAILURE);
                      },
                      CBR_9600}),
    [](const ::testing::TestParamInfo<SettingsFault>& info) { return info.param.name; });

// ---- Send ------------------------------------------------------------------------------------

struct SendCase {
  const char* name;
  std::string text;
  bool write_fails;
  std::string arrives;
};
void PrintTo(const SendCase& c, std::ostream* out) {
  *out << c.name;
}

class ComPortSend : public ComPortTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(ComPortSend, WritesOnceAndAlwaysPauses100Ms) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  int writes = 0;
  device->SetResponder([&writes](os::SimulatedSerialDevice&, std::string_view) { ++writes; });
  if (GetParam().write_fails) {
    device->FailCall(os::SimulatedCall::kWrite, ERROR_GEN_FAILURE);
  }
  form_->SendComText(GetParam().text);
  EXPECT_EQ(device->TakeWritten(), GetParam().arrives);
  EXPECT_EQ(writes, GetParam().arrives.empty() ? 0 : 1);
  EXPECT_EQ(clock_.Pauses(), Pauses{100});
  EXPECT_TRUE(form_->CloseComPort());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ComPortSend,
    ::testing::Values(SendCase{"CarriageReturn", "\r", false, "\r"},
                      SendCase{"EmptyWritesNothing", "", false, ""},
                      SendCase{"EightBitBytesPassUnchanged", std::string("\x80\xFF\x00\x7F", 4),
                               false, std::string("\x80\xFF\x00\x7F", 4)},
                      SendCase{"FailedWrite", "\r", true, ""}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

// ---- Receive ---------------------------------------------------------------------------------

struct ReceiveCase {
  const char* name;
  std::string waiting;
  std::string result;
};
void PrintTo(const ReceiveCase& c, std::ostream* out) {
  *out << c.name;
}

class ComPortReceive : public ComPortTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ComPortReceive, ReadsWhatIsWaitingUpToTheFirstZeroByte) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  device->Feed(GetParam().waiting);
  EXPECT_EQ(form_->ReceiveComText(), GetParam().result);
  // Everything that was waiting was read, also what a zero byte hid.
  EXPECT_EQ(device->InputQueued(), 0u);
  // Nothing waiting: back at once; otherwise one pause after the read.
  EXPECT_EQ(clock_.Pauses(), GetParam().waiting.empty() ? Pauses{} : Pauses{100});
  EXPECT_TRUE(form_->CloseComPort());
}

INSTANTIATE_TEST_SUITE_P(
    Queues, ComPortReceive,
    ::testing::Values(
        ReceiveCase{"NothingWaiting", "", ""},
        ReceiveCase{"FourteenBytes", "Synchronized\r\n", "Synchronized\r\n"},
        ReceiveCase{"ZeroByteEndsTheText", std::string("Sync\0hronized", 13), "Sync"},
        ReceiveCase{"ZeroByteFirstGivesNothing", std::string("\0Synchronized", 13), ""},
        ReceiveCase{"EightBitBytesPassUnchanged", "\xE9\x80\xFF\x01", "\xE9\x80\xFF\x01"}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

TEST_F(ComPortTest, AReceiveTakesOnlyWhatWasCountedAndTheNextOneOnlyTheNewerBytes) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  device->Feed("Synchronized\r\n");
  device->FeedAfter(50, "late");  // arrives during the pause after the read
  EXPECT_EQ(form_->ReceiveComText(), "Synchronized\r\n");
  device->Feed("!");
  EXPECT_EQ(form_->ReceiveComText(), "late!");
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_EQ(clock_.Pauses(), (Pauses{100, 100}));
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(ComPortTest, AFailedStatusQueryCountsAsNothingWaiting) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  device->Feed("Synchronized");
  device->FailCall(os::SimulatedCall::kClearError, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_TRUE(clock_.Pauses().empty());
  EXPECT_EQ(form_->ReceiveComText(), "Synchronized");  // still queued
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(ComPortTest, AFailedReadGivesNothingButStillPauses) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  device->Feed("Synchronized");
  device->FailCall(os::SimulatedCall::kRead, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_EQ(clock_.Pauses(), Pauses{100});
  EXPECT_TRUE(form_->CloseComPort());
}

// A driver that counts more bytes than its read then hands over (the rest lost on the line). Its
// handle's time-outs end a read with the bytes that came.
class ShortReadPort : public os::SerialPort {
 public:
  ShortReadPort(DWORD counted, std::string delivered, DWORD error)
      : os::SerialPort(GENERIC_READ | GENERIC_WRITE),
        counted_(counted),
        delivered_(std::move(delivered)),
        error_(error) {}

  int Fd() const override { return -1; }
  DWORD requested = 0;

 protected:
  DWORD Admit(os::PortCall) override { return ERROR_SUCCESS; }
  DWORD QueueStatus(DWORD* errors, COMSTAT* stat) override {
    *errors = 0;
    stat->cbInQue = counted_;
    return ERROR_SUCCESS;
  }
  os::IoResult ReadAvailable(void* buffer, DWORD count) override {
    requested = count;
    // Whatever the buffer held beyond what was delivered is left alone: the caller's zeroes.
    std::copy(delivered_.begin(), delivered_.end(), static_cast<char*>(buffer));
    return {static_cast<DWORD>(delivered_.size()), error_};
  }
  os::IoResult WriteAccepted(const void*, DWORD count) override { return {count, ERROR_SUCCESS}; }
  void AwaitDevice(os::PortDirection, int) override {}
  void WakeDirection(os::PortDirection) override {}

 private:
  DWORD counted_;
  std::string delivered_;
  DWORD error_;
};

TEST_F(ComPortTest, AShortReadYieldsOnlyTheBytesThatCame) {
  std::size_t pauses = 0;
  for (const DWORD error : {ERROR_SUCCESS, ERROR_GEN_FAILURE}) {
    SCOPED_TRACE(error);
    auto port = std::make_shared<ShortReadPort>(14, "Synchro", error);
    const COMMTIMEOUTS first_bytes_end_a_read{MAXDWORD, 0, 0, 0, 0};
    ASSERT_EQ(port->SetTimeouts(first_bytes_end_a_read), ERROR_SUCCESS);
    ComHandle = os::AddHandle(port);
    EXPECT_EQ(form_->ReceiveComText(), "Synchro");
    EXPECT_EQ(port->requested, 14u);
    EXPECT_EQ(clock_.Pauses().size(), ++pauses);  // bytes were counted: the read pauses
    EXPECT_TRUE(form_->CloseComPort());
  }
}

// ---- Close -----------------------------------------------------------------------------------

TEST_F(ComPortTest, CloseClearsTheHandleAndASecondCloseFails) {
  os::ScopedSimulatedDevice device(1);
  const std::size_t handles = os::OpenHandleCount();
  OpenOrFail(u"COM1");
  EXPECT_EQ(os::OpenHandleCount(), handles + 1);
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, nullptr);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(os::OpenHandleCount(), handles);
  EXPECT_FALSE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, nullptr);
  EXPECT_TRUE(clock_.Pauses().empty());
  // Closed means free: the port opens again.
  OpenOrFail(u"COM1");
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(ComPortTest, AnUnpluggedPortStillClosesAndItsCallsFailQuietly) {
  os::ScopedSimulatedDevice device(1);
  OpenOrFail(u"COM1");
  device->Feed("Synchronized");
  device->Unplug();
  form_->SendComText("\r");
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_EQ(clock_.Pauses(), Pauses{100});  // the write's pause; the status query failed
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, nullptr);
  EXPECT_FALSE(form_->OpenComPort(u"COM1"));
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

}  // namespace
