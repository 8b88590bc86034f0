#include "platform/forms/winapi/shellapi.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

#include "DropEvents.h"
#include "ScopedHooks.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"

namespace {

// Every drop these tests make is finished again (the list itself: droplist_test.cpp).
class DropHandleTest : public ::testing::Test {
 protected:
  ~DropHandleTest() override { EXPECT_EQ(forms::OpenDropHandleCount(), baseline_); }
  std::size_t baseline_ = forms::OpenDropHandleCount();
};

// ---- Drops on a window ---------------------------------------------------------------------

// WM_DROPFILES is posted: it arrives once the events waiting have been handled.
void DeliverPosted() {
  QCoreApplication::processEvents();
}

class DropTarget : public TForm {
 public:
  using TForm::TForm;
  std::vector<std::vector<UnicodeString>> drops;
  bool finish = true;

 protected:
  void Dispatch(TMessage& message) override {
    if (message.Msg != WM_DROPFILES) {
      TForm::Dispatch(message);
      return;
    }
    const auto drop = reinterpret_cast<HDROP>(message.WParam);
    std::vector<UnicodeString> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::vector<WCHAR> buffer(DragQueryFileW(drop, i, nullptr, 0) + 1);
      const UINT length = DragQueryFileW(drop, i, buffer.data(), static_cast<UINT>(buffer.size()));
      paths.emplace_back(buffer.data(), length);
    }
    drops.push_back(paths);
    if (finish) {
      DragFinish(drop);
    } else {
      TForm::Dispatch(message);  // left to the default handling
    }
  }
};

TEST_F(DropHandleTest, DroppedLocalFilesReachTheWindowAsWmDropFiles) {
  DropTarget form(nullptr);
  EXPECT_FALSE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  EXPECT_TRUE(form.drops.empty());

  DragAcceptFiles(form.Handle(), TRUE);
  EXPECT_TRUE(form.AcceptsFiles());
  EXPECT_TRUE(form.acceptDrops());
  EXPECT_TRUE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex")),
                               QUrl(QStringLiteral("https://example.invalid/b.hex")),
                               QUrl::fromLocalFile(QStringLiteral("/fw/\u65e5\u672c c.hex"))}));
  DeliverPosted();
  ASSERT_EQ(form.drops.size(), 1u);
  EXPECT_EQ(form.drops[0], (std::vector<UnicodeString>{u"/fw/a.hex", u"/fw/\u65e5\u672c c.hex"}));

  // Nothing local: refused.
  EXPECT_FALSE(DropUrls(&form, {QUrl(QStringLiteral("https://example.invalid/b.hex"))}));
  DeliverPosted();
  EXPECT_EQ(form.drops.size(), 1u);

  DragAcceptFiles(form.Handle(), FALSE);
  EXPECT_FALSE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  DeliverPosted();
  EXPECT_EQ(form.drops.size(), 1u);
}

// A file whose name is not UTF-8 (made under another locale) arrives with its own bytes: the path
// names that same file, not one with U+FFFD in its name.
TEST_F(DropHandleTest, ADroppedNameOfAnyBytesArrivesUnchanged) {
  testing_support::ScopedAnsiCharset charset("UTF-8");
  DropTarget form(nullptr);
  DragAcceptFiles(form.Handle(), TRUE);
  const std::string name = "/fw/caf\xE9 \xE6\x97\xA5\xFF.hex";  // Latin-1, UTF-8 and 0xFF
  EXPECT_TRUE(DropUrls(&form, {QUrl::fromEncoded("file:///fw/caf%E9%20%E6%97%A5%FF.hex")}));
  DeliverPosted();
  ASSERT_EQ(form.drops.size(), 1u);
  ASSERT_EQ(form.drops[0].size(), 1u);
  EXPECT_EQ(os::PathToBytes(form.drops[0][0]), name);
  EXPECT_EQ(form.drops[0][0].find(u'\uFFFD'), UnicodeString::npos);
}

TEST_F(DropHandleTest, ADropNobodyFinishesIsFreedByTheDefaultHandling) {
  DropTarget form(nullptr);
  form.finish = false;
  DragAcceptFiles(form.Handle(), TRUE);
  EXPECT_TRUE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  DeliverPosted();
  EXPECT_EQ(form.drops.size(), 1u);
  // The fixture checks that no drop handle is left.
}

TEST_F(DropHandleTest, AFileDroppedOnAControlReachesTheWindowThatAcceptsFiles) {
  DropTarget form(nullptr);
  DragAcceptFiles(form.Handle(), TRUE);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(8, 112, 137, 25);
  form.Show();
  // Qt hands a drag over a widget that takes no drops to its parent window.
  QWidget* target = button;
  while (!target->acceptDrops()) {
    target = target->parentWidget();
  }
  EXPECT_EQ(target, &form);
  EXPECT_TRUE(DropUrls(target, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  DeliverPosted();
  EXPECT_EQ(form.drops.size(), 1u);
  form.Hide();
}

// The drop ends before the window works on it: the source is not kept waiting, and what the
// window does with the files (questions, dialogs) comes after.
TEST_F(DropHandleTest, TheDropEndsBeforeTheWindowHearsOfIt) {
  DropTarget form(nullptr);
  DragAcceptFiles(form.Handle(), TRUE);
  EXPECT_TRUE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  EXPECT_TRUE(form.drops.empty());
  DeliverPosted();
  ASSERT_EQ(form.drops.size(), 1u);
  EXPECT_EQ(form.drops[0], std::vector<UnicodeString>{u"/fw/a.hex"});
}

// Dropped files are copied, never moved, whichever action the source proposes (Shift asks a file
// manager for a move); a source that offers no copy is refused.
TEST_F(DropHandleTest, ADropIsAlwaysACopy) {
  DropTarget form(nullptr);
  DragAcceptFiles(form.Handle(), TRUE);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))});
  const QPoint at(5, 5);
  struct Case {
    Qt::DropActions offered;
    Qt::KeyboardModifiers keys;
    bool taken;
  };
  const Case cases[] = {
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, true},
      {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ControlModifier | Qt::ShiftModifier,
       true},
      {Qt::CopyAction, Qt::NoModifier, true},
      {Qt::MoveAction, Qt::ShiftModifier, false},
  };
  for (const Case& c : cases) {
    QDragEnterEvent enter(at, c.offered, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(&form, &enter);
    EXPECT_EQ(enter.isAccepted(), c.taken);
    QDragMoveEvent move(at, c.offered, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(&form, &move);
    EXPECT_EQ(move.isAccepted(), c.taken);
    QDropEvent drop(QPointF(at), c.offered, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(drop.isAccepted(), c.taken);
    if (c.taken) {
      EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
      EXPECT_EQ(move.dropAction(), Qt::CopyAction);
      EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
  }
  DeliverPosted();
  EXPECT_EQ(form.drops.size(), 3u);
}

// A window that goes before its drop arrives leaves no drop handle behind.
TEST_F(DropHandleTest, ADropForAWindowThatHasGoneIsFreed) {
  auto* form = new DropTarget(nullptr);
  DragAcceptFiles(form->Handle(), TRUE);
  EXPECT_TRUE(DropUrls(form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  EXPECT_EQ(forms::OpenDropHandleCount(), baseline_ + 1);
  delete form;
  DeliverPosted();
  // The fixture checks that no drop handle is left.
}

// A handle that names no windowed control turns drops on nowhere: not on a window that exists,
// and it touches nothing that has gone (a sanitizer build sees a use after free).
TEST_F(DropHandleTest, AHandleOfNoWindowTurnsDropsOnNowhere) {
  DropTarget form(nullptr);
  auto* gone = new DropTarget(nullptr);
  const HWND gone_handle = gone->Handle();
  delete gone;
  const HWND hidden = AllocateHWnd([](TMessage&) {});
  const HWND handles[] = {nullptr, reinterpret_cast<HWND>(std::uintptr_t{0x7}), gone_handle,
                          hidden};
  for (const HWND handle : handles) {
    DragAcceptFiles(handle, TRUE);
    EXPECT_FALSE(form.AcceptsFiles()) << handle;
    EXPECT_FALSE(form.acceptDrops()) << handle;
  }
  DeallocateHWnd(hidden);
  EXPECT_FALSE(DropUrls(&form, {QUrl::fromLocalFile(QStringLiteral("/fw/a.hex"))}));
  DeliverPosted();
  EXPECT_TRUE(form.drops.empty());
}

}  // namespace
