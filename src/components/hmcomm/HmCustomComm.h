// THmCustomComm: the serial component with its line settings and a direct (synchronous or
// overlapped) connection. It keeps two copies of the DCB and of the COMMTIMEOUTS: the requested
// copy, which the writers write, and the current copy, what the port last accepted (with no port
// open: the last requested values). Every reader reads the current copy; every accepted write
// goes to the port at once through ApplyState or ApplyTimeouts, and a refusal leaves both copies
// holding what the port has and is reported at hcaProperty.
//
// The connection half: Open (configuring the port with both copies), Close (writing the current
// state back first), Send and Receive, break, a priority byte, purging, and the status poll that
// turns the driver's error flags, queue counts and modem lines into THmCommEvents.
//
// Settings belong to the caller's thread, normally the user-interface thread; nothing is locked.
// A worker may run CheckStatus while that thread runs the BreakState writer, TransmitChar and
// Purge.
#pragma once

#include <atomic>
#include <cstdint>

#include "components/hmcomm/HmCommIo.h"

namespace HmComm {

class THmCustomComm : public THmCustomCommIo {
 public:
  // 1200 baud, 7 data bits, no parity, one stop bit, parity checking on, DTR and RTS on, XOn 0x11
  // and XOff 0x13 at 128 and 192 bytes, EOF 3; both queues 256 bytes; reads return at once with
  // what has arrived (ReceiveIntervalTimeout MAXDWORD); FlowControl hfcManual.
  explicit THmCustomComm(TComponent* AOwner);
  ~THmCustomComm() override;

  // The inherited copy, then from another THmCustomComm in this order: the send and receive
  // queue sizes, the requested DCB (applied), the requested time-outs (applied), FlowControl.
  void Assign(TPersistent* Source) override;
  // BreakState false and Signals empty, then the inherited reset.
  void ResetState() override;

  // Hands the requested copy to the port unless it equals the current one (byte for byte) and
  // Force is false. 0, or ReportError's result at hcaProperty.
  virtual std::int32_t ApplyState(bool Force);
  virtual std::int32_t ApplyTimeouts(bool Force);
  // The status poll: fills Events, updates Signals. 0, or the code of a failed modem-status read
  // (then also reported at hcaOther).
  virtual std::int32_t CheckStatus(THmCommEvents& Events);
  // The two DCB copies themselves, for a descendant or a caller that needs a field without a
  // property.
  virtual DCB& GetCurrentState();
  virtual DCB& GetRequestedState();

  // ---- Properties of the DCB. A writer that accepts the value writes the requested copy and
  // applies it; a value it does not accept is ignored. ----

  // Accepts values above 0.
  virtual std::int32_t BaudRate() const;
  virtual void SetBaudRate(std::int32_t Value);
  virtual THmCommByteSize ByteSize() const;
  virtual void SetByteSize(THmCommByteSize Value);
  virtual THmCommStopBit StopBit() const;
  virtual void SetStopBit(THmCommStopBit Value);
  virtual THmCommParityBit ParityBit() const;
  virtual void SetParityBit(THmCommParityBit Value);
  virtual bool CheckParity() const;
  virtual void SetCheckParity(bool Value);
  virtual bool UseErrorChar() const;
  virtual void SetUseErrorChar(bool Value);
  virtual bool AbortOnError() const;
  virtual void SetAbortOnError(bool Value);
  virtual bool IgnoreNull() const;
  virtual void SetIgnoreNull(bool Value);
  // A break is being sent. The writer acts only with a port open and a changed value; a failure
  // keeps the old value and is reported at hcaSend.
  virtual bool BreakState() const;
  virtual void SetBreakState(bool Value);
  // The line signals on at the last poll (hevCts to hevXOn).
  virtual THmCommEvents Signals() const;
  // The character writers store the low byte of values 0 and up; XOnChar and XOffChar refuse the
  // other one's current byte. The readers give 0 to 255.
  virtual std::int32_t XOnChar() const;
  virtual void SetXOnChar(std::int32_t Value);
  virtual std::int32_t XOffChar() const;
  virtual void SetXOffChar(std::int32_t Value);
  virtual std::int32_t ErrorChar() const;
  virtual void SetErrorChar(std::int32_t Value);
  virtual std::int32_t EventChar() const;
  virtual void SetEventChar(std::int32_t Value);
  virtual std::int32_t EofChar() const;
  virtual void SetEofChar(std::int32_t Value);
  // Applies a preset switch by switch (every intermediate state reaches an open port); the
  // current mode again does nothing.
  virtual THmCommFlowControl FlowControl() const;
  virtual void SetFlowControl(THmCommFlowControl Value);
  // The switches: their writers act only under hfcManual.
  virtual bool RequireCts() const;
  virtual void SetRequireCts(bool Value);
  virtual bool RequireDsr() const;
  virtual void SetRequireDsr(bool Value);
  virtual bool IgnoreNoDsr() const;
  virtual void SetIgnoreNoDsr(bool Value);
  // The writers keep the low two bits of the value.
  virtual THmCommDtrLine DtrLine() const;
  virtual void SetDtrLine(THmCommDtrLine Value);
  virtual THmCommRtsLine RtsLine() const;
  virtual void SetRtsLine(THmCommRtsLine Value);
  // fTXContinueOnXoff inverted: true writes 0.
  virtual bool SilentWithXOff() const;
  virtual void SetSilentWithXOff(bool Value);
  virtual bool AcceptXControl() const;
  virtual void SetAcceptXControl(bool Value);
  virtual bool UseXControl() const;
  virtual void SetUseXControl(bool Value);
  // XonLim and XoffLim (low 16 bits); accept values above 0.
  virtual std::int32_t XOnThreshold() const;
  virtual void SetXOnThreshold(std::int32_t Value);
  virtual std::int32_t XOffThreshold() const;
  virtual void SetXOffThreshold(std::int32_t Value);

  // ---- Queue sizes (values above 0 that differ from the current one). A refused send size is
  // reported at hcaProperty and falls back to the driver's dwMaxTxQueue when that can be read; a
  // refused receive size falls back to dwMaxRxQueue without a report, and is reported only when
  // the limits cannot be read. The receive writer then keeps both thresholds inside the queue.
  virtual std::int32_t SendBufferSize() const;
  virtual void SetSendBufferSize(std::int32_t Value);
  virtual std::int32_t ReceiveBufferSize() const;
  virtual void SetReceiveBufferSize(std::int32_t Value);

  // ---- Properties of the COMMTIMEOUTS; a writer given the current value does nothing. ----
  virtual DWORD SendTimeoutMultiplier() const;
  virtual void SetSendTimeoutMultiplier(DWORD Value);
  virtual DWORD SendTimeoutConstant() const;
  virtual void SetSendTimeoutConstant(DWORD Value);
  virtual DWORD ReceiveIntervalTimeout() const;
  virtual void SetReceiveIntervalTimeout(DWORD Value);
  virtual DWORD ReceiveTimeoutMultiplier() const;
  virtual void SetReceiveTimeoutMultiplier(DWORD Value);
  virtual DWORD ReceiveTimeoutConstant() const;
  virtual void SetReceiveTimeoutConstant(DWORD Value);

  // ---- The connection. Each failure is reported once through ReportError, whose exception
  // leaves the operation. ----

  // Opens and configures the port: queue sizes, purge, both copies applied with force. 0 on
  // success and when a port is open already. A failure after the port was opened, or an
  // exception from one of those steps, closes it again.
  virtual std::int32_t Open();
  // Purges, writes the current state back, closes. The port is released also when the purge
  // reports a failure by raising (the exception then leaves after the close). 0 when closed.
  virtual std::int32_t Close();
  // Writes (reads up to) Count bytes directly, waiting for an overlapped transfer to end. The
  // count done; after a reported failure 0, or -1 when the report's result was negative.
  virtual std::int32_t Send(const void* Buffer, std::int32_t Count);
  virtual std::int32_t Receive(void* Buffer, std::int32_t Count);
  // Sends the low byte of Value ahead of queued data; failure reported at hcaSend.
  virtual std::int32_t TransmitChar(std::int32_t Value);
  // Aborts and clears both driver queues; failure reported at hcaOther.
  virtual std::int32_t Purge();

 protected:
  // The poll without its report: fills Events, updates Signals, returns the modem read's code.
  std::int32_t PollStatus(THmCommEvents& Events);

 private:
  // Changes the requested DCB and applies it.
  template <class Change>
  void ChangeState(Change change);
  void ChangeTimeout(DWORD COMMTIMEOUTS::*Field, DWORD Value);
  bool Manual() const { return FFlowControl == hfcManual; }

  bool FBreakState = false;
  std::int32_t FSendBufferSize = 256;
  std::int32_t FReceiveBufferSize = 256;
  // Two bytes, bit n - 8 standing for the value n (SignalsToWord); written by the poll.
  std::atomic<std::uint16_t> FSignals{0};
  THmCommFlowControl FFlowControl = hfcManual;
  DCB FCurrentState{};
  DCB FRequestedState{};
  COMMTIMEOUTS FCurrentTimeouts{};
  COMMTIMEOUTS FRequestedTimeouts{};
};

}  // namespace HmComm
