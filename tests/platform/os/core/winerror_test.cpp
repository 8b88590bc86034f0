// Every code the platform layer produces has a text of its own, and codes that carry an errno
// value speak with the system's words.
#include "platform/os/core/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/text/codepage.h"

namespace {

TEST(SysErrorMessage, EveryCodeWeProduceHasItsOwnText) {
  const DWORD codes[] = {
      ERROR_SUCCESS,
      ERROR_INVALID_FUNCTION,
      ERROR_FILE_NOT_FOUND,
      ERROR_PATH_NOT_FOUND,
      ERROR_TOO_MANY_OPEN_FILES,
      ERROR_ACCESS_DENIED,
      ERROR_INVALID_HANDLE,
      ERROR_NOT_ENOUGH_MEMORY,
      ERROR_BAD_FORMAT,
      ERROR_OUTOFMEMORY,
      ERROR_WRITE_PROTECT,
      ERROR_NOT_READY,
      ERROR_GEN_FAILURE,
      ERROR_SHARING_VIOLATION,
      ERROR_HANDLE_EOF,
      ERROR_NOT_SUPPORTED,
      ERROR_FILE_EXISTS,
      ERROR_INVALID_PARAMETER,
      ERROR_BROKEN_PIPE,
      ERROR_DISK_FULL,
      ERROR_INSUFFICIENT_BUFFER,
      ERROR_INVALID_NAME,
      ERROR_DIR_NOT_EMPTY,
      ERROR_BUSY,
      ERROR_ALREADY_EXISTS,
      ERROR_BAD_EXE_FORMAT,
      ERROR_FILENAME_EXCED_RANGE,
      ERROR_NO_DATA,
      ERROR_MORE_DATA,
      WAIT_TIMEOUT_ERROR,
      ERROR_DIRECTORY,
      ERROR_NOT_OWNER,
      ERROR_OPERATION_ABORTED,
      ERROR_IO_INCOMPLETE,
      ERROR_IO_PENDING,
      ERROR_NOACCESS,
      ERROR_INVALID_FLAGS,
      ERROR_NO_UNICODE_TRANSLATION,
      ERROR_COUNTER_TIMEOUT,
      ERROR_NO_MORE_USER_HANDLES,
      ERROR_BAD_DEVICE,
      ERROR_CANCELLED,
      ERROR_INVALID_WINDOW_HANDLE,
      ERROR_INVALID_THREAD_ID,
      ERROR_TIMEOUT,
  };
  for (DWORD code : codes) {
    const std::string text = os::ToUtf8(SysErrorMessage(code));
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text, "Error " + std::to_string(code)) << code << " has no text of its own";
    EXPECT_EQ(text.back(), '.') << code << ": " << text;
  }
}

TEST(SysErrorMessage, OtherCodes) {
  // An errno value without a Win32 code keeps the system's own text.
  const DWORD carried = os::ErrorFromErrno(EHOSTUNREACH);
  EXPECT_EQ(os::ErrnoFromError(carried), EHOSTUNREACH);
  EXPECT_EQ(SysErrorMessage(carried), os::AnsiToUnicode(std::strerror(EHOSTUNREACH)));
  // A code nobody produces says so plainly.
  EXPECT_EQ(os::ToUtf8(SysErrorMessage(424242)), "Error 424242");
}

}  // namespace
