/*
 * Checks how Win32-style dialog requests become Qt dialogs. Tables cover the pure functions, which
 * turn message box flags into a layout and filter strings into Qt name filters. The host is tested
 * on real modal dialogs: WhenModal queues a lambda, the host call blocks, the lambda inspects the
 * dialog and closes it, and the call's result shows what the host made of the answer. The current
 * host is a global, so tests that install one also put the earlier one back.
 */
#include "platform/forms/dialogs/qtdialoghost.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "RecordingOpener.h"
#include "TempDir.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/fileopui.h"
#include "platform/os/shell/showcmd.h"

namespace {

using Icon = forms::MessageBoxLayout::Icon;

TEST(MessageBoxLayout, FlagsChooseIconButtonsAndDefault) {
  struct Case {
    UINT type;
    Icon icon;
    std::vector<int> buttons;
    int default_button;
    // The answer when the box is closed without a button. Where there is no Cancel it falls to No,
    // to Abort or to the lone OK.
    int escape_button;
  };
  // The default flags choose by position, not by meaning: MB_DEFBUTTON3 on Yes, No, Cancel gives
  // IDCANCEL, and MB_DEFBUTTON2 on Abort, Retry, Ignore gives IDRETRY. Escape does not follow
  // them, so that last box still answers IDABORT when closed.
  const Case cases[] = {
      {MB_OK, Icon::None, {IDOK}, IDOK, IDOK},
      {MB_ICONERROR, Icon::Error, {IDOK}, IDOK, IDOK},
      {MB_OK | MB_ICONINFORMATION, Icon::Information, {IDOK}, IDOK, IDOK},
      {0x144, Icon::Information, {IDYES, IDNO}, IDNO, IDNO},  // the tool's questions
      {MB_YESNO | MB_ICONQUESTION, Icon::Question, {IDYES, IDNO}, IDYES, IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, Icon::Warning, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, Icon::None, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2,
       Icon::None,
       {IDABORT, IDRETRY, IDIGNORE},
       IDRETRY,
       IDABORT},
      {MB_RETRYCANCEL, Icon::None, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {MB_OK | MB_DEFBUTTON2, Icon::None, {IDOK}, IDOK, IDOK},  // no second button: the first
      {0x0000000E, Icon::None, {IDOK}, IDOK, IDOK},             // unknown set: OK
  };
  for (const Case& c : cases) {
    const forms::MessageBoxLayout layout = forms::LayoutMessageBox(c.type);
    EXPECT_EQ(layout.icon, c.icon) << std::hex << c.type;
    EXPECT_EQ(layout.buttons, c.buttons) << std::hex << c.type;
    EXPECT_EQ(layout.default_button, c.default_button) << std::hex << c.type;
    EXPECT_EQ(layout.escape_button, c.escape_button) << std::hex << c.type;
  }
}

TEST(OpenDialogFilter, PairsBecomeQtNameFilters) {
  struct Case {
    UnicodeString filter;
    QStringList expected;
  };
  // Descriptions and patterns alternate between the bars. A description keeps its own parentheses
  // and the patterns go into a last pair, where spaces replace the semicolons. A description with
  // no bar after it is dropped, while one with an empty pattern matches everything. The pattern
  // *.* becomes *, because Qt would take the dot literally and miss names without one.
  const Case cases[] = {
      {u"", {}},
      {u"Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*",
       {QStringLiteral("Intel HEX files (*.hex) (*.[hH][eE][xX])"),
        QStringLiteral("All files (*.*) (*)")}},
      {u"Firmware|*.hex;*.ihx", {QStringLiteral("Firmware (*.[hH][eE][xX] *.[iI][hH][xX])")}},
      {u"Firmware|*.hex|Dangling", {QStringLiteral("Firmware (*.[hH][eE][xX])")}},
      {u"Anything|", {QStringLiteral("Anything (*)")}},
      {u"|*.hex", {QStringLiteral("*.hex (*.[hH][eE][xX])")}},  // no description: the patterns
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::NameFiltersFor(c.filter), c.expected) << os::ToUtf8(c.filter);
  }
}

TEST(OpenDialogFilter, PatternsMatchWithoutRegardToCase) {
  struct Case {
    QString pattern;
    QString expected;
  };
  // Each letter outside a set becomes a set of its two cases, so h turns into [hH], and accented
  // letters follow the same rule. Wildcards, digits, punctuation and ideographs have no case and
  // pass through.
  const Case cases[] = {
      {QStringLiteral("*.hex"), QStringLiteral("*.[hH][eE][xX]")},
      {QStringLiteral("*"), QStringLiteral("*")},
      {QStringLiteral("fw_?1.bin"), QStringLiteral("[fF][wW]_?1.[bB][iI][nN]")},
      {QStringLiteral("*.[ch]x"), QStringLiteral("*.[ch][xX]")},  // a set stays as written
      {QStringLiteral("\u00e9t\u00e9.*"), QStringLiteral("[\u00e9\u00c9][tT][\u00e9\u00c9].*")},
      {QStringLiteral("\u65e5\u672c.hex"), QStringLiteral("\u65e5\u672c.[hH][eE][xX]")},
  };
  for (const Case& c : cases) {
    const QString any_case = forms::AnyCasePattern(c.pattern);
    EXPECT_EQ(any_case, c.expected) << c.pattern.toStdString();
  }
  // What a dialog that matches patterns with case counting makes of them.
  const QRegularExpression hex(QRegularExpression::wildcardToRegularExpression(
      forms::AnyCasePattern(QStringLiteral("*.hex"))));
  for (const QString& name :
       {QStringLiteral("MAIN.HEX"), QStringLiteral("main.hex"), QStringLiteral("Main.Hex")}) {
    EXPECT_TRUE(hex.match(name).hasMatch()) << name.toStdString();
  }
  // The converted expression is anchored at both ends, so a name that goes on after the extension
  // or stops short of it must not match.
  EXPECT_FALSE(hex.match(QStringLiteral("main.hex.txt")).hasMatch());
  EXPECT_FALSE(hex.match(QStringLiteral("main.he")).hasMatch());
}

// Runs action on the modal dialog once it is up.
template <class Dialog>
void WhenModal(std::function<void(Dialog*)> action) {
  // Fires from the dialog's own event loop, so it must be armed before the host call that blocks.
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no modal dialog of the expected kind is up";
      // Each visible dialog is rejected, whatever its kind, so that the blocked call returns and
      // the test fails instead of hanging.
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* any = qobject_cast<QDialog*>(widget); any != nullptr && any->isVisible()) {
          any->reject();
        }
      }
      return;
    }
    action(dialog);
  });
}

class QtDialogHostTest : public ::testing::Test {
 protected:
  // CreateForm fills in owner_. Tests pass its handle in the request and expect the form itself as
  // the dialog's parent.
  QtDialogHostTest() { app_.CreateForm(owner_); }
  TApplication app_;
  TForm* owner_ = nullptr;
  // These tests call the host directly and do not install it, so there is no global to restore.
  forms::QtDialogHost host_;
};

TEST_F(QtDialogHostTest, AQuestionShowsItsTextPlainWithYesAndNoAndNoAsDefault) {
  WhenModal<QMessageBox>([this](QMessageBox* box) {
    EXPECT_EQ(box->parentWidget(), owner_);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
    // With Qt's automatic format the tags could be taken for markup and vanish from the text;
    // plain text shows them as written.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("Write <b>/fw/main.hex</b>?\nSecond line"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // Yes is not the default here, so getting IDYES back proves that the pressed button is
    // reported and not the default one.
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(host_.MessageBox(owner_->Handle(), u"Write <b>/fw/main.hex</b>?\nSecond line",
                             u"Confirm", 0x144),
            IDYES);
}

TEST_F(QtDialogHostTest, ClosingABoxAnswersWithItsCancellingButton) {
  // Closing without a button gives the layout's escape answer: No for the question, which has no
  // Cancel, and OK for the error box below, which has nothing else.
  WhenModal<QMessageBox>([](QMessageBox* box) { box->close(); });
  EXPECT_EQ(host_.MessageBox(owner_->Handle(), u"Search?", u"Confirm", 0x144), IDNO);
  WhenModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->close();
  });
  EXPECT_EQ(host_.MessageBox(nullptr, u"Not found", u"Error", MB_ICONERROR), IDOK);
  WhenModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->parentWidget(), nullptr);  // an unknown owner: no parent
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(
      host_.MessageBox(reinterpret_cast<HWND>(std::uintptr_t{0x3}), u"?", u"", MB_YESNOCANCEL),
      IDCANCEL);
}

TEST_F(QtDialogHostTest, TheOpenFileDialogHonoursTitleFilterExtensionAndInitialFile) {
  const testing_support::TempDir dir("dialog");
  const QString folder = QString::fromStdString(dir.Path());
  os::OpenFileRequest request;
  request.owner = owner_->Handle();
  request.title = u"Select the firmware file";
  request.filter = u"Intel HEX files|*.hex|All files|*.*";
  request.default_ext = u"hex";
  // The request sets no initial folder, so the folder part of this name decides where the dialog
  // opens.
  request.file_name = forms::FromQString(folder + QStringLiteral("/old.hex"));

  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->parentWidget(), owner_);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select the firmware file"));
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{QStringLiteral("Intel HEX files (*.[hH][eE][xX])"),
                           QStringLiteral("All files (*)")}));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("hex"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // Both sides are made canonical, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
    dialog->selectFile(QStringLiteral("typed"));  // a new name without extension
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
  });
  ASSERT_TRUE(host_.OpenFile(request));
  EXPECT_EQ(QDir(forms::ToQString(ExtractFilePath(request.file_name))).canonicalPath(),
            QDir(folder).canonicalPath());
  // The typed name had no extension, and the default suffix hex completes it. No such file exists,
  // so this also shows that the dialog accepts a new name.
  EXPECT_EQ(ExtractFileName(request.file_name), u"typed.hex");

  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  // file_name is both input and output. It now holds the path from the first call, and a cancelled
  // dialog must leave it alone.
  const UnicodeString before = request.file_name;
  EXPECT_FALSE(host_.OpenFile(request));
  EXPECT_EQ(request.file_name, before);
}

TEST(QtDialogHostShellExecute, TheRealHostOpensThroughXdgOpen) {
  const testing_support::RecordingOpener opener;
  forms::QtDialogHost host;
  // ShellExecuteW takes no host argument, so the host has to be made the current one for this
  // scope.
  const os::ScopedDialogHost scope(host);
  // ShellExecuteW returns a number in the guise of a handle: values above 32 mean success and the
  // rest are error codes. It is therefore compared as an integer.
  const auto result = reinterpret_cast<LONG_PTR>(
      ShellExecuteW(nullptr, u"OPEN", u"https://www.example.com/sorix/", u"", u"", SW_SHOW));
  EXPECT_GT(result, 32);
  const std::vector<testing_support::Record> records = opener.Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args,
            (std::vector<std::string>{"xdg-open", "https://www.example.com/sorix/"}));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(ShellExecuteW(nullptr, u"OPEN", u"", u"", u"", SW_SHOW)),
            SE_ERR_NOASSOC);
}

// What the user sees: each description once, and every file whose name the pattern matches in
// any case.
TEST_F(QtDialogHostTest, TheOpenFileDialogShowsEachDescriptionOnceAndMatchesAnyCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Two names differ in the case of their extension and must both pass the first filter; notes.txt
  // is there to be kept out.
  for (const char* name : {"MAIN.HEX", "other.hex", "notes.txt"}) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  os::OpenFileRequest request;
  request.owner = owner_->Handle();
  request.filter = u"Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*";
  request.initial_dir = forms::FromQString(dir.path());

  QStringList shown_filters;
  QStringList listed;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // The box is found by its object name inside Qt's own dialog. If it is not there,
    // shown_filters stays empty and the comparison after the call fails.
    if (const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      for (int i = 0; i < types->count(); ++i) {
        shown_filters << types->itemText(i);
      }
    }
    // The folder is read in the background; wait for its files to be listed.
    const auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // Two files match the filter, so two rows end the wait. The limit of ten seconds turns a file
    // that never shows up into a failed comparison instead of an endless loop.
    QDeadlineTimer deadline(10000);
    while (view->model()->rowCount(view->rootIndex()) < 2 && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
      // A file system model can keep names outside the filter as disabled rows, so only rows that
      // the user could choose are collected.
      if (view->model()->flags(index) & Qt::ItemIsEnabled) {
        listed << index.data().toString();
      }
    }
    dialog->reject();
  });
  EXPECT_FALSE(host_.OpenFile(request));
  EXPECT_EQ(shown_filters, (QStringList{QStringLiteral("Intel HEX files (*.hex)"),
                                        QStringLiteral("All files (*.*)")}));
  // The order in the view is not under test. This sort counts case, which puts the capital M
  // before the small o.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("MAIN.HEX"), QStringLiteral("other.hex")}));
}

TEST_F(QtDialogHostTest, FileQuestionsOfferTheirAnswersWithNoAsDefault) {
  struct Case {
    os::FileQuestionKind kind;
    bool offer_all;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;  // NoButton: closed without a button
    os::FileAnswer answer;
  };
  const auto yes_no = QMessageBox::Yes | QMessageBox::No;
  // Yes to All appears only when offer_all is set. Replacing and merging also offer Cancel, so
  // closing such a box answers kCancel; deleting and creating have just Yes and No, so closing one
  // answers kNo.
  const Case cases[] = {
      {os::FileQuestionKind::kReplaceFile, true,
       yes_no | QMessageBox::YesToAll | QMessageBox::Cancel, QMessageBox::YesToAll,
       os::FileAnswer::kYesToAll},
      {os::FileQuestionKind::kReplaceFile, false, yes_no | QMessageBox::Cancel,
       QMessageBox::NoButton, os::FileAnswer::kCancel},
      {os::FileQuestionKind::kMergeFolder, false, yes_no | QMessageBox::Cancel, QMessageBox::Yes,
       os::FileAnswer::kYes},
      {os::FileQuestionKind::kDeletePermanently, false, yes_no, QMessageBox::NoButton,
       os::FileAnswer::kNo},
      {os::FileQuestionKind::kCreateFolder, false, yes_no, QMessageBox::No, os::FileAnswer::kNo},
  };
  for (const Case& c : cases) {
    // The tags in the path show that file names are not read as markup. Text and caption are
    // compared with this same question below, so the test covers how they are passed on and not
    // their wording.
    os::FileQuestion question = os::MakeFileQuestion(c.kind, u"/d/<b>x</b>", u"/s/x", 1);
    question.owner = owner_->Handle();
    question.offer_all = c.offer_all;
    // The lambda refers to the case and the question of this pass; both live on, since the host
    // call below returns only after it has run.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      EXPECT_EQ(box->parentWidget(), owner_);
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->text(), forms::ToQString(question.text));
      EXPECT_EQ(box->windowTitle(), forms::ToQString(question.caption));
      EXPECT_EQ(box->standardButtons(), c.buttons);
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
      if (c.press == QMessageBox::NoButton) {
        box->close();
      } else {
        box->button(c.press)->click();
      }
    });
    EXPECT_EQ(host_.AskFileQuestion(question), c.answer);
  }
}

TEST_F(QtDialogHostTest, FileErrorsAreReportedAsErrors) {
  os::FileErrorReport report;
  report.owner = owner_->Handle();
  report.caption = u"Error Copying";
  // The full path goes in, but the message is expected to name only its last part, big. The reason
  // after the colon is left open by the comparison below.
  report.text = os::FileOpErrorText(FO_COPY, ERROR_DISK_FULL, u"/d/big");
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error Copying"));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Cannot copy \u201Cbig\u201D: ")));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // The report returns no answer, so pressing OK serves only to end the modal call.
    box->button(QMessageBox::Ok)->click();
  });
  host_.ReportFileError(report);
}

TEST(QtDialogHostInstall, InitializeInstallsTheQtHostOnlyWhenNoneIsInForce) {
  // Starts from no host at all, whatever ran before, and keeps the earlier one for the end.
  os::DialogHost* previous = os::SetDialogHost(nullptr);
  {
    // The inner scope ends the application's life, so the check after it sees what its destructor
    // leaves behind.
    TApplication app;
    app.Initialize();
    EXPECT_NE(dynamic_cast<forms::QtDialogHost*>(os::CurrentDialogHost()), nullptr);
  }
  EXPECT_EQ(os::CurrentDialogHost(), nullptr);  // the application takes its host away

  forms::QtDialogHost mine;
  os::SetDialogHost(&mine);
  {
    TApplication app;
    app.Initialize();
    // Initialize found a host in force and must leave it there instead of putting its own in its
    // place.
    EXPECT_EQ(os::CurrentDialogHost(), &mine);
  }
  // Has to come before mine is destroyed at the end of the test, or the global would keep its
  // address.
  os::SetDialogHost(previous);
}

}  // namespace
