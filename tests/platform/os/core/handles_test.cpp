/*
 * Checks the table of handles for kernel objects and the error codes that go with it. A handle
 * refers to a shared object: closing it runs the object's OnClose and forgets the handle, while
 * the object lives on as long as someone holds a pointer to it. The other tests turn errno values
 * into Win32 codes and texts, and show that each thread has its own last error.
 */
#include "platform/os/core/handles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/core/winerror.h"
#include "platform/os/text/codepage.h"

namespace {

// Counts into a variable of the test, which can be read after the object is gone.
class CountingObject : public os::KernelObject {
 public:
  explicit CountingObject(int* closes) : closes_(closes) {}
  void OnClose() override { ++*closes_; }

 private:
  int* closes_;
};

TEST(Handles, CloseRunsOnCloseOnceAndForgetsTheHandle) {
  int closes = 0;
  const std::size_t before = os::OpenHandleCount();
  HANDLE h = os::AddHandle(std::make_shared<CountingObject>(&closes));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(os::OpenHandleCount(), before + 1);
  EXPECT_NE(os::FindHandleAs<CountingObject>(h), nullptr);

  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(os::FindHandle(h), nullptr);
  EXPECT_EQ(os::OpenHandleCount(), before);

  SetLastError(0);
  // A second close fails and must not run OnClose again, so the count stays at 1.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(closes, 1);
}

TEST(Handles, NullAndInvalidAreRejected) {
  for (HANDLE h : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(os::FindHandle(h), nullptr);
  }
}

TEST(Handles, HandlesAreNeverReused) {
  int closes = 0;
  HANDLE a = os::AddHandle(std::make_shared<CountingObject>(&closes));
  CloseHandle(a);
  // a is already closed here, so its value would be free to take; b must get a new one all the
  // same.
  HANDLE b = os::AddHandle(std::make_shared<CountingObject>(&closes));
  EXPECT_NE(a, b);
  CloseHandle(b);
}

TEST(Handles, ObjectOutlivesItsHandleWhileInUse) {
  int closes = 0;
  HANDLE h = os::AddHandle(std::make_shared<CountingObject>(&closes));
  auto in_use = os::FindHandle(h);
  CloseHandle(h);
  // OnClose does not wait for the last user: it has run although in_use still holds the object.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(in_use.use_count(), 1);  // the operation in flight still holds it
}

TEST(Errors, ErrnoConversionAndTexts) {
  EXPECT_EQ(os::ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(os::ErrorFromErrno(EWOULDBLOCK), ERROR_ACCESS_DENIED);
  EXPECT_EQ(os::ErrorFromErrno(EBADF), ERROR_INVALID_HANDLE);
  EXPECT_EQ(os::ErrorFromErrno(EINVAL), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os::ErrorFromErrno(EPIPE), ERROR_BROKEN_PIPE);
  EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED), u"Access is denied.");
  EXPECT_EQ(SysErrorMessage(123456), u"Error 123456");
}

TEST(Errors, AnErrnoWithoutAWin32CodeKeepsItsValueAndTheSystemsText) {
  // Values that no Win32 code means travel in the range for application codes (bit 29).
  for (const int err : {ELOOP, EXDEV, EHOSTUNREACH, ENOLCK}) {
    const DWORD code = os::ErrorFromErrno(err);
    // The code is the base plus the errno value, which is how ErrnoFromError can get the value
    // back.
    EXPECT_EQ(code, os::kErrnoErrorBase + static_cast<DWORD>(err)) << err;
    EXPECT_EQ(os::ErrnoFromError(code), err);
    EXPECT_EQ(SysErrorMessage(code), os::AnsiToUnicode(std::strerror(err))) << err;
    // Sets the last error and gives false, so a failing function can return the call itself.
    EXPECT_FALSE(os::FailWithErrno(err));
    EXPECT_EQ(GetLastError(), code);
  }
  // Converted values carry none; nonsense values fall back to the generic failure.
  EXPECT_EQ(os::ErrnoFromError(ERROR_FILE_NOT_FOUND), 0);
  // Both ends of the range carry nothing: the base would stand for errno 0, which is no error, and
  // the limit already lies outside.
  EXPECT_EQ(os::ErrnoFromError(os::kErrnoErrorBase), 0);
  EXPECT_EQ(os::ErrnoFromError(os::kErrnoErrorLimit), 0);
  EXPECT_EQ(os::ErrorFromErrno(-1), ERROR_GEN_FAILURE);
  EXPECT_EQ(os::ErrorFromErrno(0x10000), ERROR_GEN_FAILURE);
  EXPECT_EQ(SysErrorMessage(os::kErrnoErrorLimit),
            u"Error " + os::FromUtf8(std::to_string(os::kErrnoErrorLimit)));
}

TEST(Errors, LastErrorIsPerThread) {
  SetLastError(5);
  std::thread([] {
    // A new thread starts at 0 and does not see the 5. The join makes sure that its 87 has been
    // set before the check outside.
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(87);
  }).join();
  EXPECT_EQ(GetLastError(), 5u);
}

}  // namespace
