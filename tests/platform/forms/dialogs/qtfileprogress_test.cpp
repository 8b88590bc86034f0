/*
 * Checks how a file operation's progress becomes a bar position, and how the progress dialog lives
 * and is cancelled. Permille is tested as plain arithmetic on a state. The dialog is found among
 * Qt's visible top-level windows, so the test reads the same widget the user would see and presses
 * its real button.
 */
#include "platform/forms/dialogs/qtfileprogress.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include "platform/forms/application/forms.h"

namespace {

QProgressDialog* OpenProgressDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

TEST(QtFileProgress, BarByBytesWhenCopyingElseByEntries) {
  struct Case {
    std::uint64_t done_items, total_items, done_bytes, total_bytes;
    int permille;
  };
  // With a byte total the bytes decide: 750 of 1000 gives 750, although 1 of 4 entries would give
  // 250. Without one the entries do: 5 of 10 gives 500. Two zero totals give 0, 12 of 10 stops at
  // 1000, and 1 of 3 bytes rounds down to 333.
  const Case cases[] = {
      {0, 10, 0, 0, 0}, {5, 10, 0, 0, 500},   {10, 10, 0, 0, 1000}, {1, 4, 750, 1000, 750},
      {0, 0, 0, 0, 0},  {12, 10, 0, 0, 1000}, {0, 1, 1, 3, 333},
  };
  for (const Case& c : cases) {
    os::FileProgressState state;
    state.done_items = c.done_items;
    state.total_items = c.total_items;
    state.done_bytes = c.done_bytes;
    state.total_bytes = c.total_bytes;
    EXPECT_EQ(forms::QtFileProgress::Permille(state), c.permille);
  }
}

TEST(QtFileProgress, ShowsTheEntryAndCancels) {
  TApplication app;
  TForm* owner = nullptr;
  app.CreateForm(owner);
  os::FileProgressState state;
  state.title = u"Copying...";
  state.from = u"/src/a";
  state.to = u"/dst/a";
  state.total_bytes = 100;
  {
    forms::QtFileProgress progress(owner, state);
    QProgressDialog* dialog = OpenProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), owner);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Copying..."));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Copying...\n\n/src/a\nto /dst/a"));
    state.done_bytes = 40;
    EXPECT_TRUE(progress.Update(state));
    EXPECT_EQ(dialog->value(), 400);
    dialog->findChild<QPushButton*>()->click();  // the user presses Cancel
    EXPECT_FALSE(progress.Update(state));
    EXPECT_FALSE(progress.Update(state));  // and it stays cancelled
  }
  EXPECT_EQ(OpenProgressDialog(), nullptr);  // gone with the object
}

}  // namespace
