// THmCustomThreadedComm: the serial component that works in the background. While a port is
// open, a worker thread polls it, reads arriving bytes into the receive buffer, writes the send
// buffer out, and tells the user-interface thread about line errors, received and sent data,
// breaks and signal changes. Every event (OnReceive, OnSent, OnLineError, OnBreak,
// OnChangeSignal, OnOpen, OnClose, and OnError for the worker's failures) runs on the
// user-interface thread, delivered by window messages to a hidden window the component owns.
//
// Threads: every public operation belongs to the user-interface thread (the thread that made the
// application object). The worker runs Execute and the operations it calls (ReceiveData,
// SendData, the Post operations, SendError). The send buffer, the receive buffer and the message
// queue are each the lock of their own contents; no code holds one of them while a message is
// posted or an event runs.
//
// Hand-over: notifications are posted and the worker goes on at once. A failure is posted too,
// and the worker waits until the user-interface thread has handled it, or until a stop begins:
// a Close from any handler (OnError among them) or while the worker waits never stalls. Each
// message is handled with the values the worker queued for that same message, in the order the
// worker posted them.
//
// Any handler may free the component (OnError on a device that went away, for one): the worker
// has stopped and the port is closed when the delete returns, events still queued are dropped,
// and nothing of the component is touched once the handler is back; an exception the report
// still raises leaves as usual.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "components/hmcomm/HmCustomComm.h"
#include "components/hmcomm/HmStreamBuffer.h"
#include "platform/forms/runtime/messages.h"
#include "platform/forms/runtime/stream.h"
#include "platform/forms/threads/event.h"

namespace HmComm {

// The worker's priority, mapped onto THREAD_PRIORITY_LOWEST .. THREAD_PRIORITY_HIGHEST.
enum THmThreadPriority : std::int32_t { htpLowest, htpLower, htpNormal, htpHigher, htpHighest };

// The event of OnLineError and OnChangeSignal: the poll's event set of the pass that saw it.
using THmNotifyCommEvent = std::function<void(TObject* Sender, THmCommEvents Event)>;

// The worker's messages to the hidden window (both parameters 0; the values travel in the
// message queue).
inline constexpr UINT HMCM_ERROR = 0xBB47;
inline constexpr UINT HMCM_LINEERROR = 0xBB48;
inline constexpr UINT HMCM_OPEN = 0xBB49;
inline constexpr UINT HMCM_CLOSE = 0xBB4A;
inline constexpr UINT HMCM_RECEIVE = 0xBB4B;
inline constexpr UINT HMCM_SENT = 0xBB4C;
inline constexpr UINT HMCM_BREAK = 0xBB4D;
inline constexpr UINT HMCM_CHANGESIGNAL = 0xBB4E;

// The size of the worker's read block: the most one pass reads.
inline constexpr std::int32_t kHmReadBlockSize = 256;

class THmCustomThreadedComm : public THmCustomComm {
 public:
  // Overlapped mode, a write time-out of 1 ms in all (SendTimeoutConstant 1), no worker, no
  // window, ThreadSleep 0, htpNormal, empty buffers.
  explicit THmCustomThreadedComm(TComponent* AOwner);
  // Closes an open port without reports and without OnClose (DestroyConnection); events still on
  // their way are dropped with the window.
  ~THmCustomThreadedComm() override;

  // The inherited copy, then the seven events of another THmCustomThreadedComm.
  void Assign(TPersistent* Source) override;
  // SendEnabled true, then the inherited reset.
  void ResetState() override;

  // Opens the port as THmCustomComm does, then makes the hidden window, starts the worker and
  // runs OnOpen. 0 on success and when open already. A window that cannot be made is reported
  // as ERROR_NO_MORE_USER_HANDLES at hcaOpen; a worker that cannot be started gives its negated
  // system code without a report. Every failure leaves the component closed.
  std::int32_t Open() override;
  // Stops the worker, closes the port, destroys the window, empties both buffers, then runs
  // OnClose when nothing failed. Returns the stop's code, else the close's; each failure was
  // reported once where it arose. The port is released also when a report raises (the exception
  // then leaves after the close). 0 when closed.
  std::int32_t Close() override;
  // Appends to the send buffer; the worker writes it out. The count taken; 0 when closed, for a
  // null Buffer or Count <= 0.
  std::int32_t Send(const void* Buffer, std::int32_t Count) override;
  // Takes up to Count received bytes (skips them for a null Buffer). 0 when closed or nothing
  // waits.
  std::int32_t Receive(void* Buffer, std::int32_t Count) override;
  // Aborts and clears the driver's queues and empties both buffers; a driver failure is
  // reported at hcaOther.
  std::int32_t Purge() override;
  // Appends the whole stream, from its first byte, to the send buffer. 0 when closed or empty.
  virtual std::int32_t SendStream(TStream* Stream);
  // Moves every received byte into the stream at its position. 0 when closed or nothing waits.
  virtual std::int32_t ReceiveStream(TStream* Stream);

  // The worker is asked to stop (it looks once per pass).
  virtual bool Terminated() const;
  virtual void SetTerminated(bool Value);
  // Milliseconds the worker pauses after each pass; 0: none after a pass that saw something, and
  // after one that saw nothing a wait until the next pass would see something (bytes arriving,
  // a write ending, a Send, a stop, a line change the driver signals; lines it cannot signal
  // are looked at every millisecond). The writer takes values of 0 and more.
  virtual std::int32_t ThreadSleep() const;
  virtual void SetThreadSleep(std::int32_t Value);
  // Read from the running worker; the writer applies it to the running worker at once, or to
  // the next one.
  virtual THmThreadPriority ThreadPriority() const;
  virtual void SetThreadPriority(THmThreadPriority Value);
  // The worker may write the send buffer out. The writer acts only while a port is open.
  virtual bool SendEnabled() const;
  virtual void SetSendEnabled(bool Value);
  // The worker's id and handle (0 and null while none runs).
  virtual DWORD ThreadId() const;
  virtual HANDLE ThreadHandle() const;
  // The hidden window (null while closed).
  virtual HWND WindowHandle() const;
  // The worker's read block (kHmReadBlockSize bytes).
  virtual std::uint8_t* GetReadBlock() const;
  virtual THmStreamBuffer* GetSendBuffer() const;
  virtual THmStreamBuffer* GetReceiveBuffer() const;
  // The unread counts of the two buffers.
  virtual std::int32_t GetSendCount() const;
  virtual std::int32_t GetReceiveCount() const;

  virtual const TNotifyEvent& OnOpen() const;
  virtual void SetOnOpen(TNotifyEvent Value);
  virtual const TNotifyEvent& OnClose() const;
  virtual void SetOnClose(TNotifyEvent Value);
  virtual const TNotifyEvent& OnBreak() const;
  virtual void SetOnBreak(TNotifyEvent Value);
  virtual const TNotifyEvent& OnSent() const;
  virtual void SetOnSent(TNotifyEvent Value);
  virtual const TNotifyEvent& OnReceive() const;
  virtual void SetOnReceive(TNotifyEvent Value);
  virtual const THmNotifyCommEvent& OnLineError() const;
  virtual void SetOnLineError(THmNotifyCommEvent Value);
  virtual const THmNotifyCommEvent& OnChangeSignal() const;
  virtual void SetOnChangeSignal(THmNotifyCommEvent Value);

 protected:
  // Starts the worker with ThreadPriority: 0, or the negated system code (no worker then).
  virtual std::int32_t StartThread();
  // Asks the worker to stop and waits for it, at most StopWaitLimit(); a time-out is reported
  // at hcaClose with WAIT_TIMEOUT. 0, or the reported code. Without a worker it returns at once.
  virtual std::int32_t StopThread();

  // ---- Worker thread ----

  // The worker's loop: pass after pass until Terminated or the port closes.
  virtual void Execute();
  virtual void PostLineError(THmCommEvents Events);
  // One read step: a count, or a negated system code. Bytes of a pass that saw a line error are
  // dropped; those of a read that broke off part way are kept (and OnReceive told) all the same.
  virtual std::int32_t ReceiveData(THmCommEvents Events);
  // One write step: the bytes that went out, or a negated system code. The bytes a failed write
  // moved before it broke off leave the send buffer too; OnSent follows once the buffer is empty.
  virtual std::int32_t SendData(THmCommEvents Events);
  virtual void PostBreak(THmCommEvents Events);
  virtual void PostChangeSignal(THmCommEvents Events);
  // Queues Value for the message and posts it to the hidden window.
  virtual void PostNotify(UINT Msg, std::uint32_t Value);
  // Hands a failure over to the user-interface thread (ReportError there) and waits until it
  // was handled, or until a stop begins.
  virtual void SendError(THmCommErrorAt ErrorAt, std::int32_t Error);

  // ---- User-interface thread ----

  // The hidden window's procedure: the worker's messages with their values to the Do operations
  // (HMCM_ERROR to ReportError), every other message to DefaultMessage.
  virtual void WndProc(TMessage& Message);
  virtual void DoOpen(std::uint32_t Value);
  virtual void DoClose(std::uint32_t Value);
  virtual void DoLineError(std::uint32_t Value);
  virtual void DoReceive(std::uint32_t Value);
  virtual void DoSent(std::uint32_t Value);
  virtual void DoBreak(std::uint32_t Value);
  virtual void DoChangeSignal(std::uint32_t Value);
  // Messages that are not the worker's; nothing here.
  virtual void DefaultMessage(TMessage& Message);

  // Makes the worker thread running ThreadProc for this component: its handle and id, or null
  // with the last error set. A descendant may stand in for the system here.
  virtual HANDLE CreateWorker(DWORD& Id);
  // How long a stop waits for the worker, in milliseconds (10000).
  virtual DWORD StopWaitLimit() const;

  // What destruction does first: from here on nothing is reported and OnClose does not run; an
  // open port is closed and the worker is gone when it returns. The worker calls virtual
  // operations of this object, so the destructor of every class that can be the most derived one
  // calls it before anything else: C++ changes the object's class under a running worker as
  // soon as one destructor has finished. Calling it again does nothing.
  void DestroyConnection();

 private:
  static DWORD ThreadProc(void* Parameter);
  // SendError, unless Last (the worker's record of the failure last handed over from that place)
  // holds the same code: a condition that persists, such as a device gone, is reported once and
  // not again on every pass. A success (Error 0) clears the record. ERROR_GEN_FAILURE (the device
  // has gone) is told by the place that meets it first, not again by others while it stands.
  void HandOver(THmCommErrorAt ErrorAt, std::int32_t Error, std::int32_t& Last);
  // What the worker's pauses remember from one to the next.
  struct TPauseState {
    bool LevelWake = false;  // the last wait ended on the port's or a transfer's news
    bool Polled = false;     // the poll failed: timed pauses until a pass sees something
  };
  // The pause after a pass: ThreadSleep ms, else none after a pass that saw something, else a
  // wait until the next pass would see something. A stop ends it early.
  void Pause(THmCommEvents Events, TPauseState& State);
  // Close without OnClose: what a failed open undoes.
  std::int32_t CloseConnection();
  // Waits for the worker's end and releases its handle.
  void ReleaseWorker();
  // Wakes the worker from its pause.
  void Wake();
  // Shows the message of an exception that ended the worker, on the user-interface thread.
  static void ShowWorkerFailure(const UnicodeString& Message);

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSendEnabled{false};
  std::unique_ptr<std::uint8_t[]> FReadBlock;
  // What the write in flight was started from: a pending write reads it until it is collected,
  // while Send may grow and move the send buffer.
  std::unique_ptr<std::uint8_t[]> FWriteBlock;
  DWORD FThreadId = 0;
  HANDLE FThreadHandle = nullptr;
  std::atomic<std::int32_t> FThreadSleep{0};
  mutable THmThreadPriority FThreadPriority = htpNormal;
  std::atomic<HWND> FWindowHandle{nullptr};
  TNotifyEvent FOnOpen;
  TNotifyEvent FOnClose;
  TNotifyEvent FOnBreak;
  TNotifyEvent FOnSent;
  TNotifyEvent FOnReceive;
  THmNotifyCommEvent FOnLineError;
  THmNotifyCommEvent FOnChangeSignal;
  std::unique_ptr<THmStreamBuffer> FSendBuffer;
  std::unique_ptr<THmStreamBuffer> FReceiveBuffer;
  // Held by the worker for a whole write (read) step and by Purge for that direction: a purge
  // never meets a step half done. The buffers' own locks are taken only around their contents.
  std::mutex FSendStep;
  std::mutex FReceiveStep;
  std::unique_ptr<THmStreamBuffer> FMessageQueue;
  // Set when the worker's loop has ended (and while no worker runs).
  std::unique_ptr<TEvent> FDoneEvent;
  // Wakes the worker from its pause and from its wait for a failure's handling: set by a stop
  // and by the handling.
  std::unique_ptr<TEvent> FWakeEvent;
  // The failure the worker waits for has been handled.
  std::atomic<bool> FErrorHandled{false};
  // On the user-interface thread: the last code the worker's reports told since the open (a
  // device gone away fails every later request with it), and, while Close runs, the result of
  // reporting a purge failure that Close met first.
  std::int32_t FWorkerFailure = 0;
  bool FClosing = false;
  std::int32_t FCloseFailure = 0;
  // Worker only: SendData's step failed after writes of the same step had gone through whole,
  // so its failure is a new one and not the last failure going on.
  bool FSendRecovered = false;
  // Worker only: the places (bits by THmCommErrorAt) whose last failure is ERROR_GEN_FAILURE.
  std::uint32_t FGoneAt = 0;
};

}  // namespace HmComm
