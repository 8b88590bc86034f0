#include "components/hmcomm/HmCustomThreadedComm.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/forms/threads/handover.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/core/firstexception.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comm.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/sync/thread.h"
#include "platform/os/text/ustring.h"

namespace HmComm {

namespace {

// The most one write starts with: the bytes are copied out of the send buffer first.
constexpr std::int32_t kWriteBlockSize = 16 * 1024;
constexpr DWORD kStopWaitMs = 10000;

// Holds a buffer's lock for one scope.
class Locked {
 public:
  explicit Locked(THmStreamBuffer& buffer) : buffer_(buffer) { buffer_.Acquire(); }
  ~Locked() { buffer_.Release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  THmStreamBuffer& buffer_;
};

int PriorityValue(THmThreadPriority priority) {
  switch (priority) {
    case htpLowest:
      return THREAD_PRIORITY_LOWEST;
    case htpLower:
      return THREAD_PRIORITY_BELOW_NORMAL;
    case htpHigher:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case htpHighest:
      return THREAD_PRIORITY_HIGHEST;
    case htpNormal:
      break;
  }
  return THREAD_PRIORITY_NORMAL;
}

THmThreadPriority PriorityFromValue(int value) {
  switch (value) {
    case THREAD_PRIORITY_LOWEST:
      return htpLowest;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return htpLower;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return htpHigher;
    case THREAD_PRIORITY_HIGHEST:
      return htpHighest;
    default:
      return htpNormal;
  }
}

void Call(const TNotifyEvent& event, TObject* sender) {
  if (event) {
    // A copy runs, so that a handler may assign another handler while it runs.
    const TNotifyEvent handler = event;
    handler(sender);
  }
}

void Call(const THmNotifyCommEvent& event, TObject* sender, std::uint32_t value) {
  if (event) {
    const THmNotifyCommEvent handler = event;
    handler(sender, THmCommEvents::FromMask(value));
  }
}

}  // namespace

THmCustomThreadedComm::THmCustomThreadedComm(TComponent* AOwner)
    : THmCustomComm(AOwner),
      FReadBlock(std::make_unique<std::uint8_t[]>(kHmReadBlockSize)),
      FWriteBlock(std::make_unique<std::uint8_t[]>(kWriteBlockSize)),
      FSendBuffer(std::make_unique<THmStreamBuffer>()),
      FReceiveBuffer(std::make_unique<THmStreamBuffer>()),
      FMessageQueue(std::make_unique<THmStreamBuffer>()),
      FDoneEvent(std::make_unique<TEvent>(nullptr, true, true, UnicodeString())),
      FWakeEvent(std::make_unique<TEvent>(nullptr, false, false, UnicodeString())) {
  SetOverlapped(true);
  SetSendTimeoutMultiplier(0);
  SetSendTimeoutConstant(1);
}

THmCustomThreadedComm::~THmCustomThreadedComm() {
  DestroyConnection();
}

void THmCustomThreadedComm::DestroyConnection() {
  BeginDestruction();
  if (Opened()) {
    try {
      Close();
    } catch (...) {
      // Nothing is reported while the component is being destroyed; whatever else fails here
      // has no one left to tell.
    }
  }
  if (FThreadHandle != nullptr) {
    FTerminated = true;
    Wake();
    ReleaseWorker();
  }
  if (const HWND window = FWindowHandle.exchange(nullptr)) {
    DeallocateHWnd(window);
  }
}

void THmCustomThreadedComm::Assign(TPersistent* Source) {
  const TLifetimeToken alive = LifetimeToken();
  THmCustomComm::Assign(Source);
  auto* source = dynamic_cast<THmCustomThreadedComm*>(Source);
  if (source == nullptr || !Alive(alive)) {
    return;
  }
  FOnOpen = source->FOnOpen;
  FOnClose = source->FOnClose;
  FOnBreak = source->FOnBreak;
  FOnSent = source->FOnSent;
  FOnReceive = source->FOnReceive;
  FOnLineError = source->FOnLineError;
  FOnChangeSignal = source->FOnChangeSignal;
}

void THmCustomThreadedComm::ResetState() {
  FSendEnabled = true;
  THmCustomComm::ResetState();
}

// ---- Opening and closing ----

std::int32_t THmCustomThreadedComm::Open() {
  if (Opened()) {
    return 0;
  }
  {
    Locked lock(*FMessageQueue);
    FMessageQueue->Clear();
  }
  Purge();
  std::int32_t error = 0;
  // A report, or OnOpen, may run a handler that frees the component (closing it on the way):
  // nothing of it is touched afterwards then.
  const TLifetimeToken alive = LifetimeToken();
  os::FirstException failure;
  failure.Run([&] {
    error = THmCustomComm::Open();
    // A failure that FilterError turned into 0 leaves no port to work on.
    if (error == 0 && Alive(alive) && Opened()) {
      const HWND window = AllocateHWnd([this](TMessage& Message) { WndProc(Message); });
      if (window == nullptr) {
        ReportError(hcaOpen, ERROR_NO_MORE_USER_HANDLES);
        // Without its window the component cannot work, whatever the report made of it.
        error = ERROR_NO_MORE_USER_HANDLES;
      } else {
        FWindowHandle = window;
        error = StartThread();
        if (error == 0 && !BeingDestroyed()) {
          DoOpen(0);
        }
      }
    }
    if (error != 0 && Alive(alive)) {
      CloseConnection();
    }
  });
  // The first exception is the one that tells what went wrong: the release's own one is dropped.
  if (failure.Caught() && Alive(alive)) {
    failure.Run([&] { CloseConnection(); });
  }
  failure.Rethrow();
  return error;
}

std::int32_t THmCustomThreadedComm::Close() {
  if (!Opened()) {
    return 0;
  }
  const TLifetimeToken alive = LifetimeToken();
  FClosing = true;
  FCloseFailure = 0;
  std::int32_t error = 0;
  try {
    error = CloseConnection();
  } catch (...) {
    if (Alive(alive)) {
      FClosing = false;
    }
    throw;
  }
  if (!Alive(alive)) {
    return error;
  }
  FClosing = false;
  // A failure reported on the way is the close's result: a Close never both reports and
  // succeeds. A component that a report's handler freed on the way has no OnClose any more.
  if (error == 0) {
    error = FCloseFailure;
  }
  if (error == 0 && !BeingDestroyed()) {
    DoClose(0);
  }
  return error;
}

std::int32_t THmCustomThreadedComm::CloseConnection() {
  if (!Opened()) {
    return 0;
  }
  SetSendEnabled(false);
  // A report that raises does so once the port is released: the first exception leaves at the
  // end, and every step still runs. A report whose handler freed the component ends the steps
  // there: the destruction has done them.
  const TLifetimeToken alive = LifetimeToken();
  os::FirstException failure;
  std::int32_t stop = 0;
  std::int32_t close = 0;
  const auto step = [&](const auto& run) {
    failure.Run(run);
    return Alive(alive);
  };
  if (step([&] { stop = StopThread(); })) {
    if (FThreadHandle != nullptr) {
      // The worker outlived the stop's wait. It must be gone before the port and the buffers it
      // works on: aborting the transfers ends every wait it may be in.
      PurgePort(true, true);
      ReleaseWorker();
    }
    if (step([&] { close = THmCustomComm::Close(); })) {
      if (const HWND window = FWindowHandle.exchange(nullptr)) {
        // Messages still on their way are dropped with the window; their values stay in the
        // message queue until the next open clears it.
        DeallocateHWnd(window);
      }
      step([&] { Purge(); });
    }
  }
  failure.Rethrow();
  return stop != 0 ? stop : close;
}

HANDLE THmCustomThreadedComm::CreateWorker(DWORD& Id) {
  return CreateThread(nullptr, 0, &THmCustomThreadedComm::ThreadProc, this, 0, &Id);
}

DWORD THmCustomThreadedComm::StopWaitLimit() const {
  return kStopWaitMs;
}

std::int32_t THmCustomThreadedComm::StartThread() {
  FTerminated = false;
  FErrorHandled = false;
  FWorkerFailure = 0;
  FDoneEvent->ResetEvent();
  FWakeEvent->ResetEvent();
  DWORD id = 0;
  const HANDLE thread = CreateWorker(id);
  if (thread == nullptr) {
    DWORD code = GetLastError();
    if (code == 0) {
      code = ERROR_NOT_ENOUGH_MEMORY;
    }
    FThreadId = 0;
    // No loop will end, so nothing else would set it: a stop must not wait for this worker.
    FDoneEvent->SetEvent();
    return -static_cast<std::int32_t>(code);
  }
  FThreadHandle = thread;
  FThreadId = id;
  ::SetThreadPriority(thread, PriorityValue(FThreadPriority));
  return 0;
}

std::int32_t THmCustomThreadedComm::StopThread() {
  FTerminated = true;
  Wake();
  if (FThreadHandle == nullptr) {
    return 0;
  }
  switch (FDoneEvent->WaitFor(StopWaitLimit())) {
    case wrSignaled:
      ReleaseWorker();
      return 0;
    case wrTimeout:
      return ReportError(hcaClose, static_cast<std::int32_t>(WAIT_TIMEOUT_ERROR));
    default:
      return ReportError(hcaClose, FDoneEvent->LastError());
  }
}

void THmCustomThreadedComm::ReleaseWorker() {
  if (FThreadHandle == nullptr) {
    return;
  }
  // The loop has ended (or its transfers were aborted); the thread itself ends right after.
  WaitForSingleObject(FThreadHandle, INFINITE);
  CloseHandle(FThreadHandle);
  FThreadHandle = nullptr;
  FThreadId = 0;
}

void THmCustomThreadedComm::Wake() {
  FWakeEvent->SetEvent();
}

DWORD THmCustomThreadedComm::ThreadProc(void* Parameter) {
  auto* self = static_cast<THmCustomThreadedComm*>(Parameter);
  try {
    self->Execute();
    return 0;
  } catch (const Exception& e) {
    ShowWorkerFailure(e.Message());
  } catch (const std::exception& e) {
    ShowWorkerFailure(os::FromUtf8(e.what()));
  } catch (...) {
    ShowWorkerFailure(u"?");
  }
  // The loop has ended all the same: a stop need not wait out its limit for it.
  self->FDoneEvent->SetEvent();
  return static_cast<DWORD>(-1);
}

void THmCustomThreadedComm::ShowWorkerFailure(const UnicodeString& Message) {
  // Dialogs belong to the user-interface thread: the box is shown there, and the worker does not
  // wait for it (the component may be gone by the time it shows).
  if (const std::shared_ptr<forms::HandOverQueue> queue = forms::UserInterfaceQueue()) {
    queue->Post([Message] {
      MessageBoxW(nullptr, Message.c_str(), u"THmThreadedComm の補助スレッドで例外", MB_ICONERROR);
    });
  }
}

// ---- The worker ----

void THmCustomThreadedComm::Execute() {
  THmCommEvents events;
  THmCommEvents last_signals;
  std::int32_t poll_failure = 0;
  std::int32_t read_failure = 0;
  std::int32_t write_failure = 0;
  TPauseState pause;
  FGoneAt = 0;
  while (!FTerminated && Opened()) {
    const std::int32_t poll = PollStatus(events);
    HandOver(hcaOther, poll, poll_failure);
    if (poll != 0) {
      // A port that fails its poll cannot be trusted to tell its news: it is looked at every
      // millisecond until a pass sees something.
      pause.Polled = true;
    }
    if (poll == 0) {
      if (events.Contains(hevError)) {
        PostLineError(events);
      }
      // A read that went pending (time-outs other than the component's own) is collected by a
      // later pass, before the read block is used again.
      if (events.Contains(hevReceive) || ReceivePending()) {
        const std::int32_t read = ReceiveData(events);
        HandOver(hcaReceive, read < 0 ? -read : 0, read_failure);
      }
      if ((!SendPending() && GetSendCount() > 0) || events.Contains(hevSent)) {
        FSendRecovered = false;
        const std::int32_t written = SendData(events);
        if (FSendRecovered) {
          write_failure = 0;  // writes went through since the last failure: a new one is told
        }
        HandOver(hcaSend, written < 0 ? -written : 0, write_failure);
      }
      if (Signals() != last_signals) {
        PostChangeSignal(events);
        last_signals = Signals();
      }
      if (events.Contains(hevBreak)) {
        PostBreak(events);
      }
    }
    Pause(events, pause);
  }
  FDoneEvent->SetEvent();
}

void THmCustomThreadedComm::HandOver(THmCommErrorAt ErrorAt, std::int32_t Error,
                                     std::int32_t& Last) {
  if (Error == Last) {
    return;
  }
  Last = Error;
  // A device gone fails every step: whichever step meets it first tells it, and the others do
  // not while it stands there.
  const bool gone = Error == static_cast<std::int32_t>(ERROR_GEN_FAILURE);
  const std::uint32_t place = 1u << ErrorAt;
  const bool told_elsewhere = (FGoneAt & ~place) != 0;
  FGoneAt = gone ? FGoneAt | place : FGoneAt & ~place;
  if (Error != 0 && !(gone && told_elsewhere)) {
    SendError(ErrorAt, Error);
  }
}

void THmCustomThreadedComm::Pause(THmCommEvents Events, TPauseState& State) {
  const std::int32_t sleep = FThreadSleep;
  if (sleep != 0) {
    // A pause of that length after every pass, whatever happens meanwhile (a stop ends it).
    State = TPauseState();
    if (!FTerminated) {
      FWakeEvent->WaitFor(static_cast<DWORD>(sleep));
    }
    return;
  }
  if (!Events.Empty()) {
    // The next pass follows at once, and the port is trusted to tell its news again.
    State = TPauseState();
    return;
  }
  if (FTerminated) {
    return;
  }
  // A wake by something that stays signalled (bytes waiting, a finished transfer) whose pass
  // then saw nothing would return again at once, pass after pass (a write that is done while the
  // driver still holds its bytes, a line that glitched): the pause after such a pass is a timed
  // one, as before. A port that fails its poll is looked at every millisecond until a pass sees
  // something again.
  const bool news_unseen = State.LevelWake;
  State.LevelWake = false;
  // Bytes to send and no write under way: a write that failed is tried again by a later pass.
  const bool retry = FSendEnabled && !SendPending() && GetSendCount() > 0;
  DWORD lines = COMM_LINES_POLLED;
  if (State.Polled || news_unseen || !GetCommLineNotice(Handle(), &lines)) {
    FWakeEvent->WaitFor(1);
    return;
  }
  // Until the next pass would see something: the port's news (with its lines, where it signals
  // their changes), the end of a pending transfer, or a wake (Send, a stop, a handled failure).
  // Lines that cannot be watched are looked at every millisecond, as before.
  HANDLE handles[3] = {FWakeEvent->Handle(), nullptr, nullptr};
  DWORD count = 1;
  for (const THmCommDirection direction : {hcdSend, hcdReceive}) {
    if (const HANDLE event = PendingEvent(direction)) {
      handles[count++] = event;
    }
  }
  const DWORD timeout = retry || lines == COMM_LINES_POLLED ? 1 : INFINITE;
  const DWORD woken = WaitCommActivity(Handle(), count, handles, timeout);
  if (woken == WAIT_FAILED) {
    FWakeEvent->WaitFor(1);
  } else if (woken != WAIT_OBJECT_0 && woken != WAIT_TIMEOUT) {
    State.LevelWake = true;
  }
}

std::int32_t THmCustomThreadedComm::ReceiveData(THmCommEvents Events) {
  std::int32_t result = 0;
  {
    // The whole step against a purge on the user-interface thread, which never meets a read of
    // this step half done; the receive buffer's lock is taken only to append, so that a Receive
    // never waits for the system call.
    const std::lock_guard<std::mutex> step(FReceiveStep);
    if (ReceivePending()) {
      result = GetPendingResult(hcdReceive, false);
    } else {
      result = ReadPort(FReadBlock.get(), kHmReadBlockSize);
    }
    // A read that broke off part way has taken its bytes from the port all the same: they are
    // kept, and its failure is handed over after them.
    const std::int32_t moved = result < 0 ? MovedBeforeFailure(hcdReceive) : result;
    if (moved <= 0 || Events.Contains(hevError)) {
      // Nothing read, or bytes of a pass that saw a line error: those are dropped.
      return result;
    }
    Locked lock(*FReceiveBuffer);
    FReceiveBuffer->Write(FReadBlock.get(), moved);
  }
  PostNotify(HMCM_RECEIVE, Events.Mask());
  return result;
}

std::int32_t THmCustomThreadedComm::SendData(THmCommEvents Events) {
  std::int32_t result = 0;
  bool all_sent = false;
  {
    // The whole step against a purge; the send buffer's lock only while bytes are copied out of
    // it or dropped from it, so that a Send never waits for a write.
    const std::lock_guard<std::mutex> step(FSendStep);
    // What went out leaves the send buffer, also the bytes of a write that broke off part way:
    // they are neither sent again nor lost.
    std::int32_t moved = 0;
    const auto went_out = [&](std::int32_t step_result) {
      const std::int32_t bytes = step_result < 0 ? MovedBeforeFailure(hcdSend) : step_result;
      if (bytes > 0) {
        Locked lock(*FSendBuffer);
        FSendBuffer->Read(nullptr, bytes);
        moved += bytes;
      }
    };
    if (SendPending()) {
      result = GetPendingResult(hcdSend, true);
      went_out(result);
    }
    if (result >= 0 && FSendEnabled && !SendPending()) {
      for (;;) {
        // Written from a copy: a write that goes pending reads it until it is collected, and
        // Send may move the send buffer's storage meanwhile. The bytes stay at the front of the
        // buffer until they have gone out.
        std::int32_t block = 0;
        {
          Locked lock(*FSendBuffer);
          block = std::min(FSendBuffer->GetCount(), kWriteBlockSize);
          std::copy_n(static_cast<const std::uint8_t*>(FSendBuffer->GetMemory()), block,
                      FWriteBlock.get());
        }
        if (block == 0) {
          break;
        }
        const std::int32_t written = WritePort(FWriteBlock.get(), block);
        went_out(written);
        if (written < 0 && result > 0) {
          FSendRecovered = true;
        }
        if (written <= 0) {
          if (written < 0) {
            result = written;
          }
          break;
        }
        result += written;
      }
    }
    // Also when the write that took the last bytes failed after taking them.
    Locked lock(*FSendBuffer);
    all_sent = moved > 0 && FSendBuffer->GetCount() == 0;
  }
  if (all_sent) {
    PostNotify(HMCM_SENT, Events.Mask());
  }
  return result;
}

void THmCustomThreadedComm::PostLineError(THmCommEvents Events) {
  PostNotify(HMCM_LINEERROR, Events.Mask());
}

void THmCustomThreadedComm::PostBreak(THmCommEvents Events) {
  PostNotify(HMCM_BREAK, Events.Mask());
}

void THmCustomThreadedComm::PostChangeSignal(THmCommEvents Events) {
  PostNotify(HMCM_CHANGESIGNAL, Events.Mask());
}

void THmCustomThreadedComm::PostNotify(UINT Msg, std::uint32_t Value) {
  {
    Locked lock(*FMessageQueue);
    FMessageQueue->Write(&Value, sizeof Value);
  }
  PostMessageW(FWindowHandle, Msg, 0, 0);
}

void THmCustomThreadedComm::SendError(THmCommErrorAt ErrorAt, std::int32_t Error) {
  FErrorHandled = false;
  FWakeEvent->ResetEvent();
  // After the reset: a stop that set the wake event before it has set Terminated before that.
  if (FTerminated) {
    return;
  }
  const std::uint32_t values[2] = {ErrorAt, static_cast<std::uint32_t>(Error)};
  {
    Locked lock(*FMessageQueue);
    FMessageQueue->Write(values, sizeof values);
  }
  // Posted, not sent, so that it keeps its place among the notifications posted before it and
  // a stop can end the wait: the user-interface thread may itself be stopping the worker, even
  // from inside the handling of this very failure.
  if (!PostMessageW(FWindowHandle, HMCM_ERROR, 0, 0)) {
    return;
  }
  while (!FErrorHandled && !FTerminated) {
    FWakeEvent->WaitFor(INFINITE);
  }
}

// ---- The user-interface thread ----

void THmCustomThreadedComm::WndProc(TMessage& Message) {
  if (Message.Msg < HMCM_ERROR || Message.Msg > HMCM_CHANGESIGNAL) {
    DefaultMessage(Message);
    return;
  }
  // The worker that sent a failure waits until its handling is over, whether the report raises
  // or not (and even for a message that finds no values). A handler that freed the component
  // has stopped that worker already.
  struct HandOverDone {
    THmCustomThreadedComm* self;
    TLifetimeToken alive;
    ~HandOverDone() {
      if (self != nullptr && Alive(alive)) {
        self->FErrorHandled = true;
        self->Wake();
      }
    }
  } release{Message.Msg == HMCM_ERROR ? this : nullptr, LifetimeToken()};
  std::uint32_t values[2] = {0, 0};
  const std::int32_t size = Message.Msg == HMCM_ERROR ? sizeof values : sizeof values[0];
  {
    Locked lock(*FMessageQueue);
    if (FMessageQueue->GetCount() < size) {
      return;
    }
    FMessageQueue->Read(values, size);
  }
  switch (Message.Msg) {
    case HMCM_ERROR:
      FWorkerFailure = static_cast<std::int32_t>(values[1]);
      ReportError(static_cast<THmCommErrorAt>(values[0]), static_cast<std::int32_t>(values[1]));
      break;
    case HMCM_LINEERROR:
      DoLineError(values[0]);
      break;
    case HMCM_OPEN:
      DoOpen(values[0]);
      break;
    case HMCM_CLOSE:
      DoClose(values[0]);
      break;
    case HMCM_RECEIVE:
      DoReceive(values[0]);
      break;
    case HMCM_SENT:
      DoSent(values[0]);
      break;
    case HMCM_BREAK:
      DoBreak(values[0]);
      break;
    case HMCM_CHANGESIGNAL:
      DoChangeSignal(values[0]);
      break;
    default:
      break;
  }
}

void THmCustomThreadedComm::DefaultMessage(TMessage& /*Message*/) {}

void THmCustomThreadedComm::DoOpen(std::uint32_t /*Value*/) {
  Call(FOnOpen, this);
}
void THmCustomThreadedComm::DoClose(std::uint32_t /*Value*/) {
  Call(FOnClose, this);
}
void THmCustomThreadedComm::DoLineError(std::uint32_t Value) {
  Call(FOnLineError, this, Value);
}
void THmCustomThreadedComm::DoReceive(std::uint32_t /*Value*/) {
  Call(FOnReceive, this);
}
void THmCustomThreadedComm::DoSent(std::uint32_t /*Value*/) {
  Call(FOnSent, this);
}
void THmCustomThreadedComm::DoBreak(std::uint32_t /*Value*/) {
  Call(FOnBreak, this);
}
void THmCustomThreadedComm::DoChangeSignal(std::uint32_t Value) {
  Call(FOnChangeSignal, this, Value);
}

// ---- Data ----

std::int32_t THmCustomThreadedComm::Send(const void* Buffer, std::int32_t Count) {
  if (!Opened() || Buffer == nullptr || Count <= 0) {
    return 0;
  }
  std::int32_t taken = 0;
  bool first = false;
  {
    Locked lock(*FSendBuffer);
    first = FSendBuffer->GetCount() == 0;
    taken = FSendBuffer->Write(Buffer, Count);
  }
  if (first) {
    // Bytes into an empty buffer: the worker need not sleep out its pause before it writes.
    Wake();
  }
  return taken;
}

std::int32_t THmCustomThreadedComm::Receive(void* Buffer, std::int32_t Count) {
  if (!Opened() || Count <= 0) {
    return 0;
  }
  Locked lock(*FReceiveBuffer);
  return FReceiveBuffer->GetCount() > 0 ? FReceiveBuffer->Read(Buffer, Count) : 0;
}

std::int32_t THmCustomThreadedComm::SendStream(TStream* Stream) {
  if (!Opened() || Stream == nullptr || Stream->Size() == 0) {
    return 0;
  }
  std::int32_t taken = 0;
  {
    Locked lock(*FSendBuffer);
    taken = FSendBuffer->LoadFromStream(Stream, 0);
  }
  Wake();
  return taken;
}

std::int32_t THmCustomThreadedComm::ReceiveStream(TStream* Stream) {
  if (!Opened() || Stream == nullptr) {
    return 0;
  }
  Locked lock(*FReceiveBuffer);
  if (FReceiveBuffer->GetCount() == 0) {
    return 0;
  }
  const std::int32_t moved = FReceiveBuffer->SaveToStream(Stream);
  FReceiveBuffer->Clear();
  return moved;
}

std::int32_t THmCustomThreadedComm::Purge() {
  // Each direction between the worker's steps of that direction: the worker is never inside one
  // while its transfer is aborted and its buffer emptied.
  std::int32_t error = 0;
  {
    const std::lock_guard<std::mutex> step(FSendStep);
    error = PurgePort(true, false);
    Locked lock(*FSendBuffer);
    FSendBuffer->Clear();
  }
  {
    const std::lock_guard<std::mutex> step(FReceiveStep);
    const std::int32_t receive = PurgePort(false, true);
    Locked lock(*FReceiveBuffer);
    FReceiveBuffer->Clear();
    if (error == 0) {
      error = receive;
    }
  }
  if (error == 0) {
    return 0;
  }
  if (FClosing) {
    // The worker has told this failure already (a device gone away fails the closing purge the
    // same way): Close does not report it again. One Close meets first is reported, and Close
    // then returns it.
    if (error == FWorkerFailure) {
      return 0;
    }
    // The report's handler may free the component.
    const TLifetimeToken alive = LifetimeToken();
    const std::int32_t reported = ReportError(hcaOther, error);
    if (Alive(alive)) {
      FCloseFailure = reported;
    }
    return reported;
  }
  return ReportError(hcaOther, error);
}

// ---- Properties ----

bool THmCustomThreadedComm::Terminated() const {
  return FTerminated;
}
void THmCustomThreadedComm::SetTerminated(bool Value) {
  FTerminated = Value;
  if (Value) {
    Wake();
  }
}

std::int32_t THmCustomThreadedComm::ThreadSleep() const {
  return FThreadSleep;
}
void THmCustomThreadedComm::SetThreadSleep(std::int32_t Value) {
  if (Value >= 0) {
    FThreadSleep = Value;
    // A worker waiting for news takes up the new pause at once, as a pass would have.
    Wake();
  }
}

THmThreadPriority THmCustomThreadedComm::ThreadPriority() const {
  if (Opened() && FThreadHandle != nullptr) {
    const int value = GetThreadPriority(FThreadHandle);
    if (value != THREAD_PRIORITY_ERROR_RETURN) {
      FThreadPriority = PriorityFromValue(value);
    }
  }
  return FThreadPriority;
}
void THmCustomThreadedComm::SetThreadPriority(THmThreadPriority Value) {
  FThreadPriority = Value;
  if (Opened() && FThreadHandle != nullptr) {
    ::SetThreadPriority(FThreadHandle, PriorityValue(Value));
  }
}

bool THmCustomThreadedComm::SendEnabled() const {
  return FSendEnabled;
}
void THmCustomThreadedComm::SetSendEnabled(bool Value) {
  if (Opened()) {
    FSendEnabled = Value;
    if (Value) {
      Wake();
    }
  }
}

DWORD THmCustomThreadedComm::ThreadId() const {
  return FThreadId;
}
HANDLE THmCustomThreadedComm::ThreadHandle() const {
  return FThreadHandle;
}
HWND THmCustomThreadedComm::WindowHandle() const {
  return FWindowHandle;
}
std::uint8_t* THmCustomThreadedComm::GetReadBlock() const {
  return FReadBlock.get();
}
THmStreamBuffer* THmCustomThreadedComm::GetSendBuffer() const {
  return FSendBuffer.get();
}
THmStreamBuffer* THmCustomThreadedComm::GetReceiveBuffer() const {
  return FReceiveBuffer.get();
}
// Under the lock: the other thread may be changing the count right now.
std::int32_t THmCustomThreadedComm::GetSendCount() const {
  Locked lock(*FSendBuffer);
  return FSendBuffer->GetCount();
}
std::int32_t THmCustomThreadedComm::GetReceiveCount() const {
  Locked lock(*FReceiveBuffer);
  return FReceiveBuffer->GetCount();
}

const TNotifyEvent& THmCustomThreadedComm::OnOpen() const {
  return FOnOpen;
}
void THmCustomThreadedComm::SetOnOpen(TNotifyEvent Value) {
  FOnOpen = std::move(Value);
}
const TNotifyEvent& THmCustomThreadedComm::OnClose() const {
  return FOnClose;
}
void THmCustomThreadedComm::SetOnClose(TNotifyEvent Value) {
  FOnClose = std::move(Value);
}
const TNotifyEvent& THmCustomThreadedComm::OnBreak() const {
  return FOnBreak;
}
void THmCustomThreadedComm::SetOnBreak(TNotifyEvent Value) {
  FOnBreak = std::move(Value);
}
const TNotifyEvent& THmCustomThreadedComm::OnSent() const {
  return FOnSent;
}
void THmCustomThreadedComm::SetOnSent(TNotifyEvent Value) {
  FOnSent = std::move(Value);
}
const TNotifyEvent& THmCustomThreadedComm::OnReceive() const {
  return FOnReceive;
}
void THmCustomThreadedComm::SetOnReceive(TNotifyEvent Value) {
  FOnReceive = std::move(Value);
}
const THmNotifyCommEvent& THmCustomThreadedComm::OnLineError() const {
  return FOnLineError;
}
void THmCustomThreadedComm::SetOnLineError(THmNotifyCommEvent Value) {
  FOnLineError = std::move(Value);
}
const THmNotifyCommEvent& THmCustomThreadedComm::OnChangeSignal() const {
  return FOnChangeSignal;
}
void THmCustomThreadedComm::SetOnChangeSignal(THmNotifyCommEvent Value) {
  FOnChangeSignal = std::move(Value);
}

}  // namespace HmComm
