// Serial devices simulated in-process, for tests and demonstrations. A device registered as port
// number n is what CreateFileW(\\.\COMn) opens before any other (comname.h). The test plays the
// far end and the line: it feeds the bytes the port receives, reads what the port wrote, can
// answer each write from a responder, and injects every event a port can meet:
//   - a failure of any request with a chosen code (FailCall), among them a refused write;
//   - a transfer that breaks off: part of its bytes moved, then a failure (FailAfterBytes);
//   - line errors and a received break (RaiseErrors: CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_BREAK,
//     CE_RXOVER, CE_IOE, ...), reported once by the next ClearCommError;
//   - modem lines (SetModemStatus: MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON);
//   - an XOFF hold (SetXoffHold): COMSTAT.fXoffHold set and writes stalled until released;
//   - input flow control (fInX): the port sends XoffChar once more than its receive queue's size
//     less XoffLim bytes wait unread, and XonChar once no more than XonLim do; with
//     fTXContinueOnXoff 0 it takes no written byte in between (COMSTAT.fXoffSent);
//   - a stalled write (SetWriteCapacity): the device takes only so many bytes and then none;
//   - a slow line (SetLineCapacity): the device takes bytes but sends only so many on, the rest
//     waiting in its output queue (cbOutQue), and a write completes once its bytes went out;
//     the queue may be reported rounded up (SetQueueGranule), as USB drivers report theirs;
//   - a flood: bytes fed beyond the port's receive queue (SetupComm) are lost with CE_RXOVER;
//   - line settings it refuses (RefuseDcb) and rates it rounds or cannot make (RoundRates);
//   - a vanishing device (Unplug): every request fails with ERROR_GEN_FAILURE, blocked and
//     pending transfers end with it, CloseHandle still releases everything;
//   - a device plugged in again (Replug): back under its number for new opens, unless a handle
//     from before was still held (then it is under another name, as the CDC-ACM driver numbers
//     it); handles from before stay failed;
//   - a break received on the line (FeedBreak): the null byte a driver puts in for it, and
//     CE_BREAK once.
// The device signals every change (arriving bytes, errors, line changes, a hold, an unplug) to
// a WaitActivity on its port, as a driver with TIOCMIWAIT does for its lines.
//
// The port side behaves as the tty backend does: one open at a time (a second open fails with
// ERROR_ACCESS_DENIED), transfers ended by the time-outs (all zero: a read waits for its whole
// count), settings that are checked like a UART driver checks them and kept between opens; the
// time-outs and queue sizes start afresh with each open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"
#include "platform/os/serial/serialport.h"

namespace os {

// The calls a test can make fail (each fails as it starts; a transfer fails before moving bytes).
enum class SimulatedCall {
  kOpen,          // CreateFileW
  kRead,          // ReadFile
  kWrite,         // WriteFile
  kGetState,      // GetCommState
  kSetState,      // SetCommState
  kClearError,    // ClearCommError
  kModemStatus,   // GetCommModemStatus
  kBreak,         // SetCommBreak and ClearCommBreak
  kPurge,         // PurgeComm
  kSetupComm,     // SetupComm
  kProperties,    // GetCommProperties
  kTimeouts,      // GetCommTimeouts and SetCommTimeouts
  kTransmitChar,  // TransmitCommChar
};

class SimulatedSerialDevice : public std::enable_shared_from_this<SimulatedSerialDevice> {
 public:
  SimulatedSerialDevice();
  SimulatedSerialDevice(const SimulatedSerialDevice&) = delete;
  SimulatedSerialDevice& operator=(const SimulatedSerialDevice&) = delete;

  // ---- What the test does. Every member is thread-safe. ----

  // Bytes that arrive at the port now (with fNull set, their NULs are discarded on arrival).
  void Feed(std::string_view bytes);
  // Bytes that arrive once the current clock (clock.h) reads delay_ms later than now: under a
  // virtual clock they appear after the pauses that add up to it.
  void FeedAfter(DWORD delay_ms, std::string_view bytes);
  // Everything the port sent on the line since the last call.
  std::string TakeWritten();

  // Runs after each write that moved bytes, on the writer's thread (for an overlapped write: the
  // handle's worker), with the bytes the device took; it may feed the answer, but must not close
  // the port's handle. Also runs for TransmitCommChar. Empty: no responder.
  using Responder = std::function<void(SimulatedSerialDevice& device, std::string_view written)>;
  void SetResponder(Responder responder);

  // Makes the call fail with the code, on the next `times` calls (kEveryCall: until cleared).
  static constexpr int kEveryCall = -1;
  void FailCall(SimulatedCall call, DWORD code, int times = kEveryCall);
  // Breaks the stream of a direction (call kRead or kWrite; any other is ignored): once `bytes`
  // more bytes have moved that way, the transfer that moved the last of them ends with the code,
  // its count holding what it moved; the next break comes after `bytes` more, `times` breaks in
  // all (kEveryCall: until cleared; 0 clears). With bytes 0 each transfer fails as it starts to
  // move bytes. A transfer that meets a break moves no byte beyond it.
  void FailAfterBytes(SimulatedCall call, std::size_t bytes, DWORD code, int times = 1);
  // Clears what FailCall and FailAfterBytes set.
  void ClearFailures();

  // Every open fails with ERROR_ACCESS_DENIED and is noted as a refusal for want of permission
  // of device_node (refusedports.h), as the tty backend does for a device node this user may not
  // open; an empty name lets opens through again.
  void DenyOpenForPermission(std::string device_node);

  // SetCommState fails with ERROR_INVALID_PARAMETER for every record the predicate picks (on top
  // of the checks every port makes). Empty: nothing more is refused.
  void RefuseDcb(std::function<bool(const DCB&)> refuse);

  // The rate the device runs at when a rate is asked for; 0 when it cannot make it. A result
  // within kRateTolerancePercent (commdcb.h) is taken and read back by GetCommState, one
  // further away refuses the settings with ERROR_INVALID_PARAMETER. Empty: every rate exactly.
  void RoundRates(std::function<DWORD(DWORD requested)> rule);

  // CE_* flags that the next ClearCommError reports (then cleared, as on a real port): line
  // errors (CE_FRAME, CE_RXPARITY, CE_OVERRUN), a received break (CE_BREAK), and any other.
  void RaiseErrors(DWORD ce_flags);
  // A break arrives now, as the drivers deliver one: a null byte among the received bytes, after
  // those fed before, and CE_BREAK at the next ClearCommError. BreaksReceived counts them.
  void FeedBreak();
  int BreaksReceived() const;

  // The modem lines GetCommModemStatus reports (MS_*_ON bits); all off at first. With
  // fOutxCtsFlow or fOutxDsrFlow, the device takes no written byte while CTS or DSR is off
  // (fCtsHold, fDsrHold; the bytes stay counted in cbOutQue); with fDsrSensitivity, bytes that
  // arrive while DSR is off are discarded.
  void SetModemStatus(DWORD ms_bits);

  // The far end sent XOFF (true) or XON (false): while held, COMSTAT.fXoffHold is set and the
  // device takes no written byte (TransmitCommChar still goes out, as a UART sends it ahead).
  void SetXoffHold(bool held);

  // How many more written bytes the device takes before it stalls (kUnlimited: all, the
  // default). A write that meets the stall waits, and ends as the time-outs say, by a purge,
  // or when the capacity is raised again. TransmitCommChar is not counted.
  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  void SetWriteCapacity(std::size_t bytes);

  // How many more bytes go out on the line (kUnlimited: all, the default). Bytes the device took
  // beyond that wait in its output queue (COMSTAT.cbOutQue counts them, TakeWritten does not see
  // them), and a write is not complete while any of its bytes wait there; raising the capacity
  // sends them on. PurgeComm(PURGE_TXCLEAR) drops them. TransmitCommChar is not counted.
  void SetLineCapacity(std::size_t bytes);
  std::size_t OutputQueued() const;  // bytes waiting in the output queue now
  // The output queue is reported (cbOutQue, and to the port's writes) rounded up to whole
  // multiples of this many bytes, as a USB CDC-ACM driver counts whole write buffers however
  // full; 1 (the default) reports it exactly.
  void SetQueueGranule(std::size_t bytes);

  // The device goes away: open handles fail every call with ERROR_GEN_FAILURE (also transfers
  // blocked or pending right now), new opens with ERROR_FILE_NOT_FOUND.
  void Unplug();
  // The device comes back after Unplug (otherwise nothing changes). Handles opened before keep
  // failing every call with ERROR_GEN_FAILURE. While one of them is still open the device comes
  // back under another name, as a kernel driver that still holds the old one numbers it: new
  // opens under this number keep failing with ERROR_FILE_NOT_FOUND until it is unplugged and
  // plugged in again with no such handle open. The settings stay as they were.
  void Replug();

  int OpenCount() const;                // successful opens so far
  int Calls(SimulatedCall call) const;  // requests of that kind a port of it began so far
  bool IsOpen() const;
  DCB State() const;                  // the settings the device holds
  std::size_t InputQueued();          // bytes that have arrived (by now) and were not read
  std::size_t InputCapacity() const;  // the receive queue of the open port (SetupComm)
  int WaitingReads() const;           // reads blocked for want of bytes right now
  int WaitingWrites() const;          // writes blocked by a stall or an XOFF hold right now
  // The RTS line the port drives: as the DCB sets it (on when enabled or in handshake); in
  // toggle mode on exactly while bytes wait to go out on the line.
  bool RtsOn() const;
  bool BreakOn() const;    // the port holds a break now (SetCommBreak); ends with the handle
  int BreaksSent() const;  // breaks the port has started so far

  // ---- The port side (serialport.h). The device must be owned by a shared_ptr. ----
  DWORD Open(DWORD access, std::shared_ptr<SerialPort>* port);

 private:
  friend class SimulatedSerialPort;
  struct Failure {
    DWORD code;
    int remaining;
  };
  struct Scheduled {
    std::uint64_t due_ms;
    std::string bytes;
  };
  struct StreamBreak {
    std::size_t every;  // bytes between two breaks
    std::size_t left;   // bytes still to move before the next one
    DWORD code;
    int remaining;  // breaks still to come (kEveryCall: no end)
  };

  // Callers hold lock_.
  DWORD TakeFailure(SimulatedCall call);
  // How many of `count` bytes may move now in the direction of call before its break.
  std::size_t BeforeBreak(SimulatedCall call, std::size_t count) const;
  // Counts `moved` bytes toward the direction's break: its code once the break is reached.
  DWORD CountMoved(SimulatedCall call, std::size_t moved);
  void MoveDueInput();
  // Adds arrived bytes to the input queue up to its capacity; the rest is lost (CE_RXOVER).
  void Arrive(std::string_view bytes);
  // Input flow control (fInX), by the input queue it holds: XOFF once more than the queue's
  // size less XoffLim bytes wait, XON once no more than XonLim do (or fInX is turned off while
  // the XOFF is in force). Run wherever the queue, its size or the settings change.
  void ApplyInputFlow();
  void SendFlowChar(bool xoff);
  // With fTXContinueOnXoff 0, output stops from the XOFF the port sent until its XON.
  bool XoffSentHold() const;
  // Something changed that a port's owner may want to look at: wakes WaitActivity.
  void Attention();
  // Output waits for CTS (fOutxCtsFlow) or DSR (fOutxDsrFlow) while the line is off.
  bool CtsHold() const;
  bool DsrHold() const;
  // Sends queued output on the line as far as the line capacity lets it.
  void Transmit();
  // The output queue as the device reports it (SetQueueGranule).
  DWORD ReportedQueue() const;

  // Readable after Attention until a WaitActivity consumes it (an eventfd).
  UniqueFd attention_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<char> input_;
  std::vector<Scheduled> scheduled_;  // in order of arrival time
  std::string written_;
  std::string output_;  // taken from the port, not yet on the line
  std::size_t line_capacity_ = kUnlimited;
  std::size_t queue_granule_ = 1;
  Responder responder_;
  std::map<SimulatedCall, Failure> failures_;
  std::map<SimulatedCall, int> calls_;
  std::map<SimulatedCall, StreamBreak> breaks_;  // kRead and kWrite only
  std::function<bool(const DCB&)> refuse_;
  std::function<DWORD(DWORD)> round_rates_;
  DWORD raised_errors_ = 0;
  DWORD modem_status_ = 0;
  bool xoff_hold_ = false;
  bool xoff_sent_ = false;  // the port sent XOFF (fInX) and no XON since
  std::size_t write_capacity_ = kUnlimited;
  std::size_t input_capacity_;
  bool break_on_ = false;
  int breaks_sent_ = 0;
  int waiting_writes_ = 0;
  bool unplugged_ = false;
  bool renamed_ = false;       // plugged in again while a handle from before was held
  std::uint64_t plugged_ = 0;  // counts Replug calls; a handle from before stays failed
  int breaks_received_ = 0;
  std::string denied_node_;  // DenyOpenForPermission
  bool open_ = false;
  std::uint64_t session_ = 0;  // counts opens; a port object serves only its own session
  int open_count_ = 0;
  int waiting_reads_ = 0;
  DCB dcb_;
};

// The registry of simulated devices, keyed by port number (n of COMn; comname.h parses names).
// Registers a device as port n. ERROR_SUCCESS; ERROR_INVALID_PARAMETER for port 0 or no device;
// ERROR_ALREADY_EXISTS when a device already answers to the number (it stays registered).
DWORD RegisterSimulatedDevice(unsigned port, std::shared_ptr<SimulatedSerialDevice> device);
// Removes the registration (handles already open keep their device). Unknown numbers are ignored.
void UnregisterSimulatedDevice(unsigned port);
// The device registered as port n, or null.
std::shared_ptr<SimulatedSerialDevice> FindSimulatedDevice(unsigned port);

// RAII for tests: a fresh device registered as port n for one scope. The port must be free and not
// 0 (asserted: registering twice is a bug of the test).
class ScopedSimulatedDevice {
 public:
  explicit ScopedSimulatedDevice(unsigned port);
  ~ScopedSimulatedDevice();
  ScopedSimulatedDevice(const ScopedSimulatedDevice&) = delete;
  ScopedSimulatedDevice& operator=(const ScopedSimulatedDevice&) = delete;

  SimulatedSerialDevice& operator*() const { return *device_; }
  SimulatedSerialDevice* operator->() const { return device_.get(); }
  const std::shared_ptr<SimulatedSerialDevice>& device() const { return device_; }

 private:
  unsigned port_;
  std::shared_ptr<SimulatedSerialDevice> device_;
  bool registered_ = false;
};

}  // namespace os
