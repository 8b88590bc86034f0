/*
 * Checks that a later copy of the program can bring the running one to the front. An
 * InstanceForwarding object listens under a name, and BringRunningInstanceForward asks under the
 * same name and reports whether a window came forward. Both sides live in this one process, so the
 * asking runs on a second thread while the test's own thread keeps the event loop going.
 */
#include "platform/forms/instanceforward.h"
#include "platform/forms/application.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/forms/forms.h"
#include "platform/os/sync/mutex.h"

namespace {

constexpr char16_t kName[] = u"InstanceForwardTest";

class InstanceForwardingTest : public ::testing::Test {
 protected:
  InstanceForwardingTest() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sorix-forward-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why the pattern is a
    // modifiable string and is read only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    folder_ = pattern;  // 0700
    os::SetMutexFolderForTesting(folder_.string());
    app_.Initialize();
    app_.CreateForm(main_);
    main_->SetCaption(u"Main");
  }
  ~InstanceForwardingTest() override {
    os::SetMutexFolderForTesting(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // What a later copy gets when it asks, with this process's event loop serving the request.
  static bool AskWhileServing() {
    // std::launch::async forces a real thread. A deferred call would not start until get(), and
    // the loop below would spin until its deadline without ever seeing it ready.
    auto asked =
        std::async(std::launch::async, [] { return forms::BringRunningInstanceForward(kName); });
    QDeadlineTimer deadline(10000);
    while (asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return asked.get();
  }

  std::filesystem::path folder_;
  TApplication app_;
  TForm* main_ = nullptr;
};

TEST_F(InstanceForwardingTest, ALaterCopyRestoresAndRaisesTheMinimizedMainForm) {
  forms::InstanceForwarding forwarding(kName);
  ASSERT_TRUE(forwarding.Listening());
  main_->Show();
  main_->showMinimized();
  ASSERT_TRUE(main_->isMinimized());
  EXPECT_TRUE(AskWhileServing());
  EXPECT_FALSE(main_->isMinimized());
  EXPECT_TRUE(main_->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), main_);
}

TEST_F(InstanceForwardingTest, AModalWindowOverTheMainFormComesForwardAboveIt) {
  forms::InstanceForwarding forwarding(kName);
  main_->Show();
  QWidget question;
  question.setWindowModality(Qt::ApplicationModal);
  question.show();
  main_->showMinimized();
  EXPECT_TRUE(AskWhileServing());
  EXPECT_FALSE(main_->isMinimized());
  // The main form is restored, but the focus belongs to the modal window, which blocks input to
  // the form beneath it.
  EXPECT_EQ(QApplication::activeWindow(), &question);
}

TEST_F(InstanceForwardingTest, AMainFormThatDoesNotShowIsNotShownForIt) {
  forms::InstanceForwarding forwarding(kName);
  EXPECT_FALSE(AskWhileServing());
  EXPECT_FALSE(main_->isVisible());
}

TEST_F(InstanceForwardingTest, OneCopyListensAndWithNoneTheAskingFails) {
  // Asked before any listener exists, so this call can fail without the event loop being served.
  EXPECT_FALSE(forms::BringRunningInstanceForward(kName));
  forms::InstanceForwarding first(kName);
  forms::InstanceForwarding second(kName);
  EXPECT_TRUE(first.Listening());
  EXPECT_FALSE(second.Listening());
}

}  // namespace
