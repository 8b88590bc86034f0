#include "components/TDosCmd.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/forms/runtime/palette.h"
#include "platform/forms/threads/handover.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/file/fileio.h"
#include "platform/os/pipe/pipe.h"

namespace {

// What Execute suggests to CreatePipe; the pipe keeps the system's usual size when that is larger.
constexpr DWORD kPipeSize = 256;
// The most one read takes, and so the most one hand-over delivers.
constexpr DWORD kReadSize = 64 * 1024;
// How long a wait inside one of the run's own handlers lets pass between emptyings of the pipe.
constexpr DWORD kNestedWaitSliceMs = 5;

DWORD PriorityClassOf(TDosCommandPriorityType priority) {
  switch (priority) {
    case dcpRealTime:
      return REALTIME_PRIORITY_CLASS;
    case dcpHigh:
      return HIGH_PRIORITY_CLASS;
    case dcpIdle:
      return IDLE_PRIORITY_CLASS;
    case dcpNormal:
      break;
  }
  return NORMAL_PRIORITY_CLASS;
}

void CloseHeld(HANDLE* handle) {
  if (*handle != nullptr) {
    CloseHandle(*handle);
    *handle = nullptr;
  }
}

// Waits for object without a time limit; on the user-interface thread it serves the calls other
// threads hand over meanwhile.
void WaitServing(os::WaitableObject& object) {
  if (os::WaitService* service = os::ThreadWaitService()) {
    os::WaitServing(object, INFINITE, *service);
  } else {
    object.Wait(INFINITE);
  }
}

}  // namespace

// Shared by the component and the reader of one run. The fields under "user-interface thread"
// are only touched there (the events, ProcessTerminate and the component's operations all run
// there), so they need no lock.
struct TDosCommand::TRunLink {
  // User-interface thread.
  TDosCommand* owner = nullptr;  // null once the run is over for the component, or it has gone
  int delivering = 0;            // hand-overs of this run running now
  int waiting = 0;               // WaitForTermination calls waiting now
  bool terminate_deferred = false;
  // The run's handles once the component has gone during the run; the reader's OnTerminate
  // closes them.
  HANDLE process = nullptr;
  HANDLE pipe_read = nullptr;
  // The reader's thread, to wait for its end.
  std::shared_ptr<os::WaitableObject> thread;

  // Any thread.
  std::atomic<bool> stop{false};         // the component has gone: read and deliver no more
  std::atomic<bool> reader_gone{false};  // the reader object has been freed
  std::mutex pipe_lock;  // one reader of the pipe at a time: the reader, or a nested wait
  std::string spill;     // bytes a nested wait took from the pipe, delivered first (pipe_lock)

  void CloseHandles() {
    CloseHeld(&process);
    CloseHeld(&pipe_read);
  }

  // Moves what waits in the pipe into spill, so that a child blocked on a full pipe can go on
  // while the reader waits for the hand-over that runs now.
  void DrainPipe(HANDLE pipe) {
    std::lock_guard<std::mutex> guard(pipe_lock);
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
      return;
    }
    const std::size_t old_size = spill.size();
    spill.resize(old_size + available);
    DWORD got = 0;
    if (!ReadFile(pipe, spill.data() + old_size, available, &got, nullptr)) {
      got = 0;
    }
    spill.resize(old_size + got);
  }
};

TDosCommand::TDosCommand(TComponent* AOwner)
    : TComponent(AOwner),
      FSecurityAttributes{},
      FStartupInfo{},
      FProcessInformation{},
      FAlive(std::make_shared<bool>(true)) {}

TDosCommand::~TDosCommand() {
  FAlive.reset();  // a handler further up the stack must not come back to this object
  Terminate();
  if (const std::shared_ptr<TRunLink> link = std::move(FLink)) {
    link->owner = nullptr;
    link->stop.store(true);
    // The reader's OnTerminate runs on this thread, so it cannot run between this test and the
    // hand-over of the handles below.
    if (!link->reader_gone.load()) {
      link->process = FProcessInformation.hProcess;
      link->pipe_read = FPipeRead;
      FProcessInformation.hProcess = nullptr;
      FPipeRead = nullptr;
      // Inside one of the run's own hand-overs the reader waits for this very call, so it is
      // left to end by itself; otherwise no thread of this component outlives it.
      if (link->delivering == 0 && link->waiting == 0 && link->thread) {
        WaitServing(*link->thread);
      }
    }
  }
  CloseRunHandles();
}

void TDosCommand::CloseRunHandles() {
  CloseHeld(&FProcessInformation.hProcess);
  CloseHeld(&FProcessInformation.hThread);
  CloseHeld(&FPipeRead);
  CloseHeld(&FPipeWrite);
}

bool TDosCommand::Execute(const UnicodeString& CommandLine, const UnicodeString& WorkDir) {
  if (FIsOnExecution) {
    return false;
  }
  if (!forms::UserInterfaceQueue()) {
    return false;  // no application object: the events would have nowhere to go
  }
  FSecurityAttributes = SECURITY_ATTRIBUTES{};
  FSecurityAttributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  FSecurityAttributes.lpSecurityDescriptor = nullptr;
  FSecurityAttributes.bInheritHandle = TRUE;
  if (!CreatePipe(&FPipeRead, &FPipeWrite, &FSecurityAttributes, kPipeSize)) {
    FPipeRead = nullptr;
    FPipeWrite = nullptr;
    return false;
  }

  FStartupInfo = STARTUPINFOW{};
  FStartupInfo.cb = sizeof(STARTUPINFOW);
  FStartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  FStartupInfo.wShowWindow = SW_HIDE;
  FStartupInfo.hStdOutput = FPipeWrite;
  FStartupInfo.hStdError = FPipeWrite;
  const DWORD priority_class = PriorityClassOf(FPriority);

  UnicodeString command_line = CommandLine;  // CreateProcessW takes a writable text
  FProcessInformation = PROCESS_INFORMATION{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      priority_class | CREATE_NO_WINDOW, nullptr,
                      WorkDir.empty() ? nullptr : WorkDir.c_str(), &FStartupInfo,
                      &FProcessInformation)) {
    FProcessInformation = PROCESS_INFORMATION{};
    CloseHeld(&FPipeRead);
    CloseHeld(&FPipeWrite);
    return false;
  }
  CloseHeld(&FProcessInformation.hThread);
  CloseHeld(&FPipeWrite);  // the child's copy is now the only writer

  auto link = std::make_shared<TRunLink>();
  link->owner = this;
  FReader = new TPipeReader(this, FPipeRead, FProcessInformation.hProcess, FOnOutputChar,
                            FOnOutputLine, link);
  link->thread = os::FindHandleAs<os::WaitableObject>(FReader->Handle());
  FReader->SetOnTerminate([link](TObject* Sender) {
    if (link->owner == nullptr) {
      link->CloseHandles();  // the component went away during the run
    } else if (link->waiting > 0) {
      link->terminate_deferred = true;  // WaitForTermination never raises OnTerminate
    } else {
      link->owner->ProcessTerminate(Sender);
    }
  });
  FReader->SetFreeOnTerminate(true);
  FLink = link;
  FReader->Start();

  FExitCode = 0;
  FIsOnExecution = true;
  return true;
}

void TDosCommand::WaitForTermination() {
  if (FProcessInformation.hProcess == nullptr) {
    return;
  }
  const std::shared_ptr<TRunLink> link = FLink;
  const std::weak_ptr<bool> alive = FAlive;
  const HANDLE process = FProcessInformation.hProcess;
  const HANDLE pipe = FPipeRead;
  ++link->waiting;
  if (link->delivering == 0) {
    WaitForSingleObject(process, INFINITE);  // serves the reader's hand-overs meanwhile
  } else {
    // Called from one of the run's own handlers: the reader waits for that handler to return, so
    // the pipe is emptied here for it, and what is taken is delivered first afterwards.
    while (!alive.expired() && WaitForSingleObject(process, kNestedWaitSliceMs) == WAIT_TIMEOUT) {
      link->DrainPipe(pipe);
    }
  }
  --link->waiting;
  if (alive.expired()) {
    return;  // a handler that ran meanwhile freed the component
  }
  GetExitCodeProcess(process, &FExitCode);
  if (link->waiting == 0 && link->terminate_deferred) {
    link->terminate_deferred = false;
    // The reader ended while this waited: ProcessTerminate follows from the event loop.
    if (const auto queue = forms::UserInterfaceQueue()) {
      queue->Post([link] {
        if (link->owner != nullptr) {
          link->owner->ProcessTerminate(nullptr);
        }
      });
    }
  }
}

void TDosCommand::Terminate() {
  if (FProcessInformation.hProcess != nullptr) {
    TerminateProcess(FProcessInformation.hProcess, 0);
  }
}

void TDosCommand::ProcessTerminate(TObject* /*Sender*/) {
  if (FProcessInformation.hProcess != nullptr) {
    GetExitCodeProcess(FProcessInformation.hProcess, &FExitCode);
  }
  CloseRunHandles();
  FReader = nullptr;
  if (FLink) {
    FLink->owner = nullptr;  // the run is over: nothing more of it reaches the component
    FLink.reset();
  }
  const std::weak_ptr<bool> alive = FAlive;
  if (FOnTerminate) {
    const TNotifyEvent handler = FOnTerminate;
    forms::CallProtected(this, [&] { handler(this); });
  }
  if (!alive.expired()) {
    FIsOnExecution = false;  // only now: inside the handler the run still counts as on
  }
}

TDosCommand::TPipeReader::TPipeReader(TDosCommand* owner, HANDLE pipe_read, HANDLE process,
                                      TGetCharProc on_char, TGetStringProc on_line,
                                      std::shared_ptr<TRunLink> link)
    : TThread(true),
      FPipeRead(pipe_read),
      FProcess(process),
      FOwner(owner),
      FReadBuffer(kReadSize),
      FOnChar(std::move(on_char)),
      FOnLine(std::move(on_line)),
      FLink(std::move(link)) {}

TDosCommand::TPipeReader::~TPipeReader() {
  FLink->reader_gone.store(true);
}

bool TDosCommand::TPipeReader::Stopping() const {
  return Terminated() || FLink->stop.load();
}

DWORD TDosCommand::TPipeReader::Available() {
  std::lock_guard<std::mutex> guard(FLink->pipe_lock);
  if (!FLink->spill.empty()) {
    return static_cast<DWORD>(FLink->spill.size());
  }
  DWORD available = 0;
  if (!PeekNamedPipe(FPipeRead, nullptr, 0, nullptr, &available, nullptr)) {
    return 0;  // broken: the child closed its output, and may still run
  }
  return available;
}

void TDosCommand::TPipeReader::ReadInto(DWORD available, TDosOutputBatch* batch) {
  std::lock_guard<std::mutex> guard(FLink->pipe_lock);
  if (!FLink->spill.empty()) {
    FLineBuffer.Feed(FLink->spill, batch);
    FLink->spill.clear();
    return;
  }
  // Never more than waits, so the read never blocks.
  DWORD got = 0;
  if (ReadFile(FPipeRead, FReadBuffer.data(), std::min(available, kReadSize), &got, nullptr) &&
      got > 0) {
    FLineBuffer.Feed(std::string_view(FReadBuffer.data(), got), batch);
  }
}

void TDosCommand::TPipeReader::HandOver(const TDosOutputBatch& batch) {
  if (batch.Empty()) {
    return;
  }
  const std::shared_ptr<TRunLink> link = FLink;
  Synchronize([&] {
    if (link->owner == nullptr) {
      return;  // the component has gone
    }
    TDosCommand* const owner = FOwner;
    ++link->delivering;
    // Every handler runs as an event handler does: what escapes it goes to the application.
    DeliverDosOutput(
        batch,
        [&](char ch) {
          if (FOnChar) {
            forms::CallProtected(owner, [&] { FOnChar(owner, ch); });
          }
        },
        [&](const UnicodeString& line) {
          if (FOnLine) {
            forms::CallProtected(owner, [&] { FOnLine(owner, line); });
          }
        },
        [&] { return link->owner != nullptr; });
    --link->delivering;
  });
}

void TDosCommand::TPipeReader::Execute() {
  for (;;) {
    // Wait for output. The child's end is asked before the pipe, so that everything it wrote
    // before it ended is still read.
    bool ended = false;
    DWORD available = 0;
    for (;;) {
      ended = WaitForSingleObject(FProcess, 0) != WAIT_TIMEOUT;
      available = Available();
      if (available > 0 || ended || Stopping()) {
        break;
      }
      // Asleep until output comes or the child ends, whichever is first. The component's end
      // ends the child first, so it wakes this too.
      if (os::WaitForPipeInputOr(FPipeRead, FProcess, INFINITE) == WAIT_FAILED) {
        Sleep(1);  // cannot happen while the run holds both handles; never spin all the same
      }
    }
    // Take what waits, a run at a time, each handed over whole.
    while (available > 0 && !Stopping()) {
      TDosOutputBatch batch;
      ReadInto(available, &batch);
      HandOver(batch);
      available = Available();
    }
    if (ended || Stopping()) {
      break;
    }
  }
  if (!Stopping()) {
    TDosOutputBatch last;
    FLineBuffer.Finish(&last);
    HandOver(last);
  }
}

namespace TDosCmd {

void Register() {
  RegisterComponents(u"Samples",
                     {{u"TDosCommand", [](TComponent* owner) { return new TDosCommand(owner); }}});
}

}  // namespace TDosCmd
