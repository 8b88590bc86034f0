#include "platform/forms/winapi/browsewindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <thread>

#include "TempDir.h"
#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/core/winerror.h"
#include "platform/os/text/ustring.h"
#include "ui_thread_support.h"

namespace {

// While an application object exists, a folder picker's window is one of its hidden windows:
// SendMessageW reaches the session from the user-interface thread and from any other, and the
// window goes with the session.
TEST(BrowseWindowsTest, AFolderPickersWindowIsAHiddenWindowThatSendMessageReaches) {
  ui_thread_support::TestApplication app;
  const testing_support::TempDir folder("browse");
  const UnicodeString path = os::FromUtf8(folder.Path());
  const std::size_t before = forms::HiddenWindowCount();
  HWND window = nullptr;
  {
    BROWSEINFOW info{};
    info.lpszTitle = u"Pick";
    os::BrowseSession session(info, u"/");
    window = session.Window();
    EXPECT_EQ(forms::HiddenWindowCount(), before + 1);

    SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
    EXPECT_EQ(session.Selection(), path);

    std::atomic<bool> sent = false;
    std::thread sender([&] {
      SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(u"ready"));
      sent = true;
    });
    const QDeadlineTimer deadline(30000);
    while (!sent && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    sender.join();
    EXPECT_EQ(session.StatusText(), u"ready");
  }
  EXPECT_EQ(forms::HiddenWindowCount(), before);
  SetLastError(0);
  EXPECT_EQ(SendMessageW(window, BFFM_ENABLEOK, 0, FALSE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
