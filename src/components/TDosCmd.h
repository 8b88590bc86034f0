// TDosCommand: runs one console command line at a time as a hidden child process and hands its
// standard output and error to the user-interface thread while it runs, byte by byte
// (OnOutputChar, the raw bytes) and line by line (OnOutputLine, each line decoded as a whole in
// the locale's charset); when the child has ended, ExitCode holds its exit code and OnTerminate
// is raised. A reader thread of its own (TPipeReader) reads the child's output pipe.
//
// Every public operation, every event and ProcessTerminate belong to the user-interface thread.
// The component may be destroyed at any time, also during a run and from inside one of its own
// handlers: the child is ended, and no event and no ProcessTerminate reaches it afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/TDosCmdOutput.h"
#include "platform/forms/runtime/classes.h"
#include "platform/forms/threads/thread.h"
#include "platform/os/core/securityattributes.h"
#include "platform/os/core/waitable.h"
#include "platform/os/process/process.h"

// The priority class of the child. Stored as a 32-bit signed integer; any other value gives
// the normal class.
enum TDosCommandPriorityType : std::int32_t {
  dcpRealTime = 0,
  dcpHigh = 1,
  dcpNormal = 2,
  dcpIdle = 3,
};

// One raw byte of the child's output; Sender is the TDosCommand.
using TGetCharProc = std::function<void(TObject* Sender, char Ch)>;
// One line of output without its line end; Sender is the TDosCommand. A line whose text exceeds
// kDosLineLimitBytes (4 MiB, TDosCmdOutput.h) comes in parts of at most that many bytes, each cut
// where a character ends, each handed over as soon as the next byte shows that the line goes on.
using TGetStringProc = std::function<void(TObject* Sender, const UnicodeString& Str)>;

class TDosCommand : public TComponent {
 public:
  class TPipeReader;

  explicit TDosCommand(TComponent* AOwner);
  ~TDosCommand() override;

  // Starts the command line (split by the Windows argument rules, never through a shell) in the
  // working directory (empty: the caller's), with no standard input and its standard output and
  // error on the output pipe. True when the child was started; false while a run is active, when
  // the child cannot be started, or when no application object exists to deliver the events to
  // (nothing is raised then). Does not wait for the child.
  bool Execute(const UnicodeString& CommandLine, const UnicodeString& WorkDir);
  // Waits for the child to end and reads its exit code into ExitCode, serving the output
  // hand-overs (and other threads' synchronous calls) meanwhile, so that a child that fills its
  // pipe still ends. Returns at once when no run is active. OnTerminate is never raised here: it
  // follows through ProcessTerminate once the reader has ended.
  void WaitForTermination();
  // Ends the child at once with exit code 0. Processes it started itself are not ended. The run
  // then ends as after a normal end.
  void Terminate();
  // The reader's OnTerminate: reads the exit code, closes the run's handles, raises OnTerminate;
  // IsOnExecution turns false only after that handler. Sender is the reader (not used).
  void ProcessTerminate(TObject* Sender);

  bool IsOnExecution() const { return FIsOnExecution; }
  DWORD ExitCode() const { return FExitCode; }
  TDosCommandPriorityType Priority() const { return FPriority; }
  void SetPriority(TDosCommandPriorityType value) { FPriority = value; }
  // The output handlers are copied when a run starts: changes take effect with the next run.
  const TGetCharProc& OnOutputChar() const { return FOnOutputChar; }
  void SetOnOutputChar(TGetCharProc handler) { FOnOutputChar = std::move(handler); }
  const TGetStringProc& OnOutputLine() const { return FOnOutputLine; }
  void SetOnOutputLine(TGetStringProc handler) { FOnOutputLine = std::move(handler); }
  // Read when the run ends.
  const TNotifyEvent& OnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(TNotifyEvent handler) { FOnTerminate = std::move(handler); }

  // What one run shares between the component and its reader (internal).
  struct TRunLink;

 private:
  void CloseRunHandles();

  SECURITY_ATTRIBUTES FSecurityAttributes;
  STARTUPINFOW FStartupInfo;
  PROCESS_INFORMATION FProcessInformation;
  HANDLE FPipeRead = nullptr;
  HANDLE FPipeWrite = nullptr;
  TPipeReader* FReader = nullptr;
  bool FIsOnExecution = false;
  DWORD FExitCode = 0;
  TDosCommandPriorityType FPriority = dcpNormal;
  TGetCharProc FOnOutputChar;
  TGetStringProc FOnOutputLine;
  TNotifyEvent FOnTerminate;
  std::shared_ptr<TRunLink> FLink;  // the current run's link; null when idle
  std::shared_ptr<bool> FAlive;     // expires with the component (a handler may free it)
};

// The reader of one run. Created suspended by Execute, started at once, freed by itself after its
// OnTerminate has run on the user-interface thread.
class TDosCommand::TPipeReader : public TThread {
 public:
  // pipe_read and process are the component's own handles; they stay open until the reader has
  // ended (the component, or the link when the component went away first, closes them).
  TPipeReader(TDosCommand* owner, HANDLE pipe_read, HANDLE process, TGetCharProc on_char,
              TGetStringProc on_line, std::shared_ptr<TRunLink> link);
  ~TPipeReader() override;

 protected:
  void Execute() override;

 private:
  // Bytes waiting: what the link holds back first, else what the pipe holds.
  DWORD Available();
  // Takes up to the count waiting (never blocks) and appends it to the batch, lines assembled.
  void ReadInto(DWORD available, TDosOutputBatch* batch);
  // Runs the batch's events on the user-interface thread and waits for them.
  void HandOver(const TDosOutputBatch& batch);
  bool Stopping() const;

  HANDLE FPipeRead;
  HANDLE FProcess;
  TDosCommand* FOwner;
  std::vector<char> FReadBuffer;
  TDosLineAssembler FLineBuffer;
  TGetCharProc FOnChar;
  TGetStringProc FOnLine;
  std::shared_ptr<TRunLink> FLink;
};

namespace TDosCmd {

// Registers TDosCommand on the palette page "Samples".
void Register();

}  // namespace TDosCmd
