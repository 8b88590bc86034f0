// What the tests of the threaded serial component share: the application object (the test's
// thread is the user-interface thread, exceptions that reach it are recorded), a record of every
// event a component raised with the thread it ran on, running the event loop until something
// has happened, and the fixture of a component on a simulated device.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EventLoop.h"
#include "components/hmcomm/HmCustomThreadedComm.h"
#include "platform/forms/application/application.h"
#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm::threaded_test {

using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::WaitUntil;

struct ReportedError {
  THmCommErrorAt at;
  std::int32_t code;
  bool operator==(const ReportedError&) const = default;
};

inline void PrintTo(const ReportedError& e, std::ostream* out) {
  *out << "{at " << static_cast<int>(e.at) << ", code " << e.code << "}";
}

// Every event of one component, as it arrived. OnReceive takes what arrived into `received`
// unless `take_received` is false. OnError lets the exception through only when `raise` is set.
class EventLog {
 public:
  void Attach(THmCustomThreadedComm& comm) {
    comm.SetOnOpen([this](TObject*) { Saw(opens); });
    comm.SetOnClose([this](TObject*) { Saw(closes); });
    comm.SetOnSent([this](TObject*) { Saw(sents); });
    comm.SetOnBreak([this](TObject*) { Saw(breaks); });
    comm.SetOnReceive([this, &comm](TObject*) {
      Saw(receives);
      if (take_received) {
        char block[4096];
        for (std::int32_t n; (n = comm.Receive(block, sizeof block)) > 0;) {
          received.append(block, static_cast<std::size_t>(n));
        }
      }
      if (on_receive) {
        on_receive();
      }
    });
    comm.SetOnLineError([this](TObject*, THmCommEvents e) {
      OnUiThread();
      line_errors.push_back(e);
    });
    comm.SetOnChangeSignal([this](TObject*, THmCommEvents e) {
      OnUiThread();
      signal_changes.push_back(e);
    });
    comm.SetOnError([this](TObject*, THmCommErrorAt at, std::int32_t code, bool& throw_exception) {
      OnUiThread();
      errors.push_back({at, code});
      throw_exception = raise;
      if (on_error) {
        on_error();
      }
    });
  }

  int opens = 0;
  int closes = 0;
  int sents = 0;
  int breaks = 0;
  int receives = 0;
  std::string received;
  std::vector<THmCommEvents> line_errors;
  std::vector<THmCommEvents> signal_changes;
  std::vector<ReportedError> errors;
  bool take_received = true;
  bool raise = false;
  std::function<void()> on_receive;
  std::function<void()> on_error;

 private:
  void OnUiThread() const { EXPECT_EQ(std::this_thread::get_id(), ui_thread_); }
  void Saw(int& count) {
    OnUiThread();
    ++count;
  }

  std::thread::id ui_thread_ = std::this_thread::get_id();
};

// The application object of a test; exceptions that escape a handler are recorded.
class TestApplication {
 public:
  TestApplication() {
    app_.OnException = [this](TObject*, const Exception& e) { exceptions.push_back(e.Message()); };
  }
  std::vector<UnicodeString> exceptions;

 private:
  TApplication app_;
};

// A pattern of bytes that tells a lost, repeated or reordered block from the right one.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 31 + seed) ^ (i >> 8) ^ (i >> 16));
  }
  return bytes;
}

// A component of class Comm on a simulated device registered as port Port, its events logged.
// Nothing of it is left behind: no window, no open device.
template <class Comm, unsigned Port>
class SimulatedDeviceTest : public ::testing::Test {
 protected:
  static constexpr unsigned kPort = Port;

  SimulatedDeviceTest() {
    comm_->SetPortNumber(Port);
    log_.Attach(*comm_);
  }
  ~SimulatedDeviceTest() override {
    comm_.reset();
    EXPECT_EQ(forms::HiddenWindowCount(), windows_before_);
    EXPECT_FALSE(device_->IsOpen());
  }

  // Open, and wait until the worker has made its first pass (it tells the signals it sees).
  void OpenAndSettle() {
    ASSERT_EQ(comm_->Open(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !log_.signal_changes.empty(); }));
  }

  TestApplication app_;
  std::size_t windows_before_ = forms::HiddenWindowCount();
  os::ScopedSimulatedDevice device_{Port};
  std::unique_ptr<Comm> comm_ = std::make_unique<Comm>(nullptr);
  EventLog log_;
};

}  // namespace HmComm::threaded_test
