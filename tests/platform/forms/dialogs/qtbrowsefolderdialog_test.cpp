/*
 * Drives the folder dialog through SHBrowseForFolderW on a temporary tree and checks what it shows
 * and returns. That call blocks in a modal loop, so each test first queues its steps with WhenUp;
 * they run on the dialog once the loop turns and must end by closing it. Only then does the call
 * return, with an item list for OK and null otherwise. The fixture supplies the folders, the
 * root's item list and the Qt dialog host, which is in force for the length of one test.
 */
#include "platform/forms/dialogs/qtbrowsefolderdialog.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "EventLoop.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/dialogs/qtdialoghost.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/shell/browse/shellitem.h"

namespace {

// Runs action on the folder dialog once it is up.
void WhenUp(std::function<void(forms::QtBrowseFolderDialog*)> action) {
  // A zero timer fires only from a running event loop, so it can be armed before the blocking
  // call. The action is captured by value because this function has returned by then.
  QTimer::singleShot(0, [action] {
    auto* dialog = dynamic_cast<forms::QtBrowseFolderDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no folder dialog is up";
      // Whatever else is modal gets closed, or the blocked call would never return and the failure
      // would turn into a hang.
      if (QWidget* any = QApplication::activeModalWidget()) {
        any->close();
      }
      return;
    }
    action(dialog);
  });
}

QString Current(forms::QtBrowseFolderDialog* dialog) {
  return dialog->SelectedPath();
}

// The browse callback. Its last argument is the lParam of BROWSEINFOW, here the address of the
// path to select, so the caller's string must stay alive while the dialog runs. TRUE in the
// selection message says that the data is a path and not an item list.
int SelectOnStart(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) {
    os::DeliverBrowseMessage(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    os::DeliverBrowseMessage(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(u"ready"));
  }
  return 0;
}

class QtBrowseFolderDialogTest : public ::testing::Test {
 protected:
  // The folders are made before the parse, so that root names an existing one. ParseDisplayName
  // takes a non-const string, hence the local copy, and allocates root_, which the destructor
  // gives back to the shell's allocator.
  QtBrowseFolderDialogTest() {
    app_.CreateForm(owner_);
    QDir(dir_.path()).mkpath(QStringLiteral("root/a/deep"));
    QDir(dir_.path()).mkpath(QStringLiteral("root/b"));
    root_path_ = dir_.path() + QStringLiteral("/root");
    std::u16string root = forms::FromQString(root_path_);
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    desktop->ParseDisplayName(nullptr, nullptr, root.data(), nullptr, &root_, nullptr);
    desktop->Release();
  }
  ~QtBrowseFolderDialogTest() override {
    IMalloc* allocator = nullptr;
    SHGetMalloc(&allocator);
    allocator->Free(root_);
    allocator->Release();
    // Members are destroyed after this body, so the earlier host is back in force before host_
    // goes; otherwise the global would keep the address of a dead object.
    os::SetDialogHost(previous_);
  }

  TApplication app_;
  TForm* owner_ = nullptr;
  QTemporaryDir dir_;
  QString root_path_;
  ITEMIDLIST* root_ = nullptr;
  forms::QtDialogHost host_;
  // Declared after host_, since members are initialized in that order and the host has to exist
  // before it is installed. The value kept is the host that was in force before.
  os::DialogHost* previous_ = os::SetDialogHost(&host_);
};

TEST_F(QtBrowseFolderDialogTest, TheTreeBelowTheRootTheCallbacksSelectionAndOk) {
  const std::u16string first = forms::FromQString(root_path_ + QStringLiteral("/a/deep"));
  BROWSEINFOW info{};
  info.hwndOwner = owner_->Handle();
  info.pidlRoot = root_;
  info.lpszTitle = u"Where shall it go?";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT;
  info.lpfn = &SelectOnStart;
  // Only the address travels in lParam, so first has to live until SHBrowseForFolderW returns.
  info.lParam = reinterpret_cast<LPARAM>(first.c_str());
  WhenUp([&](forms::QtBrowseFolderDialog* dialog) {
    EXPECT_EQ(dialog->parentWidget(), owner_);
    const auto* model = static_cast<QFileSystemModel*>(dialog->Tree()->model());
    EXPECT_EQ(model->filePath(dialog->Tree()->rootIndex()), root_path_);
    EXPECT_FALSE(model->filter().testFlag(QDir::Files));  // folders only
    EXPECT_NE(dialog->findChild<QLabel*>(), nullptr);
    bool titled = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      titled = titled || label->text() == QStringLiteral("Where shall it go?");
    }
    EXPECT_TRUE(titled);
    EXPECT_EQ(dialog->StatusLabel()->text(), QStringLiteral("ready"));
    EXPECT_EQ(Current(dialog), root_path_ + QStringLiteral("/a/deep"));  // from the callback
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    ASSERT_NE(dialog->NewFolderButton(), nullptr);
    // The user moves to b and presses OK.
    dialog->Tree()->setCurrentIndex(model->index(root_path_ + QStringLiteral("/b")));
    dialog->OkButton()->click();
  });
  // Blocks until the steps above press OK. The returned list belongs to the caller and is freed
  // through the shell's allocator below.
  ITEMIDLIST* chosen = SHBrowseForFolderW(&info);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(*os::ItemPath(chosen), forms::FromQString(root_path_ + QStringLiteral("/b")));
  IMalloc* allocator = nullptr;
  SHGetMalloc(&allocator);
  allocator->Free(chosen);
  allocator->Release();
}

TEST_F(QtBrowseFolderDialogTest, CancelNothingSelectedAndANewFolder) {
  BROWSEINFOW info{};
  info.pidlRoot = root_;
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  WhenUp([&](forms::QtBrowseFolderDialog* dialog) {
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_TRUE(Current(dialog).isEmpty());
    EXPECT_FALSE(dialog->OkButton()->isEnabled());  // nothing to choose yet
    const auto* model = static_cast<QFileSystemModel*>(dialog->Tree()->model());
    // Made in the selected folder, and selected; a taken name gets a number.
    for (const char* expected : {"/a/New Folder", "/a/New Folder (2)"}) {
      // Selecting a again matters in the second pass: MakeNewFolder has moved the selection to the
      // folder it made, and the next one would otherwise land inside New Folder instead of beside
      // it.
      dialog->Tree()->setCurrentIndex(model->index(root_path_ + QStringLiteral("/a")));
      dialog->MakeNewFolder();
      EXPECT_EQ(Current(dialog).toStdString(), (root_path_ + expected).toStdString());
    }
    dialog->reject();
  });
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  // Cancelling gives up the choice only; folders made while the dialog was up stay on disk.
  EXPECT_TRUE(QDir(root_path_ + QStringLiteral("/a/New Folder")).exists());
  EXPECT_TRUE(QDir(root_path_ + QStringLiteral("/a/New Folder (2)")).exists());

  // The same request with the button switched off. BIF_STATUSTEXT is not set either, so both
  // optional widgets must be absent, not merely hidden.
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
  WhenUp([&](forms::QtBrowseFolderDialog* dialog) {
    EXPECT_EQ(dialog->NewFolderButton(), nullptr);
    EXPECT_EQ(dialog->StatusLabel(), nullptr);
    os::DeliverBrowseMessage(reinterpret_cast<HWND>(std::uintptr_t{0}), BFFM_ENABLEOK, 0,
                             FALSE);  // nobody's window
    dialog->close();
  });
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
}

// The folder the program selects at start shows, expanded, however the tree fills in around it:
// the model reads each folder in the background, and what comes in above the selection moves it.
// Once the user scrolls, the tree stays where the user put it.
TEST_F(QtBrowseFolderDialogTest, TheSelectedFolderShowsExpandedUntilTheUserScrolls) {
  QDir root(root_path_);
  // The names f000 to f299 sort between b and zz, enough rows to push the target out of view
  // unless the tree scrolls to it. Padding to three digits keeps them in numeric order.
  for (int i = 0; i < 300; ++i) {
    root.mkpath(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
  }
  // The child gives the target a row of its own, so that there is something to expand.
  root.mkpath(QStringLiteral("zz/deep/target/child"));
  const QString target = root_path_ + QStringLiteral("/zz/deep/target");
  const std::u16string first = forms::FromQString(target);
  BROWSEINFOW info{};
  info.pidlRoot = root_;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = &SelectOnStart;
  info.lParam = reinterpret_cast<LPARAM>(first.c_str());
  WhenUp([&](forms::QtBrowseFolderDialog* dialog) {
    QTreeView* tree = dialog->Tree();
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    const QModelIndex current = tree->currentIndex();
    ASSERT_EQ(model->filePath(current), target);
    // Every folder on the way and the selected one's own have been read and sorted.
    const auto loaded = [&] {
      // a, b, f000 to f299 and zz
      return model->rowCount(tree->rootIndex()) == 303 && model->rowCount(current) == 1 &&
             !model->canFetchMore(model->index(root_path_));
    };
    // The model delivers its rows through the event loop, so the wait has to keep events running;
    // sleeping here would hold back the very rows it waits for.
    EXPECT_TRUE(testing_support::PumpUntil(loaded));
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();  // the sorting and the view's layout that follow a read
    }
    EXPECT_TRUE(tree->isExpanded(current));
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(current)))
        << "the selected folder lies outside the view";

    // The user scrolls to the top; a folder that comes in then leaves the view there.
    QScrollBar* bar = tree->verticalScrollBar();
    // triggerAction emits the signal that a user's scrolling emits; setValue would move the bar
    // without it.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    // The name aa sorts between a and b, above the selection, so its arrival moves the target down
    // by a row. A tree that still followed the selection would scroll away from the top. The row
    // count goes from 303 to 304.
    root.mkdir(QStringLiteral("aa"));
    EXPECT_TRUE(
        testing_support::PumpUntil([&] { return model->rowCount(tree->rootIndex()) == 304; }));
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
    }
    EXPECT_EQ(bar->value(), bar->minimum());
    dialog->reject();
  });
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
}

}  // namespace
