/*
 * Keeps a Win32-style last error for each thread and translates between errno values, Win32 codes
 * and readable text. A failing system call's errno goes through FailWithErrno, which maps it,
 * stores it and yields FALSE for the caller to return. Values without a Win32 counterpart are
 * shifted into a reserved range, from which SysErrorMessage can recover the errno and ask the C
 * library for its text. For example, EPIPE becomes ERROR_BROKEN_PIPE and reads "The pipe has been
 * ended."
 */
#include "platform/os/core/winerror.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/text/codepage.h"

namespace {

// One slot per thread, so a failure on a worker does not overwrite the code another thread is
// about to read. Reading does not clear it, and a new thread starts with ERROR_SUCCESS.
thread_local DWORD t_last_error = ERROR_SUCCESS;

// glibc's strerror_r returns the text (it may ignore the buffer); the POSIX one fills the buffer.
[[maybe_unused]] const char* StrerrorText(const char* result, const char* /*buffer*/) {
  return result;
}
// Overload resolution on the return type of strerror_r picks the matching helper at compile time,
// which leaves the other one unused. A non-zero result here means failure; the null then sends
// SysErrorMessage on to its numeric text.
[[maybe_unused]] const char* StrerrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

}  // namespace

DWORD GetLastError() {
  return t_last_error;
}
void SetLastError(DWORD code) {
  t_last_error = code;
}

namespace os {

// The mapping loses detail: ENOENT, ENXIO and ENODEV all become ERROR_FILE_NOT_FOUND, so the
// original errno cannot be recovered from a listed code. Code that must tell them apart has to
// look at errno before calling this.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EBUSY:
    // On Linux EAGAIN has the same value, so it lands here too, and a separate case for it would
    // not compile.
    case EWOULDBLOCK:  // a port locked by another holder reads as access denied, as on Windows
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
    case ENOTTY:
      return ERROR_INVALID_PARAMETER;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EISDIR:
      return ERROR_DIRECTORY;
    case EINTR:
    case ECANCELED:
      return ERROR_OPERATION_ABORTED;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case EIO:
      return ERROR_GEN_FAILURE;
    case EILSEQ:
      return ERROR_NO_UNICODE_TRANSLATION;
    case ENOSYS:
    // ENOTSUP shares this value on Linux and is covered by the same case.
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    default:
      // An unlisted errno keeps its number: ERANGE, 34 on Linux, becomes kErrnoErrorBase + 34, and
      // ErrnoFromError gives 34 back. Negative values, and those that would reach
      // kErrnoErrorLimit, fall to ERROR_GEN_FAILURE so that they cannot spill into codes outside
      // the range.
      return err > 0 && err < static_cast<int>(kErrnoErrorLimit - kErrnoErrorBase)
                 ? kErrnoErrorBase + static_cast<DWORD>(err)
                 : ERROR_GEN_FAILURE;
  }
}

int ErrnoFromError(DWORD code) {
  // Both bounds are exclusive. The base itself would stand for errno 0, and 0 is the answer for a
  // code that carries no errno.
  return code > kErrnoErrorBase && code < kErrnoErrorLimit
             ? static_cast<int>(code - kErrnoErrorBase)
             : 0;
}

// Pass errno before anything else can change it; cleanup calls made in between may overwrite it.
BOOL FailWithErrno(int err) {
  return FailWith(ErrorFromErrno(err));
}

// Returning FALSE lets a BOOL function record the code and fail in a single return statement.
BOOL FailWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace os

UnicodeString SysErrorMessage(DWORD code) {
  const char* text = nullptr;
  // Three sources are tried in order: the fixed texts here, then the C library for a shifted
  // errno, then the bare number. A code missing from this switch leaves text null and moves on to
  // the next source.
  switch (code) {
    case ERROR_SUCCESS:
      text = "The operation completed successfully.";
      break;
    case ERROR_INVALID_FUNCTION:
      text = "Incorrect function.";
      break;
    case ERROR_FILE_NOT_FOUND:
      text = "The system cannot find the file specified.";
      break;
    case ERROR_PATH_NOT_FOUND:
      text = "The system cannot find the path specified.";
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      text = "The system cannot open the file.";
      break;
    case ERROR_ACCESS_DENIED:
      text = "Access is denied.";
      break;
    case ERROR_INVALID_HANDLE:
      text = "The handle is invalid.";
      break;
    // Two codes share one text, so the message alone does not tell which was set.
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      text = "Not enough memory resources are available.";
      break;
    case ERROR_BAD_FORMAT:
      text = "An attempt was made to load a program with an incorrect format.";
      break;
    case ERROR_WRITE_PROTECT:
      text = "The media is write protected.";
      break;
    case ERROR_NOT_READY:
      text = "The device is not ready.";
      break;
    case ERROR_GEN_FAILURE:
      text = "A device attached to the system is not functioning.";
      break;
    case ERROR_SHARING_VIOLATION:
      text = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_HANDLE_EOF:
      text = "Reached the end of the file.";
      break;
    case ERROR_NOT_SUPPORTED:
      text = "The request is not supported.";
      break;
    case ERROR_FILE_EXISTS:
      text = "The file exists.";
      break;
    case ERROR_INVALID_PARAMETER:
      text = "The parameter is incorrect.";
      break;
    case ERROR_BROKEN_PIPE:
      text = "The pipe has been ended.";
      break;
    case ERROR_DISK_FULL:
      text = "There is not enough space on the disk.";
      break;
    case ERROR_INSUFFICIENT_BUFFER:
      text = "The data area passed to a system call is too small.";
      break;
    case ERROR_INVALID_NAME:
      text = "The filename, directory name, or volume label syntax is incorrect.";
      break;
    case ERROR_DIR_NOT_EMPTY:
      text = "The directory is not empty.";
      break;
    case ERROR_BUSY:
      text = "The requested resource is in use.";
      break;
    case ERROR_ALREADY_EXISTS:
      text = "Cannot create a file when that file already exists.";
      break;
    case ERROR_BAD_EXE_FORMAT:
      text = "The program is not a valid application for this system.";
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      text = "The filename or extension is too long.";
      break;
    case ERROR_DIRECTORY:
      text = "The directory name is invalid.";
      break;
    case ERROR_NO_DATA:
      text = "The pipe is being closed.";
      break;
    case ERROR_MORE_DATA:
      text = "More data is available.";
      break;
    case WAIT_TIMEOUT_ERROR:
      text = "The wait operation timed out.";
      break;
    case ERROR_NOT_OWNER:
      text = "Attempt to release mutex not owned by caller.";
      break;
    case ERROR_OPERATION_ABORTED:
      text = "The I/O operation has been aborted.";
      break;
    case ERROR_IO_INCOMPLETE:
      text = "Overlapped I/O event is not in a signaled state.";
      break;
    case ERROR_IO_PENDING:
      text = "Overlapped I/O operation is in progress.";
      break;
    case ERROR_NOACCESS:
      text = "Invalid access to memory location.";
      break;
    case ERROR_INVALID_FLAGS:
      text = "Invalid flags.";
      break;
    case ERROR_NO_UNICODE_TRANSLATION:
      text = "No mapping for the Unicode character exists in the target multi-byte code page.";
      break;
    case ERROR_COUNTER_TIMEOUT:
      text = "A serial I/O operation completed because the timeout period expired.";
      break;
    case ERROR_NO_MORE_USER_HANDLES:
      text = "No more window handles can be made.";
      break;
    case ERROR_BAD_DEVICE:
      text = "The specified device name is invalid.";
      break;
    case ERROR_CANCELLED:
      text = "The operation was canceled by the user.";
      break;
    case ERROR_INVALID_WINDOW_HANDLE:
      text = "Invalid window handle.";
      break;
    case ERROR_INVALID_THREAD_ID:
      text = "The thread identifier is invalid.";
      break;
    case ERROR_TIMEOUT:
      text = "This operation returned because the timeout period expired.";
      break;
    default:
      break;
  }
  if (text != nullptr) {
    return os::FromUtf8(text);
  }
  // Only codes made by the default branch of ErrorFromErrno fall in this range; an ordinary code
  // yields 0 and skips the C library.
  if (const int err = os::ErrnoFromError(code); err != 0) {
    char buffer[256] = {};
    // The helper's result is used rather than buffer, since glibc may return a static string and
    // leave buffer empty. An empty or null text falls through to the number.
    if (const char* system = StrerrorText(::strerror_r(err, buffer, sizeof buffer), buffer);
        system != nullptr && *system != '\0') {
      return os::AnsiToUnicode(system);  // in the charset of the process's locale
    }
  }
  // The last resort still names the code in decimal, so the returned message is not empty for an
  // unknown one.
  return os::FromUtf8("Error " + std::to_string(code));
}
