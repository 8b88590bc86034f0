/*
 * Checks that a later copy of the program can ask the running one, found by a shared name, to
 * bring its windows forward. InstanceForwarding is the listening side and
 * BringRunningInstanceForward the asking side; here both live in one process. The asker gets true
 * only if a listener exists and its main form is showing, minimized or not. A private folder for
 * the mutex files keeps the test apart from other running copies.
 */
#include "platform/forms/application/instanceforward.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <future>
#include <string>

#include "ScopedHooks.h"
#include "TempDir.h"
#include "platform/forms/application/forms.h"
#include "platform/os/sync/mutex.h"

namespace {

constexpr char16_t kName[] = u"InstanceForwardTest";

class InstanceForwardingTest : public ::testing::Test {
 protected:
  InstanceForwardingTest() {
    app_.Initialize();
    app_.CreateForm(main_);
    main_->SetCaption(u"Main");
  }

  // What a later copy gets when it asks, with this process's event loop serving the request.
  static bool AskWhileServing() {
    // The request needs its own thread because this one must keep turning the event loop that
    // serves it; asking from here would leave nobody to answer.
    auto asked =
        std::async(std::launch::async, [] { return forms::BringRunningInstanceForward(kName); });
    QDeadlineTimer deadline(10000);
    while (asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return asked.get();
  }

  // The lock files in a private folder (0700) of the test's own; the application goes first.
  testing_support::TempDir folder_{"forward"};
  testing_support::ScopedMutexFolder mutex_folder_{folder_.Path()};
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
  // A plain widget and not a form, so any modal window counts. It must end up active, since the
  // main form below it takes no input.
  QWidget question;
  question.setWindowModality(Qt::ApplicationModal);
  question.show();
  main_->showMinimized();
  EXPECT_TRUE(AskWhileServing());
  EXPECT_FALSE(main_->isMinimized());
  EXPECT_EQ(QApplication::activeWindow(), &question);
}

TEST_F(InstanceForwardingTest, AMainFormThatDoesNotShowIsNotShownForIt) {
  forms::InstanceForwarding forwarding(kName);
  EXPECT_FALSE(AskWhileServing());
  EXPECT_FALSE(main_->isVisible());
}

TEST_F(InstanceForwardingTest, OneCopyListensAndWithNoneTheAskingFails) {
  // Nobody listens yet, so the call can be made directly, with no event loop to serve it.
  EXPECT_FALSE(forms::BringRunningInstanceForward(kName));
  forms::InstanceForwarding first(kName);
  // The name is already taken by the first listener, which keeps it; the second object is still
  // made but does not listen.
  forms::InstanceForwarding second(kName);
  EXPECT_TRUE(first.Listening());
  EXPECT_FALSE(second.Listening());
}

}  // namespace
