// Paths between the framework and Qt: the local file a dropped URL names.
#include "platform/forms/qt/qtpath.h"

#include <gtest/gtest.h>
#include <QSysInfo>
#include <QUrl>

#include <optional>
#include <string>

#include "platform/forms/qt/qtstring.h"
#include "platform/os/text/codepage.h"

namespace {

class FromLocalFileUrlTest : public ::testing::Test {
 protected:
  FromLocalFileUrlTest() { os::SetAnsiCharsetForTesting("UTF-8"); }
  ~FromLocalFileUrlTest() override { os::SetAnsiCharsetForTesting(std::nullopt); }
};

// Only a URL that names a file of this machine by its absolute path gives a path; one of another
// host would name a file elsewhere by a path that may well exist here too.
TEST_F(FromLocalFileUrlTest, OnlyAbsolutePathsOfThisMachine) {
  struct Case {
    std::string url;
    std::optional<UnicodeString> path;
  };
  const std::string machine = QSysInfo::machineHostName().toStdString();
  const Case cases[] = {
      {"file:///fw/main.hex", u"/fw/main.hex"},
      {"file:/fw/main.hex", u"/fw/main.hex"},
      {"file://localhost/fw/a.hex", u"/fw/a.hex"},
      {"file://LocalHost/fw/a.hex", u"/fw/a.hex"},
      {"file://" + machine + "/fw/a.hex", u"/fw/a.hex"},
      {"file:///fw/a%20b%25.hex", u"/fw/a b%.hex"},
      {"file:///fw/caf%E9.hex", u"/fw/caf\xDCE9.hex"},  // a byte that is no UTF-8 stays itself
      {"file://fileserver/share/fw.hex", std::nullopt},
      {"file://192.0.2.1/fw/a.hex", std::nullopt},
      {"file://file server/fw/a.hex", std::nullopt},  // a host Qt cannot read is still a host
      {"file://lo\xFF"
       "calhost/fw/a.hex",
       std::nullopt},
      {"file:fw.hex", std::nullopt},  // relative: it would be taken from the working folder
      {"file:", std::nullopt},
      {"file:///fw/a.hex%00.txt", std::nullopt},  // a zero would cut it to another name
      {"https://example.invalid/fw/a.hex", std::nullopt},
      {"/fw/a.hex", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::FromLocalFileUrl(QUrl::fromEncoded(QByteArray::fromStdString(c.url))), c.path)
        << c.url;
  }
  EXPECT_EQ(forms::FromLocalFileUrl(QUrl::fromLocalFile(QStringLiteral("/fw/\u65e5 a.hex"))),
            u"/fw/\u65e5 a.hex");
}

}  // namespace
