// The shell's file operations: SHFileOperationW deletes (into the trash or for good), moves,
// copies and renames the files and folders of a double-NUL name list, with the usual
// confirmations, progress window and error reports through the dialog host.
//
// Names are converted to the 8-bit charset of file names (codepage.h); a name the charset cannot
// write fails the operation before anything is done. Relative names are taken from the current
// folder. Wildcards (* and ?) may stand in the last part of a source name; "*.*" matches every
// name. Every copy is built under a temporary name beside its destination and renamed into place,
// so a cancelled or failed operation never leaves a half-written file under a real name and never
// harms the file it was to replace. Links are moved, copied and deleted as links.
#pragma once

#include "platform/os/shell/fileop/fileoptypes.h"

// Runs the operation on the calling thread and returns when it is done, including every dialog it
// shows. Returns 0 on success, otherwise the first error (a DE_* code, a Win32 code, or
// ERROR_CANCELLED when the user cancelled). The operation stops at the first error; what was done
// before it stays done, and the item it failed on is left as it was. Null lpFileOp, an unknown
// wFunc or an empty source list: ERROR_INVALID_PARAMETER, nothing done.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);
