// Serial-port calls: reading, building and applying line settings and collecting line errors.
// The records and values they use are in commtypes.h.
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

// The settings the port holds: after a SetCommState, the record it accepted (also the values a
// tty cannot express); right after the open, the device's own settings in raw mode.
// Fails when the device is gone.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);

// Applies the settings at once. Refused with ERROR_INVALID_PARAMETER, changing nothing: a
// BaudRate of 0, ByteSize outside 5..8, Parity above SPACEPARITY, StopBits above TWOSTOPBITS,
// 1.5 stop bits without 5 data bits or 2 stop bits with 5, fDtrControl 3, XonChar equal to
// XoffChar, and whatever the driver itself refuses.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);

// Fills a DCB from a definition string in the form of the mode command, new form
// ("baud=9600 parity=N data=8 stop=1 xon=off ...") or old form ("9600,n,8,1[,x|p]"), either with
// an optional leading "COMn:". Only the named members change, except that flow control is
// switched off unless the string asks for it (DTR and RTS on), and 110 baud brings 2 stop bits
// unless stop is given. A malformed string: FALSE with ERROR_INVALID_PARAMETER, the DCB untouched.
BOOL BuildCommDCBW(LPCWSTR lpDef, LPDCB lpDCB);

// Collects the line errors since the last call (CE_* flags) and the queue status. Either pointer
// may be null. The hold flags of COMSTAT are reported clear.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
