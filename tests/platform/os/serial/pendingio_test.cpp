// The worker that finishes overlapped transfers: one at a time, the record completed before its
// event is set, and nothing left running once stopped.
#include "platform/os/serial/pendingio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"

namespace {

// A job that runs until the test lets it end.
class Gate {
 public:
  // The job holds a pointer to this Gate and a copy of the result, so the Gate has to outlive the
  // transfer. Waiting releases the lock, which lets AwaitEntered and Open in while the job is
  // held.
  std::function<os::IoResult()> Job(os::IoResult result) {
    return [this, result] {
      std::unique_lock<std::mutex> guard(lock_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(guard, [&] { return open_; });
      return result;
    };
  }
  void AwaitEntered() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Both flags go from false to true and never back, so neither call can miss the other's notice,
  // and a Gate can hold back one job only.
  bool entered_ = false;
  bool open_ = false;
};

TEST(PendingIo, OneTransferAtATimeCompletedThenSignalled) {
  // The event is manual-reset and starts out set, so the time-out seen after BeginOverlapped
  // proves that the call reset it.
  const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  os::PendingIo pending;
  Gate gate;
  ASSERT_TRUE(pending.Claim());
  EXPECT_FALSE(pending.Claim()) << "claimed";
  os::BeginOverlapped(&record);
  EXPECT_EQ(record.Internal, STATUS_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  pending.Start(&record, gate.Job({7, ERROR_SUCCESS}));
  gate.AwaitEntered();
  EXPECT_FALSE(pending.Claim()) << "running";

  os::IoResult result;
  EXPECT_EQ(pending.Collect(&record, false, &result), os::PendingIo::State::kRunning);
  // A record is told by its address: this one belongs to no transfer, and neither does a null
  // pointer.
  OVERLAPPED other{};
  EXPECT_EQ(pending.Collect(&other, false, &result), os::PendingIo::State::kNotMine);
  EXPECT_EQ(pending.Collect(nullptr, false, &result), os::PendingIo::State::kNotMine);

  gate.Open();
  ASSERT_EQ(pending.Collect(&record, true, &result), os::PendingIo::State::kDone);
  EXPECT_EQ(result.bytes, 7u);
  EXPECT_EQ(result.error, ERROR_SUCCESS);
  EXPECT_EQ(record.InternalHigh, 7u);
  EXPECT_EQ(record.Internal, ERROR_SUCCESS);
  // The record is completed before the event is set, so the signal may still be on its way here
  // and the wait has no time limit.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);

  // A new claim forgets the last record.
  ASSERT_TRUE(pending.Claim());
  EXPECT_EQ(pending.Collect(&record, false, &result), os::PendingIo::State::kNotMine);
  // Gives back a claim that no Start followed.
  pending.Unclaim();
  CloseHandle(event);
}

TEST(PendingIo, TheEventIsSetEvenWhenItsHandleWasClosed) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Looked up while the handle is still valid; this reference is how the test can wait on the
  // event after the handle is closed.
  auto object = os::FindHandleAs<os::EventObject>(event);
  OVERLAPPED record{};
  record.hEvent = event;
  os::PendingIo pending;
  Gate gate;
  ASSERT_TRUE(pending.Claim());
  os::BeginOverlapped(&record);
  pending.Start(&record, gate.Job({0, ERROR_GEN_FAILURE}));
  // Once the job has been entered, the close falls between the start of the transfer and its
  // completion.
  gate.AwaitEntered();
  CloseHandle(event);
  gate.Open();
  EXPECT_EQ(object->Wait(INFINITE), WAIT_OBJECT_0);
  os::IoResult result;
  ASSERT_EQ(pending.Collect(&record, true, &result), os::PendingIo::State::kDone);
  EXPECT_EQ(result.error, ERROR_GEN_FAILURE);
}

TEST(PendingIo, AStartAfterTheStopIsAbortedAtOnce) {
  os::PendingIo pending;
  pending.Stop();
  pending.Stop();  // idempotent
  OVERLAPPED record{};
  // A stopped PendingIo still grants the claim. It is Start that turns the transfer away,
  // completing the record itself without running the job.
  ASSERT_TRUE(pending.Claim());
  os::BeginOverlapped(&record);
  bool ran = false;
  pending.Start(&record, [&] {
    ran = true;
    return os::IoResult{};
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(record.Internal, ERROR_OPERATION_ABORTED);
  os::IoResult result;
  ASSERT_EQ(pending.Collect(&record, true, &result), os::PendingIo::State::kDone);
  EXPECT_EQ(result.error, ERROR_OPERATION_ABORTED);
}

TEST(PendingIo, CompletingAtOnceSetsTheEventOfARecordWithOne) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  os::CompleteOverlapped(&record, {3, ERROR_OPERATION_ABORTED});
  EXPECT_EQ(record.Internal, ERROR_OPERATION_ABORTED);
  EXPECT_EQ(record.InternalHigh, 3u);
  // The macro only compares Internal with STATUS_PENDING, so a record that ended in an error
  // counts as completed too.
  EXPECT_TRUE(HasOverlappedIoCompleted(&record));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Without an event (or with a handle that names none) only the record changes.
  OVERLAPPED bare{};
  bare.hEvent = reinterpret_cast<HANDLE>(std::uintptr_t{0x7777});
  os::CompleteOverlapped(&bare, {1, ERROR_SUCCESS});
  EXPECT_EQ(bare.InternalHigh, 1u);
  CloseHandle(event);
}

}  // namespace
