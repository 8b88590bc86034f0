#include "platform/os/serial/serial_simulated.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>

#include "platform/os/core/clock.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"

namespace os {

// The object behind a handle to a simulated device; valid for the one open that made it.
class SimulatedSerialPort : public SerialPort {
 public:
  SimulatedSerialPort(DWORD access, std::shared_ptr<SimulatedSerialDevice> device,
                      std::uint64_t session)
      : SerialPort(access), device_(std::move(device)), session_(session) {}

  int Fd() const override { return -1; }  // the device lives in this process only

  void OnClose() override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    closed_ = true;
    if (device_->open_ && device_->session_ == session_) {
      device_->open_ = false;
    }
    device_->changed_.notify_all();
  }

  DWORD GetState(DCB* dcb) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    const DWORD error = Check(SimulatedCall::kGetState);
    if (error == ERROR_SUCCESS) {
      *dcb = device_->dcb_;
    }
    return error;
  }

  DWORD SetState(const DCB& dcb) override {
    std::function<bool(const DCB&)> refuse;
    {
      std::lock_guard<std::mutex> guard(device_->lock_);
      const DWORD error = Check(SimulatedCall::kSetState);
      if (error != ERROR_SUCCESS) {
        return error;
      }
      refuse = device_->refuse_;
    }
    // The predicate is the test's code: it runs without the device lock.
    if (ValidateDcb(dcb) != ERROR_SUCCESS || (refuse && refuse(dcb))) {
      return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(device_->lock_);
    const DWORD error = Valid();
    if (error == ERROR_SUCCESS) {
      device_->dcb_ = dcb;
    }
    return error;
  }

  DWORD ClearError(DWORD* errors, COMSTAT* stat) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    const DWORD error = Check(SimulatedCall::kClearError);
    if (error != ERROR_SUCCESS) {
      return error;
    }
    device_->MoveDueInput();
    if (errors != nullptr) {
      *errors = device_->raised_errors_;
    }
    device_->raised_errors_ = 0;
    if (stat != nullptr) {
      *stat = COMSTAT{};
      stat->cbInQue = static_cast<DWORD>(device_->input_.size());
      stat->cbOutQue = 0;  // what is written is taken at once
    }
    return ERROR_SUCCESS;
  }

 protected:
  IoResult ReadBytes(void* buffer, DWORD count) override {
    auto* bytes = static_cast<char*>(buffer);
    IoResult result;
    std::unique_lock<std::mutex> guard(device_->lock_);
    result.error = Check(SimulatedCall::kRead);
    while (result.error == ERROR_SUCCESS) {
      device_->MoveDueInput();
      auto& input = device_->input_;
      const std::size_t take = std::min<std::size_t>(count - result.bytes, input.size());
      std::copy_n(input.begin(), take, bytes + result.bytes);
      input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
      result.bytes += static_cast<DWORD>(take);
      if (result.bytes == count) {
        break;
      }
      // Wait for more: a feed, a close, an unplug, or (while bytes are scheduled) the clock.
      ++device_->waiting_reads_;
      if (device_->scheduled_.empty()) {
        device_->changed_.wait(guard);
      } else {
        device_->changed_.wait_for(guard, std::chrono::milliseconds(20));
      }
      --device_->waiting_reads_;
      result.error = Valid();
      if (result.error == ERROR_INVALID_HANDLE) {
        result.error = ERROR_OPERATION_ABORTED;  // closed while the read waited
      }
    }
    return result;
  }

  IoResult WriteBytes(const void* buffer, DWORD count) override {
    SimulatedSerialDevice::Responder responder;
    std::string_view written(static_cast<const char*>(buffer), count);
    {
      std::lock_guard<std::mutex> guard(device_->lock_);
      const DWORD error = Check(SimulatedCall::kWrite);
      if (error != ERROR_SUCCESS) {
        return {0, error};
      }
      device_->written_.append(written);
      responder = device_->responder_;
    }
    if (responder && count > 0) {
      responder(*device_, written);
    }
    return {count, ERROR_SUCCESS};
  }

 private:
  // Callers hold the device lock.
  DWORD Valid() const {
    if (closed_ || device_->session_ != session_) {
      return ERROR_INVALID_HANDLE;
    }
    if (device_->unplugged_) {
      return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
  }
  DWORD Check(SimulatedCall call) {
    const DWORD error = Valid();
    return error != ERROR_SUCCESS ? error : device_->TakeFailure(call);
  }

  std::shared_ptr<SimulatedSerialDevice> device_;
  std::uint64_t session_;
  bool closed_ = false;  // guarded by the device lock
};

SimulatedSerialDevice::SimulatedSerialDevice() : dcb_{} {
  // A port as a driver hands it out: 9600 baud 8N1, DTR and RTS on, no flow control.
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = CBR_9600;
  dcb_.fBinary = 1;
  dcb_.fDtrControl = DTR_CONTROL_ENABLE;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.XonLim = 2048;
  dcb_.XoffLim = 512;
  dcb_.ByteSize = 8;
  dcb_.Parity = NOPARITY;
  dcb_.StopBits = ONESTOPBIT;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
}

void SimulatedSerialDevice::Feed(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Scheduled bytes that are due by now arrived before these.
  MoveDueInput();
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  changed_.notify_all();
}

void SimulatedSerialDevice::FeedAfter(DWORD delay_ms, std::string_view bytes) {
  const std::uint64_t due = CurrentClock().NowMs() + delay_ms;
  std::lock_guard<std::mutex> guard(lock_);
  // After every entry due no later, so that equal times keep the order they were fed in.
  auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), due,
                             [](std::uint64_t t, const Scheduled& s) { return t < s.due_ms; });
  scheduled_.insert(at, Scheduled{due, std::string(bytes)});
  changed_.notify_all();
}

std::string SimulatedSerialDevice::TakeWritten() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string out;
  out.swap(written_);
  return out;
}

void SimulatedSerialDevice::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_ = std::move(responder);
}

void SimulatedSerialDevice::FailCall(SimulatedCall call, DWORD code, int times) {
  std::lock_guard<std::mutex> guard(lock_);
  if (times == 0) {
    failures_.erase(call);
  } else {
    failures_[call] = Failure{code, times};
  }
}

void SimulatedSerialDevice::ClearFailures() {
  std::lock_guard<std::mutex> guard(lock_);
  failures_.clear();
}

void SimulatedSerialDevice::RefuseDcb(std::function<bool(const DCB&)> refuse) {
  std::lock_guard<std::mutex> guard(lock_);
  refuse_ = std::move(refuse);
}

void SimulatedSerialDevice::RaiseErrors(DWORD ce_flags) {
  std::lock_guard<std::mutex> guard(lock_);
  raised_errors_ |= ce_flags;
}

void SimulatedSerialDevice::Unplug() {
  std::lock_guard<std::mutex> guard(lock_);
  unplugged_ = true;
  changed_.notify_all();
}

int SimulatedSerialDevice::OpenCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_count_;
}

bool SimulatedSerialDevice::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

int SimulatedSerialDevice::WaitingReads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_reads_;
}

DCB SimulatedSerialDevice::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dcb_;
}

std::size_t SimulatedSerialDevice::InputQueued() {
  std::lock_guard<std::mutex> guard(lock_);
  MoveDueInput();
  return input_.size();
}

DWORD SimulatedSerialDevice::Open(DWORD access, std::shared_ptr<SerialPort>* port) {
  std::lock_guard<std::mutex> guard(lock_);
  if (unplugged_) {
    return ERROR_FILE_NOT_FOUND;
  }
  const DWORD failure = TakeFailure(SimulatedCall::kOpen);
  if (failure != ERROR_SUCCESS) {
    return failure;
  }
  if (open_) {
    return ERROR_ACCESS_DENIED;
  }
  std::shared_ptr<SimulatedSerialDevice> self = weak_from_this().lock();
  if (!self) {
    return ERROR_FILE_NOT_FOUND;
  }
  open_ = true;
  ++open_count_;
  ++session_;
  *port = std::make_shared<SimulatedSerialPort>(access, std::move(self), session_);
  return ERROR_SUCCESS;
}

DWORD SimulatedSerialDevice::TakeFailure(SimulatedCall call) {
  auto it = failures_.find(call);
  if (it == failures_.end()) {
    return ERROR_SUCCESS;
  }
  const DWORD code = it->second.code;
  if (it->second.remaining > 0 && --it->second.remaining == 0) {
    failures_.erase(it);
  }
  return code;
}

void SimulatedSerialDevice::MoveDueInput() {
  if (scheduled_.empty()) {
    return;
  }
  const std::uint64_t now = CurrentClock().NowMs();
  auto end = scheduled_.begin();
  while (end != scheduled_.end() && end->due_ms <= now) {
    input_.insert(input_.end(), end->bytes.begin(), end->bytes.end());
    ++end;
  }
  scheduled_.erase(scheduled_.begin(), end);
}

// ---- Registry ----

namespace {

struct Registry {
  std::mutex lock;
  std::map<unsigned, std::shared_ptr<SimulatedSerialDevice>> devices;
};

Registry& Devices() {
  static Registry registry;
  return registry;
}

}  // namespace

DWORD RegisterSimulatedDevice(unsigned port, std::shared_ptr<SimulatedSerialDevice> device) {
  if (port == 0 || !device) {
    return ERROR_INVALID_PARAMETER;
  }
  auto& registry = Devices();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.devices.emplace(port, std::move(device)).second ? ERROR_SUCCESS
                                                                  : ERROR_ALREADY_EXISTS;
}

void UnregisterSimulatedDevice(unsigned port) {
  auto& registry = Devices();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.devices.erase(port);
}

std::shared_ptr<SimulatedSerialDevice> FindSimulatedDevice(unsigned port) {
  auto& registry = Devices();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.devices.find(port);
  return it == registry.devices.end() ? nullptr : it->second;
}

ScopedSimulatedDevice::ScopedSimulatedDevice(unsigned port)
    : port_(port), device_(std::make_shared<SimulatedSerialDevice>()) {
  registered_ = RegisterSimulatedDevice(port_, device_) == ERROR_SUCCESS;
  assert(registered_ && "the port number must be free and not 0");
}

ScopedSimulatedDevice::~ScopedSimulatedDevice() {
  if (registered_) {
    UnregisterSimulatedDevice(port_);
  }
}

}  // namespace os
