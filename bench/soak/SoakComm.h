// A threaded serial component that keeps a record of its notifications: every one its worker
// posts (message and value, in the order posted) and every one its window hands to an event (in
// the order handled). When the two records agree, no notification was lost, doubled, reordered
// or paired with another's value.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "components/hmcomm/HmThreadedComm.h"

namespace soak {

struct Notice {
  UINT msg;
  std::uint32_t value;
  bool operator==(const Notice&) const = default;
};

class SoakComm : public HmComm::THmThreadedComm {
 public:
  using THmThreadedComm::THmThreadedComm;
  ~SoakComm() override { DestroyConnection(); }
  SoakComm(const SoakComm&) = delete;
  SoakComm& operator=(const SoakComm&) = delete;

  // A copy of the posted record (the worker may be adding to it).
  std::vector<Notice> Posted() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return posted_;
  }
  std::size_t PostedCount() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return posted_.size();
  }
  // User-interface thread only.
  const std::vector<Notice>& Handled() const { return handled_; }
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }

 protected:
  void PostNotify(UINT Msg, std::uint32_t Value) override {
    {
      // Recorded before the message goes, so that the record is in posting order even when the
      // window handles it at once.
      const std::lock_guard<std::mutex> guard(lock_);
      posted_.push_back({Msg, Value});
    }
    THmThreadedComm::PostNotify(Msg, Value);
  }
  void DoOpen(std::uint32_t Value) override {
    ++opens_;
    THmThreadedComm::DoOpen(Value);
  }
  void DoClose(std::uint32_t Value) override {
    ++closes_;
    THmThreadedComm::DoClose(Value);
  }
  void DoLineError(std::uint32_t Value) override {
    Handle(HmComm::HMCM_LINEERROR, Value);
    THmThreadedComm::DoLineError(Value);
  }
  void DoReceive(std::uint32_t Value) override {
    Handle(HmComm::HMCM_RECEIVE, Value);
    THmThreadedComm::DoReceive(Value);
  }
  void DoSent(std::uint32_t Value) override {
    Handle(HmComm::HMCM_SENT, Value);
    THmThreadedComm::DoSent(Value);
  }
  void DoBreak(std::uint32_t Value) override {
    Handle(HmComm::HMCM_BREAK, Value);
    THmThreadedComm::DoBreak(Value);
  }
  void DoChangeSignal(std::uint32_t Value) override {
    Handle(HmComm::HMCM_CHANGESIGNAL, Value);
    THmThreadedComm::DoChangeSignal(Value);
  }

 private:
  void Handle(UINT Msg, std::uint32_t Value) { handled_.push_back({Msg, Value}); }

  mutable std::mutex lock_;
  std::vector<Notice> posted_;
  std::vector<Notice> handled_;
  int opens_ = 0;
  int closes_ = 0;
};

}  // namespace soak
