// THmCustomCommIo: the lowest class of the serial component. It owns the handle of one COM port,
// wraps each serial call in one raw operation that returns a system error code (0 on success),
// and owns the component's one error-reporting path, ReportError (FilterError, OnError, then an
// EPropertyError unless prevented).
//
// Threads: no lock is taken. Every operation runs on its caller's thread; a worker thread may run
// WritePort, ReadPort, GetPendingResult, GetErrorStatus, GetModemStatus and ClearError while the
// user-interface thread runs others on the same handle. ErrorCode and the pending flags are
// atomic, so such a pair never tears them.
//
// Lifetime: any handler may free the component (OnError, for one, on a device that went away).
// Code that goes on after running a handler holds a lifetime token taken before it and touches
// the component afterwards only while the token says it is alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "components/hmcomm/HmCommTypes.h"
#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/sysutils.h"  // EPropertyError, which ReportError raises
#include "platform/forms/threads/event.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/file/filetypes.h"
#include "platform/os/serial/commtypes.h"

namespace HmComm {

// The direction of an overlapped transfer for GetPendingResult.
enum THmCommDirection : std::uint8_t { hcdSend, hcdReceive };

class THmCustomCommIo : public TComponent {
 public:
  // PortNumber 1, no port, synchronous mode; both event objects made (manual reset, set), each
  // record's hEvent the handle of its event object.
  explicit THmCustomCommIo(TComponent* AOwner);
  // Clears OnError first, closes an open port (ignoring the result), then frees the events.
  ~THmCustomCommIo() override;

  // Copies Overlapped (only while this component is closed), OnError, and PortNumber without the
  // writer's checks (only while closed) from another THmCustomCommIo; any other source is ignored.
  virtual void Assign(TPersistent* Source);

  // Called by ReportError first: returns the code to report; 0 reports nothing. Unchanged here.
  virtual std::int32_t FilterError(THmCommErrorAt ErrorAt, std::int32_t Error);
  // Clears the state of one connection (the pending flags). OpenPort runs it before opening and
  // ClosePort after closing; an override calls the inherited one.
  virtual void ResetState();

  // When true, ReportError never raises.
  virtual bool SuppressExceptions() const;
  virtual void SetSuppressExceptions(bool Value);
  // 0 after every raw operation; the reported code after ReportError.
  virtual std::int32_t ErrorCode() const;
  virtual void SetErrorCode(std::int32_t Value);
  virtual HANDLE Handle() const;
  virtual bool Opened() const;
  // n of \\.\COMn. The writer takes only values above 0, and only while no port is open.
  virtual std::int32_t PortNumber() const;
  virtual void SetPortNumber(std::int32_t Value);
  // Overlapped mode: every transfer takes this component's record of its direction. Changes
  // only while no port is open.
  virtual bool Overlapped() const;
  virtual void SetOverlapped(bool Value);
  // An overlapped write (read) was started and has not been collected yet.
  virtual bool SendPending() const;
  virtual bool ReceivePending() const;
  virtual const THmNotifyCommError& OnError() const;
  virtual void SetOnError(THmNotifyCommError Value);

  // ---- Raw operations. Each (but ClearError) sets ErrorCode to 0 first and returns a system
  // code without storing it. With no port open each but OpenPort calls nothing and returns 0.
  // After a failed call each but OpenPort, ClosePort and GetErrorStatus runs ClearError. ----

  // Opens \\.\COMn for reading and writing, exclusively. 0 also when a port is open already or
  // the component is being destroyed (nothing is opened then).
  std::int32_t OpenPort();
  // Closes the port (on success Handle becomes INVALID_HANDLE_VALUE), then ResetState always.
  std::int32_t ClosePort();
  // Starts a transfer of Count bytes (a negative count moves none). The byte count done, 0 with
  // the pending flag set when an overlapped transfer goes on (Buffer must then stay alive and
  // unchanged until it is collected or purged), or the negated system code of a failure.
  std::int32_t WritePort(const void* Buffer, std::int32_t Count);
  std::int32_t ReadPort(void* Buffer, std::int32_t Count);
  // Collects the overlapped transfer of the direction: the byte count (flag cleared), 0 while it
  // runs (Wait false) or when none is pending, or the negated code of its failure (flag cleared).
  // Wait blocks until the transfer ends.
  std::int32_t GetPendingResult(THmCommDirection Direction, bool Wait);
  // The bytes that the transfer of the direction last ended by WritePort, ReadPort or
  // GetPendingResult moved before it failed: a transfer may break off part way, and those bytes
  // went out (came in) all the same. 0 unless that call returned a negated code.
  std::int32_t MovedBeforeFailure(THmCommDirection Direction) const;
  // The event that the overlapped transfer of the direction sets when it ends, while one is
  // pending (not yet collected); null otherwise.
  HANDLE PendingEvent(THmCommDirection Direction) const;
  std::int32_t GetErrorStatus(DWORD& Errors, COMSTAT& Stat);
  std::int32_t GetModemStatus(DWORD& ModemStatus);
  std::int32_t SetPortBreak();
  std::int32_t ClearPortBreak();
  std::int32_t GetPortState(DCB& State);
  std::int32_t SetPortState(const DCB& State);
  std::int32_t GetPortTimeouts(COMMTIMEOUTS& Timeouts);
  std::int32_t SetPortTimeouts(const COMMTIMEOUTS& Timeouts);
  // SetupComm with the receive size as the input queue and the send size as the output queue.
  std::int32_t SetupBuffers(std::int32_t SendSize, std::int32_t ReceiveSize);
  std::int32_t GetPortProperties(COMMPROP& Properties);
  // PurgeComm, abort and clear, for the directions asked (called also for neither); then, in
  // every case, the pending flag of each direction asked is cleared. An overlapped transfer the
  // purge aborted has ended when it returns, so its buffer may go.
  std::int32_t PurgePort(bool Send, bool Receive);
  // Sends the low byte of Value ahead of queued data.
  std::int32_t TransmitPortChar(std::int32_t Value);
  // ClearCommError with both results discarded.
  void ClearError();

  // Reports a failure: ErrorCode becomes Error (the thread's last system error when Error is 0),
  // then what FilterError makes of it. A result of 0, or a component being destroyed, reports
  // nothing and returns 0. Otherwise OnError runs, and unless it cleared ThrowException or
  // SuppressExceptions is set, EPropertyError("<prefix> : <system text>") is raised. Returns
  // ErrorCode. An exception an OnError handler raises leaves through here. A handler that frees
  // the component still has its ThrowException obeyed (with SuppressExceptions as it found it);
  // the result is then the code it was given.
  std::int32_t ReportError(THmCommErrorAt ErrorAt, std::int32_t Error);

 protected:
  // Marks the component as being destroyed and clears OnError: from here on OpenPort refuses
  // and ReportError reports nothing. The destructor runs it first; a descendant whose destructor
  // still works on the port runs it at the start of its own.
  void BeginDestruction();
  bool BeingDestroyed() const { return FBeingDestroyed || Destroying(); }

  // Expires when the component is freed; taken before a handler runs, it tells afterwards whether
  // the handler freed it. A token taken during destruction stays alive until the very end.
  using TLifetimeToken = std::weak_ptr<const bool>;
  TLifetimeToken LifetimeToken() const { return FLifetime; }
  static bool Alive(const TLifetimeToken& Token) { return !Token.expired(); }

 private:
  std::int32_t RawResult(BOOL Succeeded);
  std::int32_t TransferResult(BOOL Succeeded, DWORD Done, std::atomic<bool>& Pending,
                              std::atomic<std::int32_t>& Moved);
  // Waits for a pending transfer of the record that a purge has aborted to end (blocks briefly).
  void CollectAborted(OVERLAPPED& Record, const std::atomic<bool>& Pending);

  bool FSuppressExceptions = false;
  std::atomic<bool> FSendPending{false};
  std::atomic<bool> FReceivePending{false};
  // What MovedBeforeFailure gives for each direction.
  std::atomic<std::int32_t> FSendMoved{0};
  std::atomic<std::int32_t> FReceiveMoved{0};
  std::int32_t FPortNumber = 1;
  std::atomic<std::int32_t> FErrorCode{0};
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  THmNotifyCommError FOnError;
  std::unique_ptr<TEvent> FWriteEvent;
  std::unique_ptr<TEvent> FReadEvent;
  OVERLAPPED FWriteRecord{};
  OVERLAPPED FReadRecord{};
  // Null: synchronous I/O. Set and cleared together.
  OVERLAPPED* FWriteInUse = nullptr;
  OVERLAPPED* FReadInUse = nullptr;
  bool FBeingDestroyed = false;
  // Goes with the component's storage; the lifetime tokens watch it.
  std::shared_ptr<const bool> FLifetime = std::make_shared<const bool>(true);
};

}  // namespace HmComm
