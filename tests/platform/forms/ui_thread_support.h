// Helpers of the tests that hand work between threads and the user-interface thread.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "EventLoop.h"
#include "platform/forms/application/application.h"

namespace ui_thread_support {

// Each of sources senders numbered its items 0, 1, 2, ...; arrived holds (sender, number) in the
// order they arrived. Every sender's items must have come in their own order, none missing.
template <class Sender, class Number>
void ExpectEverySendersOrder(const std::vector<std::pair<Sender, Number>>& arrived,
                             std::size_t sources) {
  std::vector<Number> next(sources, 0);
  for (const auto& [sender, number] : arrived) {
    EXPECT_EQ(number, next[static_cast<std::size_t>(sender)]) << "sender " << sender;
    next[static_cast<std::size_t>(sender)] = number + 1;
  }
}

// The application object of a test, made on the test's thread, which becomes the user-interface
// thread. Exceptions that reach its handler are recorded instead of shown.
class TestApplication {
 public:
  TestApplication() {
    app_.OnException = [this](TObject* sender, const Exception& e) {
      senders.push_back(sender);
      messages.push_back(e.Message());
      threads.push_back(std::this_thread::get_id());
    };
  }
  TApplication& App() { return app_; }

  std::vector<TObject*> senders;
  std::vector<UnicodeString> messages;
  std::vector<std::thread::id> threads;

 private:
  TApplication app_;
};

}  // namespace ui_thread_support
