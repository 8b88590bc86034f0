// Serial-port calls: line settings, time-outs, line errors and queue status, modem lines, break,
// purging, queue sizes, properties and the priority byte. The records and values they use are in
// commtypes.h; transfers are ReadFile and WriteFile (file/fileio.h).
//
// Every call fails with ERROR_INVALID_HANDLE for a handle that names nothing and with
// ERROR_INVALID_FUNCTION for one that names something other than a port; once the device has
// gone (an unplugged adapter, a hung-up terminal) with ERROR_GEN_FAILURE. A null record is
// ERROR_INVALID_PARAMETER unless said otherwise.
#pragma once

#include "platform/os/core/waitable.h"  // WAIT_* results of WaitCommActivity
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

// The settings the port holds: after a SetCommState, the record it accepted (also the values a
// tty cannot express), with the rate the driver actually runs at; right after the open, the
// device's own settings in raw mode.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);

// Applies the settings at once. Refused with ERROR_INVALID_PARAMETER, changing nothing: a
// BaudRate of 0, ByteSize outside 5..8, Parity above SPACEPARITY, StopBits above TWOSTOPBITS,
// 1.5 stop bits without 5 data bits or 2 stop bits with 5, fDtrControl 3, XonChar equal to
// XoffChar, a rate the driver cannot make within kRateTolerancePercent (commdcb.h; a rate it
// rounds within that is taken and read back as rounded), and whatever the driver itself refuses.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);

// Fills a DCB from a definition string in the form of the mode command, new form
// ("baud=9600 parity=N data=8 stop=1 xon=off ...") or old form ("9600,n,8,1[,x|p]"), either with
// an optional leading "COMn:". Only the named members change, except that flow control is
// switched off unless the string asks for it (DTR and RTS on), and 110 baud brings 2 stop bits
// unless stop is given. A malformed string: FALSE with ERROR_INVALID_PARAMETER, the DCB untouched.
BOOL BuildCommDCBW(LPCWSTR lpDef, LPDCB lpDCB);

// Collects the line errors since the last call (CE_* flags; each error is reported once) and the
// queue status. Either pointer may be null. On a tty the errors come from the driver's interrupt
// counters (CE_FRAME, CE_OVERRUN, CE_RXPARITY, CE_BREAK, CE_RXOVER) and from the error marks in
// the received bytes (a break, a bad byte: also where the driver keeps no counters); cbInQue
// counts the bytes a read will get (discarded NULs and marks are not counted), cbOutQue the
// driver's output queue plus the bytes of a write still held by the handle; fCtsHold is set
// while output waits for CTS, fDsrHold while output flow on DSR holds it; fXoffHold cannot be
// seen on a tty (the kernel keeps it) and is reported clear there. With fAbortOnError, reads and
// writes fail with ERROR_OPERATION_ABORTED from a line error until this call reports it.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);

// The time-outs of the handle (all zero after the open). ReadFile and WriteFile take those in
// force when they start:
//  - reads: all zero waits for the whole count. ReadIntervalTimeout MAXDWORD with both totals 0
//    returns at once with what is there. ReadIntervalTimeout and ReadTotalTimeoutMultiplier
//    MAXDWORD with 0 < ReadTotalTimeoutConstant < MAXDWORD returns at once with what is there,
//    else with the first byte to arrive, else with none after the constant. Otherwise a read
//    ends after ReadTotalTimeoutMultiplier * count + ReadTotalTimeoutConstant ms (when not both
//    0), or when ReadIntervalTimeout ms (when not 0) pass after a byte without the next one.
//  - writes: WriteTotalTimeoutMultiplier * count + WriteTotalTimeoutConstant ms (none when both
//    are 0). A write completes once its bytes have left the driver's queue; one the time-out
//    ends completes with the bytes the driver took, which are on the line or within 20 ms of
//    line time of it (a write hands the driver no more than that beyond its queue, and never
//    takes bytes back); cbOutQue counts them until they went out.
// A transfer a time-out ends succeeds with fewer bytes. SetCommTimeouts refuses MAXDWORD in all
// three read fields with ERROR_INVALID_PARAMETER.
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);

// The modem lines (MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON). A device without modem lines
// (a pseudo-terminal) reports all off and succeeds.
BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);

// Starts and ends a break on the line (transmission held in the spacing state). A driver that
// cannot send one: ERROR_NOT_SUPPORTED.
BOOL SetCommBreak(HANDLE hFile);
BOOL ClearCommBreak(HANDLE hFile);

// PURGE_TXABORT and PURGE_RXABORT end the write or read in flight on any thread (synchronous or
// overlapped) with ERROR_OPERATION_ABORTED and the bytes moved so far; PURGE_TXCLEAR and
// PURGE_RXCLEAR drop the bytes queued in the driver. Flags of 0, or unknown bits:
// ERROR_INVALID_PARAMETER.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);

// Sizes of the receive and send queues, up to COMMPROP dwMaxRxQueue/dwMaxTxQueue (larger:
// ERROR_INVALID_PARAMETER); 0 keeps a size. A tty's kernel sizes its own queues, so there the
// sizes are only kept; a simulated device loses bytes beyond its receive queue (CE_RXOVER).
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);

// The provider's properties: fixed for every port of this layer (any rate, 5 to 8 data bits,
// every parity, 1, 1.5 and 2 stop bits, RTS/CTS and XON/XOFF flow, total and interval time-outs,
// queues up to 65536 bytes) and the queue sizes in force.
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp);

// Sends one byte ahead of any write in flight. When the driver can take no byte right now:
// ERROR_BUSY. Needs the write access right (ERROR_ACCESS_DENIED).
BOOL TransmitCommChar(HANDLE hFile, char cChar);

// How a port's modem-line changes reach WaitCommActivity (GetCommLineNotice).
inline constexpr DWORD COMM_LINES_NONE = 0;       // no modem lines (a pseudo-terminal)
inline constexpr DWORD COMM_LINES_SIGNALLED = 1;  // a change ends the wait
inline constexpr DWORD COMM_LINES_POLLED = 2;     // the lines exist but must be looked at
// The way this port tells its line changes. The first call may start the port's watch of them;
// a port found unable to signal them turns from COMM_LINES_SIGNALLED to COMM_LINES_POLLED once,
// ending a WaitCommActivity as it does.
BOOL GetCommLineNotice(HANDLE hFile, LPDWORD lpNotice);

// Waits until the port may have news for its owner: bytes waiting, a line error or a break
// noted, a modem-line change on a port that signals them (GetCommLineNotice), the device gone.
// Or until one of the nCount handles (at most MAXIMUM_WAIT_OBJECTS, each one that
// WaitForSingleObject takes and that lives on a descriptor: events, threads, processes) is
// signalled, or dwMilliseconds pass (INFINITE: no limit).
// Returns WAIT_OBJECT_0 + i when handle i was signalled (and taken, as a wait takes an auto-reset
// event), WAIT_OBJECT_0 + nCount for the port, WAIT_TIMEOUT, or WAIT_FAILED with the last error
// (a handle that is no port, a handle in the list that names nothing waitable or has no
// descriptor: ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER). The port's news are a hint: the
// caller looks (ClearCommError, GetCommModemStatus) and may find nothing; a port that has gone
// ends every wait at once.
DWORD WaitCommActivity(HANDLE hFile, DWORD nCount, const HANDLE* lpHandles, DWORD dwMilliseconds);
