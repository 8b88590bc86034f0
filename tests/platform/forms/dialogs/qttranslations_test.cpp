/*
 * Checks that loading a translation changes the texts Qt itself supplies: message box buttons, the
 * file dialog's label and the names of file types. The dialogs are opened through the real dialog
 * host and block until closed, so a timer set beforehand reads their texts and closes them from
 * inside the modal loop. The loaded translation is shared by the whole process, so a test sets its
 * language first and the fixture puts back the C locale at the end.
 */
#include "platform/forms/dialogs/qttranslations.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ScopedEnv.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/dialogs/qtdialoghost.h"

namespace {

class QtTranslationsTest : public ::testing::Test {
 protected:
  // The owner form is made here because its handle is what the dialogs are opened for.
  QtTranslationsTest() { app_.CreateForm(owner_); }
  ~QtTranslationsTest() override { forms::LoadQtTranslations(QLocale::c()); }

  // The texts of the buttons of a Yes/No question as the real dialog host shows it.
  QStringList QuestionButtons() {
    QStringList texts;
    // The timer has to be set before MessageBox is called: that call returns only when the box is
    // closed, and its event loop is what fires the timer. By then the box is the active modal
    // widget.
    QTimer::singleShot(0, [&texts] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        ADD_FAILURE() << "no message box is up";
        return;
      }
      // The texts are copied before the click, as the box may be gone once it is answered.
      // Clicking No ends the modal loop and makes the host return IDNO, which shows that the
      // answer still maps to its code when the button is labelled in another language.
      texts << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
      box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(host_.MessageBox(owner_->Handle(), u"Rewrite the firmware?", u"Confirm", 0x144),
              IDNO);
    return texts;
  }

  TApplication app_;
  TForm* owner_ = nullptr;
  forms::QtDialogHost host_;
};

TEST_F(QtTranslationsTest, MessageBoxButtonsSpeakTheLocalesLanguage) {
  ASSERT_TRUE(forms::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
  // The button texts are compared with their mnemonics, which Japanese puts in brackets after the
  // word, so both the word and the shortcut key are covered.
  EXPECT_EQ(QuestionButtons(), (QStringList{QStringLiteral("\u306f\u3044(&Y)"),           // hai
                                            QStringLiteral("\u3044\u3044\u3048(&N)")}));  // iie
  // Loading again replaces the translation: back to Qt's English.
  EXPECT_TRUE(forms::LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
  EXPECT_EQ(QuestionButtons(), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
}

TEST_F(QtTranslationsTest, TheFileDialogSpeaksTheLocalesLanguage) {
  ASSERT_TRUE(forms::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
  QString file_name_label;
  QTimer::singleShot(0, [&file_name_label] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no file dialog is up";
      return;
    }
    if (const auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))) {
      file_name_label = label->text();
    }
    // Rejecting the dialog ends its modal loop, and OpenFile below then returns false as for a
    // user who cancels. If the label was not found, the text stays empty and the comparison fails.
    dialog->reject();
  });
  os::OpenFileRequest request;
  request.owner = owner_->Handle();
  EXPECT_FALSE(host_.OpenFile(request));
  EXPECT_EQ(file_name_label, QStringLiteral("\u30d5\u30a1\u30a4\u30eb\u540d(&N):"));
}

// The file dialog's type column names folders and files in the language too, also where the
// catalogue holds those texts under the file dialog's older context.
TEST_F(QtTranslationsTest, TheFileTypesSpeakTheLocalesLanguage) {
  ASSERT_TRUE(forms::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
  const QAbstractFileIconProvider provider;
  // The temporary folder stands for an ordinary folder, while the root of the file system is named
  // as a drive.
  EXPECT_EQ(provider.type(QFileInfo(QDir::tempPath())), QStringLiteral("\u30d5\u30a9\u30eb\u30c0"));
  EXPECT_EQ(provider.type(QFileInfo(QStringLiteral("/"))),
            QStringLiteral("\u30c9\u30e9\u30a4\u30d6"));  // drive
  // A text the catalogue has under neither context stays as Qt writes it.
  EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "No such text"),
            QStringLiteral("No such text"));
  EXPECT_TRUE(forms::LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
  // The same provider, made while Japanese was loaded, now answers in English: the type's name is
  // looked up at each call, not kept from when the provider was made.
  EXPECT_EQ(provider.type(QFileInfo(QDir::tempPath())), QStringLiteral("Folder"));
}

TEST_F(QtTranslationsTest, ALanguageWithoutATranslationKeepsQtsEnglish) {
  // False reports that no translation was found for the language; the dialogs still work with the
  // texts built into Qt.
  EXPECT_FALSE(forms::LoadQtTranslations(QLocale(QLocale::Yoruba, QLocale::Nigeria)));
  EXPECT_EQ(QuestionButtons(), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
}

// The user's locale is the one that chooses the language file: LC_ALL, then LC_CTYPE, then LANG.
TEST_F(QtTranslationsTest, TheUsersLocaleComesFromTheVariablesThatChooseTheLanguageFile) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* yes;
  };
  // An empty variable counts as unset and the next one is asked, so the second row gets Japanese
  // from LC_CTYPE. "C" is a value of its own: in the fourth row it wins over two Japanese settings
  // and gives English. With all three empty the result is English too, and loading still reports
  // success.
  const Case cases[] = {
      {"ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "\u306f\u3044(&Y)"},
      {"", "ja_JP.UTF-8", "en_US.UTF-8", "\u306f\u3044(&Y)"},
      {"", "", "ja_JP.UTF-8", "\u306f\u3044(&Y)"},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", "&Yes"},
      {"", "", "", "&Yes"},
  };
  for (const Case& c : cases) {
    // All three are set in each round, so the environment the tests are started from cannot decide
    // a case. They must be in place before LoadQtTranslations is called without a locale, which is
    // when they count.
    testing_support::ScopedEnv lc_all("LC_ALL", c.lc_all);
    testing_support::ScopedEnv lc_ctype("LC_CTYPE", c.lc_ctype);
    testing_support::ScopedEnv lang("LANG", c.lang);
    EXPECT_TRUE(forms::LoadQtTranslations());
    EXPECT_EQ(QuestionButtons().value(0), QString::fromUtf8(c.yes))
        << c.lc_all << " " << c.lc_ctype << " " << c.lang;
  }
}

}  // namespace
