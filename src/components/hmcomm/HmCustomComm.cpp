#include "components/hmcomm/HmCustomComm.h"

#include <cstring>

#include "platform/os/core/firstexception.h"
#include "platform/os/core/winerror.h"

namespace HmComm {

namespace {

// Compares whole records, reserved fields included. This works because the copies are brought into
// line by assigning the entire record, not field by field.
bool SameBytes(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

}  // namespace

THmCustomComm::THmCustomComm(TComponent* AOwner) : THmCustomCommIo(AOwner) {
  FCurrentState.DCBlength = sizeof(DCB);
  FCurrentState.BaudRate = CBR_1200;
  FCurrentState.fBinary = 1;
  FCurrentState.fParity = 1;
  FCurrentState.fDtrControl = DTR_CONTROL_ENABLE;
  FCurrentState.fRtsControl = RTS_CONTROL_ENABLE;
  // The thresholds are derived from the default queue size; SetReceiveBufferSize lowers them again
  // when they no longer fit.
  FCurrentState.XonLim = static_cast<WORD>(FReceiveBufferSize / 2);
  FCurrentState.XoffLim = static_cast<WORD>(FReceiveBufferSize * 3 / 4);
  FCurrentState.ByteSize = 7;
  FCurrentState.Parity = NOPARITY;
  FCurrentState.StopBits = ONESTOPBIT;
  FCurrentState.XonChar = 0x11;
  FCurrentState.XoffChar = 0x13;
  FCurrentState.EofChar = 3;
  // Both copies start out identical, so an unforced apply finds nothing to do until a setter
  // changes something.
  FRequestedState = FCurrentState;
  // With both read totals at 0, MAXDWORD here makes a read return at once with the bytes that have
  // already arrived.
  FCurrentTimeouts.ReadIntervalTimeout = MAXDWORD;
  FRequestedTimeouts = FCurrentTimeouts;
}

THmCustomComm::~THmCustomComm() = default;

void THmCustomComm::Assign(TPersistent* Source) {
  THmCustomCommIo::Assign(Source);
  auto* source = dynamic_cast<THmCustomComm*>(Source);
  if (source == nullptr) {
    return;
  }
  // On an open port each step may be refused and reported; a handler that frees the component
  // ends the copy there.
  const TLifetimeToken alive = LifetimeToken();
  SetSendBufferSize(source->SendBufferSize());
  if (!Alive(alive)) {
    return;
  }
  SetReceiveBufferSize(source->ReceiveBufferSize());
  if (!Alive(alive)) {
    return;
  }
  FRequestedState = source->FRequestedState;
  ApplyState(false);
  if (!Alive(alive)) {
    return;
  }
  FRequestedTimeouts = source->FRequestedTimeouts;
  ApplyTimeouts(false);
  if (!Alive(alive)) {
    return;
  }
  SetFlowControl(source->FlowControl());
}

// Since OpenPort runs this before it opens the port, Open can store its starting signals only
// after OpenPort has returned.
void THmCustomComm::ResetState() {
  FBreakState = false;
  FSignals = 0;
  THmCustomCommIo::ResetState();
}

// ---- Applying the copies ----

std::int32_t THmCustomComm::ApplyState(bool Force) {
  if (!Force && SameBytes(&FCurrentState, &FRequestedState, sizeof(DCB))) {
    return 0;
  }
  const std::int32_t error = SetPortState(FRequestedState);
  if (error == 0) {
    // A port that took the state runs it: a driver may run a rate near the one asked for (a USB
    // adapter's coarse divider), and the port refuses one too far off itself. The component
    // keeps the rate asked for; the port's own record tells the rate in force.
    FCurrentState = FRequestedState;
    return 0;
  }
  if (GetPortState(FCurrentState) == 0) {
    FRequestedState = FCurrentState;
  }
  return ReportError(hcaProperty, error);
}

std::int32_t THmCustomComm::ApplyTimeouts(bool Force) {
  // Same scheme as ApplyState, but an accepted record is not read back and compared.
  if (!Force && SameBytes(&FCurrentTimeouts, &FRequestedTimeouts, sizeof(COMMTIMEOUTS))) {
    return 0;
  }
  const std::int32_t error = SetPortTimeouts(FRequestedTimeouts);
  if (error == 0) {
    FCurrentTimeouts = FRequestedTimeouts;
    return 0;
  }
  // Taking over the values in force drops the refused one, so the next time-out change does not
  // send it again.
  if (GetPortTimeouts(FCurrentTimeouts) == 0) {
    FRequestedTimeouts = FCurrentTimeouts;
  }
  return ReportError(hcaProperty, error);
}

DCB& THmCustomComm::GetCurrentState() {
  return FCurrentState;
}
// Writing through this reference reaches the port only with the next ApplyState.
DCB& THmCustomComm::GetRequestedState() {
  return FRequestedState;
}

// The change touches the requested copy alone. Setting a value that is already there leaves both
// copies equal, and ApplyState then makes no driver call.
template <class Change>
void THmCustomComm::ChangeState(Change change) {
  change(FRequestedState);
  ApplyState(false);
}

// The member pointer picks the field, so the five time-out setters share one path.
void THmCustomComm::ChangeTimeout(DWORD COMMTIMEOUTS::*Field, DWORD Value) {
  if (FCurrentTimeouts.*Field == Value) {
    return;
  }
  FRequestedTimeouts.*Field = Value;
  ApplyTimeouts(false);
}

// ---- Properties of the DCB ----

std::int32_t THmCustomComm::BaudRate() const {
  return static_cast<std::int32_t>(FCurrentState.BaudRate);
}
void THmCustomComm::SetBaudRate(std::int32_t Value) {
  // Zero and negative rates are dropped without a report.
  if (Value > 0) {
    ChangeState([&](DCB& dcb) { dcb.BaudRate = static_cast<DWORD>(Value); });
  }
}

THmCommByteSize THmCustomComm::ByteSize() const {
  return ByteSizeFromCode(FCurrentState.ByteSize);
}
void THmCustomComm::SetByteSize(THmCommByteSize Value) {
  ChangeState([&](DCB& dcb) { dcb.ByteSize = ByteSizeCode(Value); });
}

THmCommStopBit THmCustomComm::StopBit() const {
  return StopBitFromCode(FCurrentState.StopBits);
}
void THmCustomComm::SetStopBit(THmCommStopBit Value) {
  ChangeState([&](DCB& dcb) { dcb.StopBits = StopBitCode(Value); });
}

THmCommParityBit THmCustomComm::ParityBit() const {
  return ParityFromCode(FCurrentState.Parity);
}
void THmCustomComm::SetParityBit(THmCommParityBit Value) {
  ChangeState([&](DCB& dcb) { dcb.Parity = ParityCode(Value); });
}

bool THmCustomComm::CheckParity() const {
  return FCurrentState.fParity != 0;
}
void THmCustomComm::SetCheckParity(bool Value) {
  ChangeState([&](DCB& dcb) { dcb.fParity = Value ? 1 : 0; });
}

bool THmCustomComm::UseErrorChar() const {
  return FCurrentState.fErrorChar != 0;
}
void THmCustomComm::SetUseErrorChar(bool Value) {
  ChangeState([&](DCB& dcb) { dcb.fErrorChar = Value ? 1 : 0; });
}

bool THmCustomComm::AbortOnError() const {
  return FCurrentState.fAbortOnError != 0;
}
void THmCustomComm::SetAbortOnError(bool Value) {
  ChangeState([&](DCB& dcb) { dcb.fAbortOnError = Value ? 1 : 0; });
}

bool THmCustomComm::IgnoreNull() const {
  return FCurrentState.fNull != 0;
}
void THmCustomComm::SetIgnoreNull(bool Value) {
  ChangeState([&](DCB& dcb) { dcb.fNull = Value ? 1 : 0; });
}

namespace {

std::int32_t CharValue(char c) {
  // Going through unsigned char keeps the result in 0 to 255: byte 0xFF reads as 255, not as -1.
  return static_cast<unsigned char>(c);
}
char LowByte(std::int32_t value) {
  return static_cast<char>(value & 0xFF);
}

}  // namespace

std::int32_t THmCustomComm::XOnChar() const {
  return CharValue(FCurrentState.XonChar);
}
void THmCustomComm::SetXOnChar(std::int32_t Value) {
  // The driver refuses a DCB whose XOn and XOff characters are equal. The low byte is what counts:
  // with XoffChar 0x13, a Value of 0x113 is ignored too. Swapping the two characters therefore
  // takes a third value in between.
  if (Value >= 0 && LowByte(Value) != FCurrentState.XoffChar) {
    ChangeState([&](DCB& dcb) { dcb.XonChar = LowByte(Value); });
  }
}

std::int32_t THmCustomComm::XOffChar() const {
  return CharValue(FCurrentState.XoffChar);
}
void THmCustomComm::SetXOffChar(std::int32_t Value) {
  if (Value >= 0 && LowByte(Value) != FCurrentState.XonChar) {
    ChangeState([&](DCB& dcb) { dcb.XoffChar = LowByte(Value); });
  }
}

std::int32_t THmCustomComm::ErrorChar() const {
  return CharValue(FCurrentState.ErrorChar);
}
void THmCustomComm::SetErrorChar(std::int32_t Value) {
  if (Value >= 0) {
    ChangeState([&](DCB& dcb) { dcb.ErrorChar = LowByte(Value); });
  }
}

std::int32_t THmCustomComm::EventChar() const {
  return CharValue(FCurrentState.EvtChar);
}
void THmCustomComm::SetEventChar(std::int32_t Value) {
  if (Value >= 0) {
    ChangeState([&](DCB& dcb) { dcb.EvtChar = LowByte(Value); });
  }
}

std::int32_t THmCustomComm::EofChar() const {
  return CharValue(FCurrentState.EofChar);
}
void THmCustomComm::SetEofChar(std::int32_t Value) {
  if (Value >= 0) {
    ChangeState([&](DCB& dcb) { dcb.EofChar = LowByte(Value); });
  }
}

THmCommFlowControl THmCustomComm::FlowControl() const {
  return FFlowControl;
}

void THmCustomComm::SetFlowControl(THmCommFlowControl Value) {
  if (Value == FFlowControl) {
    return;
  }
  // Each switch reaches an open port on its own, and a refusal is reported: a handler that frees
  // the component stops the rest.
  const TLifetimeToken alive = LifetimeToken();
  const auto set = [&](auto writer, auto value) {
    if (Alive(alive)) {
      (this->*writer)(value);
    }
  };
  FFlowControl = hfcManual;
  switch (Value) {
    case hfcHardware:
      set(&THmCustomComm::SetSilentWithXOff, false);
      set(&THmCustomComm::SetUseXControl, false);
      set(&THmCustomComm::SetAcceptXControl, false);
      set(&THmCustomComm::SetRequireCts, true);
      set(&THmCustomComm::SetRequireDsr, true);
      set(&THmCustomComm::SetIgnoreNoDsr, true);
      set(&THmCustomComm::SetDtrLine, hdlHandShake);
      set(&THmCustomComm::SetRtsLine, hrlHandShake);
      break;
    case hfcXOnXOff:
      set(&THmCustomComm::SetRequireCts, false);
      set(&THmCustomComm::SetRequireDsr, false);
      set(&THmCustomComm::SetIgnoreNoDsr, false);
      set(&THmCustomComm::SetDtrLine, hdlKeepOn);
      set(&THmCustomComm::SetRtsLine, hrlKeepOn);
      set(&THmCustomComm::SetSilentWithXOff, true);
      set(&THmCustomComm::SetUseXControl, true);
      set(&THmCustomComm::SetAcceptXControl, true);
      break;
    case hfcBoth:
      set(&THmCustomComm::SetRequireCts, true);
      set(&THmCustomComm::SetRequireDsr, true);
      set(&THmCustomComm::SetIgnoreNoDsr, true);
      set(&THmCustomComm::SetDtrLine, hdlHandShake);
      set(&THmCustomComm::SetRtsLine, hrlHandShake);
      set(&THmCustomComm::SetSilentWithXOff, true);
      set(&THmCustomComm::SetUseXControl, true);
      set(&THmCustomComm::SetAcceptXControl, true);
      break;
    default:  // hfcManual and values outside the enumeration
      set(&THmCustomComm::SetRequireCts, false);
      set(&THmCustomComm::SetRequireDsr, false);
      set(&THmCustomComm::SetIgnoreNoDsr, false);
      set(&THmCustomComm::SetDtrLine, hdlKeepOn);
      set(&THmCustomComm::SetRtsLine, hrlKeepOn);
      set(&THmCustomComm::SetSilentWithXOff, false);
      set(&THmCustomComm::SetUseXControl, false);
      set(&THmCustomComm::SetAcceptXControl, false);
      break;
  }
  if (Alive(alive)) {
    FFlowControl = Value;
  }
}

bool THmCustomComm::RequireCts() const {
  return FCurrentState.fOutxCtsFlow != 0;
}
void THmCustomComm::SetRequireCts(bool Value) {
  // Under a preset the call is ignored without a report, so that a single change cannot make the
  // preset untrue. The other flow-control setters below hold to the same rule.
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fOutxCtsFlow = Value ? 1 : 0; });
  }
}

bool THmCustomComm::RequireDsr() const {
  return FCurrentState.fOutxDsrFlow != 0;
}
void THmCustomComm::SetRequireDsr(bool Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fOutxDsrFlow = Value ? 1 : 0; });
  }
}

bool THmCustomComm::IgnoreNoDsr() const {
  // With fDsrSensitivity set, the driver discards bytes that arrive while DSR is off.
  return FCurrentState.fDsrSensitivity != 0;
}
void THmCustomComm::SetIgnoreNoDsr(bool Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fDsrSensitivity = Value ? 1 : 0; });
  }
}

THmCommDtrLine THmCustomComm::DtrLine() const {
  return static_cast<THmCommDtrLine>(FCurrentState.fDtrControl);
}
void THmCustomComm::SetDtrLine(THmCommDtrLine Value) {
  if (Manual()) {
    // The DCB field is two bits wide, hence the mask: a value of 5 would be written as 1.
    ChangeState([&](DCB& dcb) { dcb.fDtrControl = Value & 3u; });
  }
}

THmCommRtsLine THmCustomComm::RtsLine() const {
  return static_cast<THmCommRtsLine>(FCurrentState.fRtsControl);
}
void THmCustomComm::SetRtsLine(THmCommRtsLine Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fRtsControl = Value & 3u; });
  }
}

bool THmCustomComm::SilentWithXOff() const {
  // The sense is inverted: fTXContinueOnXoff at 0 means that sending pauses once this side has
  // sent an XOff.
  return FCurrentState.fTXContinueOnXoff == 0;
}
void THmCustomComm::SetSilentWithXOff(bool Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fTXContinueOnXoff = Value ? 0 : 1; });
  }
}

bool THmCustomComm::AcceptXControl() const {
  // fOutX governs the sending side: a received XOff stops output until an XOn arrives.
  return FCurrentState.fOutX != 0;
}
void THmCustomComm::SetAcceptXControl(bool Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fOutX = Value ? 1 : 0; });
  }
}

bool THmCustomComm::UseXControl() const {
  // fInX governs the receiving side: the driver sends XOff and XOn itself as the input queue fills
  // and drains.
  return FCurrentState.fInX != 0;
}
void THmCustomComm::SetUseXControl(bool Value) {
  if (Manual()) {
    ChangeState([&](DCB& dcb) { dcb.fInX = Value ? 1 : 0; });
  }
}

std::int32_t THmCustomComm::XOnThreshold() const {
  return FCurrentState.XonLim;
}
void THmCustomComm::SetXOnThreshold(std::int32_t Value) {
  if (Value > 0) {
    ChangeState([&](DCB& dcb) { dcb.XonLim = static_cast<WORD>(Value & 0xFFFF); });
  }
}

std::int32_t THmCustomComm::XOffThreshold() const {
  return FCurrentState.XoffLim;
}
void THmCustomComm::SetXOffThreshold(std::int32_t Value) {
  if (Value > 0) {
    ChangeState([&](DCB& dcb) { dcb.XoffLim = static_cast<WORD>(Value & 0xFFFF); });
  }
}

// ---- Queue sizes ----

std::int32_t THmCustomComm::SendBufferSize() const {
  return FSendBufferSize;
}

void THmCustomComm::SetSendBufferSize(std::int32_t Value) {
  if (Value == FSendBufferSize || Value <= 0) {
    return;
  }
  // SetupBuffers takes both sizes at once, so the unchanged one goes along. Without a port it
  // returns 0, and the new size waits in the field until Open uses it.
  const std::int32_t error = SetupBuffers(Value, FReceiveBufferSize);
  if (error == 0) {
    FSendBufferSize = Value;
    return;
  }
  COMMPROP properties{};
  // After a refusal the driver's maximum for the output queue becomes the size, and the error is
  // still reported.
  if (GetPortProperties(properties) == 0) {
    FSendBufferSize = static_cast<std::int32_t>(properties.dwMaxTxQueue);
  }
  ReportError(hcaProperty, error);
}

std::int32_t THmCustomComm::ReceiveBufferSize() const {
  return FReceiveBufferSize;
}

void THmCustomComm::SetReceiveBufferSize(std::int32_t Value) {
  if (Value == FReceiveBufferSize || Value <= 0) {
    return;
  }
  const TLifetimeToken alive = LifetimeToken();
  const std::int32_t error = SetupBuffers(FSendBufferSize, Value);
  if (error == 0) {
    FReceiveBufferSize = Value;
  } else {
    COMMPROP properties{};
    if (GetPortProperties(properties) == 0) {
      FReceiveBufferSize = static_cast<std::int32_t>(properties.dwMaxRxQueue);
    } else {
      ReportError(hcaProperty, error);
      if (!Alive(alive)) {
        return;  // the report's handler freed the component
      }
    }
  }
  if (XOnThreshold() > FReceiveBufferSize) {
    SetXOnThreshold(FReceiveBufferSize / 2);
  }
  if (XOffThreshold() > FReceiveBufferSize) {
    SetXOffThreshold(FReceiveBufferSize * 3 / 4);
  }
}

// ---- Properties of the COMMTIMEOUTS ----

DWORD THmCustomComm::SendTimeoutMultiplier() const {
  // The driver allows a write this many milliseconds per byte plus the constant: with multiplier 2
  // and constant 100, 50 bytes get 200 ms. The read totals work the same way.
  return FCurrentTimeouts.WriteTotalTimeoutMultiplier;
}
void THmCustomComm::SetSendTimeoutMultiplier(DWORD Value) {
  ChangeTimeout(&COMMTIMEOUTS::WriteTotalTimeoutMultiplier, Value);
}
DWORD THmCustomComm::SendTimeoutConstant() const {
  return FCurrentTimeouts.WriteTotalTimeoutConstant;
}
void THmCustomComm::SetSendTimeoutConstant(DWORD Value) {
  ChangeTimeout(&COMMTIMEOUTS::WriteTotalTimeoutConstant, Value);
}
DWORD THmCustomComm::ReceiveIntervalTimeout() const {
  // The longest gap in milliseconds between two received bytes before a read ends; 0 turns this
  // limit off.
  return FCurrentTimeouts.ReadIntervalTimeout;
}
void THmCustomComm::SetReceiveIntervalTimeout(DWORD Value) {
  ChangeTimeout(&COMMTIMEOUTS::ReadIntervalTimeout, Value);
}
DWORD THmCustomComm::ReceiveTimeoutMultiplier() const {
  return FCurrentTimeouts.ReadTotalTimeoutMultiplier;
}
void THmCustomComm::SetReceiveTimeoutMultiplier(DWORD Value) {
  ChangeTimeout(&COMMTIMEOUTS::ReadTotalTimeoutMultiplier, Value);
}
DWORD THmCustomComm::ReceiveTimeoutConstant() const {
  return FCurrentTimeouts.ReadTotalTimeoutConstant;
}
void THmCustomComm::SetReceiveTimeoutConstant(DWORD Value) {
  ChangeTimeout(&COMMTIMEOUTS::ReadTotalTimeoutConstant, Value);
}

// ---- The connection ----

std::int32_t THmCustomComm::Open() {
  if (Opened()) {
    return 0;
  }
  std::int32_t error = OpenPort();
  if (error != 0) {
    return ReportError(hcaOpen, error);
  }
  THmCommEvents signals = Signals();
  signals.Include(hevXOn);
  FSignals = SignalsToWord(signals);
  // Every step may report, and a handler that frees the component has closed the port with it:
  // nothing more is done then.
  const TLifetimeToken alive = LifetimeToken();
  os::FirstException failure;
  failure.Run([&] {
    error = SetupBuffers(FSendBufferSize, FReceiveBufferSize);
    if (error != 0) {
      error = ReportError(hcaOpen, error);
    }
    if (error == 0 && Alive(alive)) {
      error = PurgePort(true, true);
      if (error != 0) {
        error = ReportError(hcaOpen, error);
      }
    }
    if (error == 0 && Alive(alive)) {
      error = ApplyState(true);
    }
    if (error == 0 && Alive(alive)) {
      error = ApplyTimeouts(true);
    }
    if (error != 0 && Alive(alive)) {
      THmCustomComm::Close();
    }
  });
  // The step's exception goes on; the port is released first, whatever its close reports.
  if (failure.Caught() && Alive(alive)) {
    failure.Run([&] { THmCustomComm::Close(); });
  }
  failure.Rethrow();
  return error;
}

std::int32_t THmCustomComm::Close() {
  if (!Opened()) {
    return 0;
  }
  // A purge that fails on a port gone away must not keep the port open: its report (and the
  // exception that may come with it) waits until the handle is released.
  os::FirstException purge_failure;
  const TLifetimeToken alive = LifetimeToken();
  purge_failure.Run([&] { Purge(); });
  if (!Alive(alive)) {
    // The purge's report freed the component, and the port went with it.
    purge_failure.Rethrow();
    return 0;
  }
  SetPortState(FCurrentState);
  const std::int32_t error = ClosePort();
  purge_failure.Rethrow();
  return error != 0 ? ReportError(hcaClose, error) : 0;
}

std::int32_t THmCustomComm::Send(const void* Buffer, std::int32_t Count) {
  if (!Opened()) {
    return 0;
  }
  std::int32_t result = WritePort(Buffer, Count);
  // In overlapped mode 0 may mean that the write is still running. Waiting here makes Send
  // blocking in both modes, so the caller may release Buffer once it returns.
  if (result == 0 && Overlapped()) {
    result = GetPendingResult(hcdSend, true);
  }
  // Failures come back negated to keep them apart from byte counts; the sign is turned again for
  // the report, so -5 is reported as system error 5.
  if (result < 0) {
    return ReportError(hcaSend, -result) < 0 ? -1 : 0;
  }
  return result;
}

std::int32_t THmCustomComm::Receive(void* Buffer, std::int32_t Count) {
  if (!Opened()) {
    return 0;
  }
  std::int32_t result = ReadPort(Buffer, Count);
  // How long this wait lasts depends on the read time-outs. If they run out with nothing received,
  // the result is 0 without any error.
  if (result == 0 && Overlapped()) {
    result = GetPendingResult(hcdReceive, true);
  }
  if (result < 0) {
    return ReportError(hcaReceive, -result) < 0 ? -1 : 0;
  }
  return result;
}

std::int32_t THmCustomComm::TransmitChar(std::int32_t Value) {
  // Needs no Opened test, because the raw call returns 0 when no port is open; Purge relies on the
  // same.
  const std::int32_t error = TransmitPortChar(Value);
  return error != 0 ? ReportError(hcaSend, error) : 0;
}

std::int32_t THmCustomComm::Purge() {
  const std::int32_t error = PurgePort(true, true);
  return error != 0 ? ReportError(hcaOther, error) : 0;
}

bool THmCustomComm::BreakState() const {
  return FBreakState;
}

void THmCustomComm::SetBreakState(bool Value) {
  if (!Opened() || Value == FBreakState) {
    return;
  }
  const std::int32_t error = Value ? SetPortBreak() : ClearPortBreak();
  // The flag follows only a call that succeeded, so after a failure the same request can be tried
  // again.
  if (error == 0) {
    FBreakState = Value;
  } else {
    ReportError(hcaSend, error);
  }
}

THmCommEvents THmCustomComm::Signals() const {
  return SignalsFromWord(FSignals);
}

// Reports nothing itself but hands back the code of the modem status call; CheckStatus adds the
// report.
std::int32_t THmCustomComm::PollStatus(THmCommEvents& Events) {
  Events.Clear();
  // Starts empty, so whatever cannot be read below counts as off in the comparison.
  THmCommEvents signals;
  DWORD modem_status = 0;
  const std::int32_t result = GetModemStatus(modem_status);
  if (result == 0) {
    signals |= ModemSignals(modem_status);
  }
  DWORD errors = 0;
  COMSTAT stat{};
  // A failure here only leaves out the events of this block; it does not change the result.
  if (GetErrorStatus(errors, stat) == 0) {
    Events |= ErrorEvents(errors);
    if (stat.cbInQue > 0) {
      Events.Include(hevReceive);
    }
    // An empty output queue alone would also be true of an idle port, so a write must have been
    // started and not yet collected.
    if (SendPending() && stat.cbOutQue == 0) {
      Events.Include(hevSent);
    }
    // fXoffHold is set while output waits because of a received XOff, hence the inverted test.
    if (stat.fXoffHold == 0) {
      signals.Include(hevXOn);
    }
  }
  // The exclusive or catches changes in both directions: CTS and XOn before, DSR and XOn now,
  // gives CTS and DSR. Events tells only that a line changed; Signals tells whether it is on.
  const THmCommEvents changed = signals ^ Signals();
  if (!changed.Empty()) {
    Events |= changed;
    // Without this store the next poll would report the same change again.
    FSignals = SignalsToWord(signals);
  }
  return result;
}

std::int32_t THmCustomComm::CheckStatus(THmCommEvents& Events) {
  const std::int32_t result = PollStatus(Events);
  if (result != 0) {
    // Events is already filled if this raises. The return value below is the raw code, even when
    // FilterError has changed the reported one.
    ReportError(hcaOther, result);
  }
  return result;
}

}  // namespace HmComm
