#include "components/hmcomm/HmCommIo.h"

#include <algorithm>

#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"

namespace HmComm {

// Separate records and events let a send and a receive be pending at the same time. The events are
// manual-reset and start signalled, and their handles stay in the records for the component's
// whole life.
THmCustomCommIo::THmCustomCommIo(TComponent* AOwner)
    : TComponent(AOwner),
      FWriteEvent(std::make_unique<TEvent>(nullptr, true, true, UnicodeString())),
      FReadEvent(std::make_unique<TEvent>(nullptr, true, true, UnicodeString())) {
  FWriteRecord.hEvent = FWriteEvent->Handle();
  FReadRecord.hEvent = FReadEvent->Handle();
}

THmCustomCommIo::~THmCustomCommIo() {
  BeginDestruction();
  // The derived parts are gone by now, so the port is closed here directly rather than through
  // the overridable Opened, ClosePort and ResetState.
  if (FHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }
}

// Dropping the handler keeps OnError from being called once destruction has begun.
void THmCustomCommIo::BeginDestruction() {
  FBeingDestroyed = true;
  FOnError = nullptr;
}

// A source of another type is ignored. While this port is open only the handler is taken over,
// because the mode and the port number belong to the open handle.
void THmCustomCommIo::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<THmCustomCommIo*>(Source);
  if (source == nullptr) {
    return;
  }
  SetOverlapped(source->Overlapped());
  FOnError = source->FOnError;
  if (!Opened()) {
    FPortNumber = source->FPortNumber;
  }
}

// Passes the code through unchanged. A result of 0 from this step makes ReportError treat the
// error as none.
std::int32_t THmCustomCommIo::FilterError(THmCommErrorAt /*ErrorAt*/, std::int32_t Error) {
  return Error;
}

// Clears the bookkeeping only; no transfer is cancelled or waited for here.
void THmCustomCommIo::ResetState() {
  FSendPending = false;
  FReceivePending = false;
  FSendMoved = 0;
  FReceiveMoved = 0;
}

bool THmCustomCommIo::SuppressExceptions() const {
  return FSuppressExceptions;
}
void THmCustomCommIo::SetSuppressExceptions(bool Value) {
  FSuppressExceptions = Value;
}
std::int32_t THmCustomCommIo::ErrorCode() const {
  return FErrorCode;
}
void THmCustomCommIo::SetErrorCode(std::int32_t Value) {
  FErrorCode = Value;
}
HANDLE THmCustomCommIo::Handle() const {
  return FHandle;
}
bool THmCustomCommIo::Opened() const {
  return FHandle != INVALID_HANDLE_VALUE;
}
std::int32_t THmCustomCommIo::PortNumber() const {
  return FPortNumber;
}

// A change while the port is open, or a value below 1, is ignored without an error.
void THmCustomCommIo::SetPortNumber(std::int32_t Value) {
  if (!Opened() && Value > 0) {
    FPortNumber = Value;
  }
}

// The mode has no flag of its own: the record pointers handed to WriteFile and ReadFile are the
// mode. SetOverlapped switches both together, so testing one is enough.
bool THmCustomCommIo::Overlapped() const {
  return FWriteInUse != nullptr;
}

void THmCustomCommIo::SetOverlapped(bool Value) {
  // The mode must match the flags the handle was opened with, so it cannot change until the port
  // is closed.
  if (Opened()) {
    return;
  }
  FWriteInUse = Value ? &FWriteRecord : nullptr;
  FReadInUse = Value ? &FReadRecord : nullptr;
}

bool THmCustomCommIo::SendPending() const {
  return FSendPending;
}
bool THmCustomCommIo::ReceivePending() const {
  return FReceivePending;
}
const THmNotifyCommError& THmCustomCommIo::OnError() const {
  return FOnError;
}
void THmCustomCommIo::SetOnError(THmNotifyCommError Value) {
  FOnError = std::move(Value);
}

std::int32_t THmCustomCommIo::RawResult(BOOL Succeeded) {
  if (Succeeded) {
    return 0;
  }
  // The code is fetched before ClearError, whose own system call could replace it.
  const auto code = static_cast<std::int32_t>(GetLastError());
  ClearError();
  return code;
}

std::int32_t THmCustomCommIo::OpenPort() {
  FErrorCode = 0;
  if (BeingDestroyed() || Opened()) {
    return 0;
  }
  ResetState();
  // Port 12 ends in "COM12"; Windows opens ports above COM9 only by a name with the device prefix.
  const UnicodeString name = UnicodeString(os::kDevicePathPrefix) + u"COM" + IntToStr(FPortNumber);
  const DWORD flags = FILE_FLAG_NO_BUFFERING | (Overlapped() ? FILE_FLAG_OVERLAPPED : 0);
  // A share mode of 0 makes the port exclusive, and OPEN_EXISTING is what a device requires.
  FHandle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        flags, nullptr);
  return Opened() ? 0 : static_cast<std::int32_t>(GetLastError());
}

std::int32_t THmCustomCommIo::ClosePort() {
  FErrorCode = 0;
  std::int32_t result = 0;
  if (Opened()) {
    // If closing fails the handle is kept, so Opened still answers true and the call can be
    // repeated.
    if (CloseHandle(FHandle)) {
      FHandle = INVALID_HANDLE_VALUE;
    } else {
      result = static_cast<std::int32_t>(GetLastError());
    }
  }
  ResetState();
  return result;
}

// Turns a finished call into one number: 10 bytes moved give 10, a started overlapped transfer
// gives 0 with Pending set, and access denied (5) gives -5. Since 0 can also mean that nothing
// moved, the caller must look at Pending to tell the two apart.
std::int32_t THmCustomCommIo::TransferResult(BOOL Succeeded, DWORD Done, std::atomic<bool>& Pending,
                                             std::atomic<std::int32_t>& Moved) {
  Moved = 0;
  if (Succeeded) {
    Pending = false;
    return static_cast<std::int32_t>(Done);
  }
  const DWORD code = GetLastError();
  if (Overlapped() && code == ERROR_IO_PENDING) {
    Pending = true;
    return 0;
  }
  ClearError();
  Pending = false;
  // A transfer that broke off part way still moved these.
  Moved = static_cast<std::int32_t>(Done);
  return -static_cast<std::int32_t>(code);
}

// In overlapped mode Buffer must stay valid and unchanged while SendPending is true. The direction
// has a single record, so a pending send has to be collected before the next one starts.
std::int32_t THmCustomCommIo::WritePort(const void* Buffer, std::int32_t Count) {
  FErrorCode = 0;
  FSendMoved = 0;
  if (!Opened()) {
    return 0;
  }
  DWORD done = 0;
  // Without the lower bound a Count of -1 would turn into 4294967295 in the cast.
  const BOOL ok =
      WriteFile(FHandle, Buffer, static_cast<DWORD>(std::max(Count, 0)), &done, FWriteInUse);
  return TransferResult(ok, done, FSendPending, FSendMoved);
}

// While ReceivePending is true the system may still write into Buffer, so it must neither be freed
// nor read as complete.
std::int32_t THmCustomCommIo::ReadPort(void* Buffer, std::int32_t Count) {
  FErrorCode = 0;
  FReceiveMoved = 0;
  if (!Opened()) {
    return 0;
  }
  DWORD done = 0;
  const BOOL ok =
      ReadFile(FHandle, Buffer, static_cast<DWORD>(std::max(Count, 0)), &done, FReadInUse);
  return TransferResult(ok, done, FReceivePending, FReceiveMoved);
}

// Returns 0 both when nothing is pending and when the transfer is still running; the pending flag
// tells which. With Wait set, the call blocks until the transfer ends.
std::int32_t THmCustomCommIo::GetPendingResult(THmCommDirection Direction, bool Wait) {
  FErrorCode = 0;
  std::atomic<bool>& pending = Direction == hcdSend ? FSendPending : FReceivePending;
  std::atomic<std::int32_t>& moved = Direction == hcdSend ? FSendMoved : FReceiveMoved;
  moved = 0;
  if (!Opened() || !Overlapped() || !pending) {
    return 0;
  }
  OVERLAPPED* record = Direction == hcdSend ? &FWriteRecord : &FReadRecord;
  DWORD done = 0;
  if (GetOverlappedResult(FHandle, record, &done, Wait ? TRUE : FALSE)) {
    pending = false;
    return static_cast<std::int32_t>(done);
  }
  const DWORD code = GetLastError();
  // Still running, which is no failure: the flag stays set so that the caller can ask again.
  if (code == ERROR_IO_INCOMPLETE) {
    return 0;
  }
  ClearError();
  pending = false;
  moved = static_cast<std::int32_t>(done);
  return -static_cast<std::int32_t>(code);
}

// Worth reading right after a negative result, as the next transfer or GetPendingResult in that
// direction sets it back to 0.
std::int32_t THmCustomCommIo::MovedBeforeFailure(THmCommDirection Direction) const {
  return Direction == hcdSend ? FSendMoved : FReceiveMoved;
}

HANDLE THmCustomCommIo::PendingEvent(THmCommDirection Direction) const {
  const bool pending = Direction == hcdSend ? SendPending() : ReceivePending();
  if (!Opened() || !Overlapped() || !pending) {
    return nullptr;
  }
  return Direction == hcdSend ? FWriteRecord.hEvent : FReadRecord.hEvent;
}

std::int32_t THmCustomCommIo::GetErrorStatus(DWORD& Errors, COMSTAT& Stat) {
  FErrorCode = 0;
  Errors = 0;
  Stat = COMSTAT{};
  if (!Opened()) {
    return 0;
  }
  // RawResult is not used because it would only call ClearCommError again. Reading the error flags
  // also clears them in the driver, so the caller has to act on Errors now.
  return ClearCommError(FHandle, &Errors, &Stat) ? 0 : static_cast<std::int32_t>(GetLastError());
}

std::int32_t THmCustomCommIo::GetModemStatus(DWORD& ModemStatus) {
  FErrorCode = 0;
  // A closed port therefore gives status 0 and result 0, the same as an open one with no status
  // bit set.
  ModemStatus = 0;
  return Opened() ? RawResult(GetCommModemStatus(FHandle, &ModemStatus)) : 0;
}

// The line stays in the break state until ClearPortBreak is called.
std::int32_t THmCustomCommIo::SetPortBreak() {
  FErrorCode = 0;
  return Opened() ? RawResult(SetCommBreak(FHandle)) : 0;
}

std::int32_t THmCustomCommIo::ClearPortBreak() {
  FErrorCode = 0;
  return Opened() ? RawResult(ClearCommBreak(FHandle)) : 0;
}

std::int32_t THmCustomCommIo::GetPortState(DCB& State) {
  FErrorCode = 0;
  State = DCB{};
  return Opened() ? RawResult(GetCommState(FHandle, &State)) : 0;
}

std::int32_t THmCustomCommIo::SetPortState(const DCB& State) {
  FErrorCode = 0;
  // SetCommState takes a pointer to non-const, hence the copy.
  DCB copy = State;
  return Opened() ? RawResult(SetCommState(FHandle, &copy)) : 0;
}

std::int32_t THmCustomCommIo::GetPortTimeouts(COMMTIMEOUTS& Timeouts) {
  FErrorCode = 0;
  Timeouts = COMMTIMEOUTS{};
  return Opened() ? RawResult(GetCommTimeouts(FHandle, &Timeouts)) : 0;
}

std::int32_t THmCustomCommIo::SetPortTimeouts(const COMMTIMEOUTS& Timeouts) {
  FErrorCode = 0;
  COMMTIMEOUTS copy = Timeouts;
  return Opened() ? RawResult(SetCommTimeouts(FHandle, &copy)) : 0;
}

std::int32_t THmCustomCommIo::SetupBuffers(std::int32_t SendSize, std::int32_t ReceiveSize) {
  FErrorCode = 0;
  // SetupComm wants the receive size first, the reverse of this method's own parameters.
  return Opened() ? RawResult(SetupComm(FHandle, static_cast<DWORD>(ReceiveSize),
                                        static_cast<DWORD>(SendSize)))
                  : 0;
}

std::int32_t THmCustomCommIo::GetPortProperties(COMMPROP& Properties) {
  FErrorCode = 0;
  Properties = COMMPROP{};
  return Opened() ? RawResult(GetCommProperties(FHandle, &Properties)) : 0;
}

std::int32_t THmCustomCommIo::PurgePort(bool Send, bool Receive) {
  FErrorCode = 0;
  std::int32_t result = 0;
  if (Opened()) {
    const DWORD flags =
        (Send ? PURGE_TXABORT | PURGE_TXCLEAR : 0) | (Receive ? PURGE_RXABORT | PURGE_RXCLEAR : 0);
    result = RawResult(PurgeComm(FHandle, flags));
    if (result == 0) {
      // An aborted transfer may still be ending: collect it, so that once the flag is clear its
      // record and buffer are the caller's again and the next transfer is not refused.
      if (Send) {
        CollectAborted(FWriteRecord, FSendPending);
      }
      if (Receive) {
        CollectAborted(FReadRecord, FReceivePending);
      }
    }
  }
  if (Send) {
    FSendPending = false;
  }
  if (Receive) {
    FReceivePending = false;
  }
  return result;
}

// Blocks until the aborted transfer has really ended; its count and error are dropped. It tests
// Pending, so PurgePort must call it before clearing the flag.
void THmCustomCommIo::CollectAborted(OVERLAPPED& Record, const std::atomic<bool>& Pending) {
  if (Overlapped() && Pending) {
    DWORD done = 0;
    GetOverlappedResult(FHandle, &Record, &done, TRUE);
  }
}

std::int32_t THmCustomCommIo::TransmitPortChar(std::int32_t Value) {
  FErrorCode = 0;
  // Only the low byte is sent: 0x141 goes out as 0x41.
  return Opened() ? RawResult(TransmitCommChar(FHandle, static_cast<char>(Value & 0xFF))) : 0;
}

// A communications error can hold up further transfers until it is cleared. The error flags are
// discarded here, so a later GetErrorStatus will not show them.
void THmCustomCommIo::ClearError() {
  if (Opened()) {
    ClearCommError(FHandle, nullptr, nullptr);
  }
}

std::int32_t THmCustomCommIo::ReportError(THmCommErrorAt ErrorAt, std::int32_t Error) {
  bool throw_exception = true;
  FErrorCode = Error != 0 ? Error : static_cast<std::int32_t>(GetLastError());
  FErrorCode = FilterError(ErrorAt, FErrorCode);
  if (FErrorCode == 0 || BeingDestroyed()) {
    FErrorCode = 0;
    return 0;
  }
  const std::int32_t code = FErrorCode;
  bool suppress = FSuppressExceptions;
  bool freed = false;
  if (FOnError) {
    const TLifetimeToken alive = LifetimeToken();
    // A copy, so that a handler may assign another handler (or free the component) while it runs.
    const THmNotifyCommError handler = FOnError;
    handler(this, ErrorAt, code, throw_exception);
    freed = !Alive(alive);
    if (!freed) {
      suppress = FSuppressExceptions;
    }
  }
  if (throw_exception && !suppress) {
    throw EPropertyError(ErrorPrefix(ErrorAt) + u" : " + SysErrorMessage(static_cast<DWORD>(code)));
  }
  return freed ? code : FErrorCode.load();
}

}  // namespace HmComm
