/*
 * Feeds bytes straight to the responder, with no terminal or child process, and checks the queue
 * of answers it keeps. Receive queues one answer for each carriage return, and Sent takes bytes
 * off the front of what Pending shows. A limit given to the constructor bounds that queue; answers
 * that do not fit are counted as dropped.
 */
#include "demo-device/device_responder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DemoDevice, AnswersEachCarriageReturn) {
  struct Case {
    std::vector<std::string> chunks;  // received in this order
    int answers;
  };
  const Case cases[] = {
      {{"\r"}, 1},
      {{"abc"}, 0},
      {{"\n"}, 0},
      {{"\r\n"}, 1},
      {{"\r\r\r"}, 3},
      {{"ab", "c\r", "", "\r"}, 2},
      {{std::string("\0\r", 2)}, 1},
      {{}, 0},
  };
  for (const auto& c : cases) {
    demo::DeviceResponder responder;
    std::string log;
    for (const auto& chunk : c.chunks) {
      responder.Receive(chunk);
      // The log only serves the failure message.
      log += chunk;
    }
    std::string expected;
    for (int i = 0; i < c.answers; ++i) {
      expected += "Synchronized\r\n";
    }
    EXPECT_EQ(responder.Pending(), expected) << demo::EscapeBytes(log);
    EXPECT_EQ(responder.Answered(), static_cast<std::uint64_t>(c.answers));
  }
}

TEST(DemoDevice, SentBytesLeaveTheQueueInOrder) {
  demo::DeviceResponder responder;
  responder.Receive("\r\r");
  // Five bytes cut into the first answer: "Synch" goes and nine bytes of it remain, which the next
  // call removes exactly.
  responder.Sent(5);
  EXPECT_EQ(responder.Pending(), "ronized\r\nSynchronized\r\n");
  responder.Sent(9);
  EXPECT_EQ(responder.Pending(), "Synchronized\r\n");
  // More than the 14 bytes left: the queue empties, and a further call on the empty queue changes
  // nothing.
  responder.Sent(100);
  EXPECT_EQ(responder.Pending(), "");
  responder.Sent(1);
  EXPECT_EQ(responder.Pending(), "");
}

TEST(DemoDevice, UnreadAnswersAreCapped) {
  // Room for three answers, so five carriage returns give three answered and two dropped.
  demo::DeviceResponder responder(3 * demo::kAnswer.size());
  responder.Receive("\r\r\r\r\r");
  EXPECT_EQ(responder.Pending().size(), 3 * demo::kAnswer.size());
  EXPECT_EQ(responder.Answered(), 3u);
  EXPECT_EQ(responder.Dropped(), 2u);
  // Sending one whole answer frees room for exactly one more.
  responder.Sent(demo::kAnswer.size());
  responder.Receive("\r");
  EXPECT_EQ(responder.Answered(), 4u);
  EXPECT_EQ(responder.Pending().size(), 3 * demo::kAnswer.size());
}

TEST(DemoDevice, EscapedDisplay) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // A backslash is doubled, so that one in the data cannot be mistaken for the start of an escape.
  const Case cases[] = {
      {"Synchronized", "Synchronized"},
      {"\r\n", "\\x0D\\x0A"},
      {std::string("\0\x7f\x80\xff", 4), "\\x00\\x7F\\x80\\xFF"},
      {"a\\b", "a\\\\b"},
      {" ~", " ~"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(demo::EscapeBytes(c.bytes), c.text);
  }
}

}  // namespace
