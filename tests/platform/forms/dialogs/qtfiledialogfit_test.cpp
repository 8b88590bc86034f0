// Qt's file dialog, fitted: once it shows, its places and its size, type and date columns hold
// their texts whole, in English and in Japanese, and the dialog stays within the screen also
// when its texts are large (as at a scale of two).
#include "platform/forms/dialogs/qtfiledialogfit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>
#include <string>

#include "EventLoop.h"
#include "Files.h"
#include "TempDir.h"
#include "platform/forms/dialogs/qttranslations.h"

namespace {

using testing_support::PumpUntil;

class FileDialogFitTest : public ::testing::Test {
 protected:
  FileDialogFitTest() {
    // Qt keeps the dialog's column widths between showings in its settings: here the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings_.Path()));
    testing_support::WriteBytes(folder_ / "firmware with a long name.hex", ":00000001FF\r\n");
    testing_support::WriteBytes(folder_ / "sub folder/other.hex", ":00000001FF\r\n");
  }
  ~FileDialogFitTest() override { forms::LoadQtTranslations(QLocale::c()); }

  // A file dialog on the test's folder, fitted, shown, its folder loaded.
  std::unique_ptr<QFileDialog> ShowDialog(const QFont* font = nullptr) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Select the firmware file"),
                                                QString::fromStdString(folder_.Path()));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({QStringLiteral("Intel HEX files (*.[hH][eE][xX])")});
    dialog->setViewMode(QFileDialog::Detail);
    if (font != nullptr) {
      dialog->setFont(*font);
    }
    forms::FitFileDialog(*dialog);
    dialog->show();
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    EXPECT_NE(tree, nullptr);
    if (tree != nullptr) {
      EXPECT_TRUE(PumpUntil([tree] { return tree->model()->rowCount(tree->rootIndex()) == 2; }));
      QApplication::processEvents();
    }
    return dialog;
  }

  // Every column after the name and the list of places hold their texts whole.
  static void ExpectWhole(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    QHeaderView* header = tree->header();
    auto& view = static_cast<QAbstractItemView&>(*tree);
    for (int column = 1; column <= 3; ++column) {
      SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
      EXPECT_GE(header->sectionSize(column), view.sizeHintForColumn(column));
    }
    // The name column shows at least a couple of dozen characters.
    EXPECT_GE(header->sectionSize(0), 24 * tree->fontMetrics().averageCharWidth());
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_GE(sidebar->viewport()->width(),
              static_cast<QAbstractItemView*>(sidebar)->sizeHintForColumn(0));
  }

  testing_support::TempDir settings_{"dialog-settings"};
  testing_support::TempDir folder_{"dialog-folder"};
};

TEST_F(FileDialogFitTest, TheColumnsAndPlacesShowWholeInEachLanguage) {
  struct Case {
    const char* name;
    QLocale locale;
  };
  const Case cases[] = {
      {"English", QLocale(QLocale::English, QLocale::UnitedStates)},
      {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forms::LoadQtTranslations(c.locale);
    const auto dialog = ShowDialog();
    ExpectWhole(*dialog);
    const QRect room = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->width(), room.width());
    EXPECT_LE(dialog->height(), room.height());
  }
}

// Texts twice the size (what a scale of two does to a screen's room) still fit the columns, and
// the dialog is no larger than the screen.
TEST_F(FileDialogFitTest, LargeTextsKeepTheDialogWithinTheScreen) {
  QFont large = QApplication::font();
  large.setPixelSize(2 * QFontMetrics(large).height());
  const auto dialog = ShowDialog(&large);
  const QRect room = dialog->screen()->availableGeometry();
  EXPECT_LE(dialog->width(), room.width());
  EXPECT_LE(dialog->height(), room.height());
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  for (int column = 1; column <= 3; ++column) {
    EXPECT_GE(tree->header()->sectionSize(column),
              static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column));
  }
}

// A width the user gave a column before stays: fitting only ever widens.
TEST_F(FileDialogFitTest, AWiderColumnStaysAsItWas) {
  auto dialog =
      std::make_unique<QFileDialog>(nullptr, QString(), QString::fromStdString(folder_.Path()));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  tree->header()->resizeSection(1, 400);
  forms::FitFileDialog(*dialog);
  dialog->show();
  QApplication::processEvents();
  EXPECT_EQ(tree->header()->sectionSize(1), 400);
}

TEST(FileDialogFitTexts, TheWidestSizesAndDatesOfTheLocale) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QStringList sizes = forms::SampleSizes(english);
  EXPECT_TRUE(sizes.contains(english.formattedDataSize(1023))) << sizes.join(u'|').toStdString();
  EXPECT_TRUE(sizes.contains(english.formattedDataSize(qint64{1024} * 1024 * 1024 * 1023)));
  const QStringList dates = forms::SampleDates(english);
  EXPECT_EQ(dates.size(), 12);
  // Each month's name or number once: September's is among them.
  EXPECT_TRUE(dates.join(u'|').contains(QStringLiteral("9/28/88")) ||
              dates.join(u'|').contains(QStringLiteral("Sep")))
      << dates.join(u'|').toStdString();
  // A cell holds its text and the view's margins, as the view itself measures it.
  QTreeView view;
  QStandardItemModel model(1, 1);
  model.setItem(0, 0, new QStandardItem(QStringLiteral("plain text document")));
  view.setModel(&model);
  const int needed =
      static_cast<QAbstractItemView&>(view).sizeHintForColumn(0) - view.indentation();
  const int cell = forms::CellWidth(view, QStringLiteral("plain text document"));
  EXPECT_GE(cell, needed);
  EXPECT_LE(cell, needed + 2);  // no more than the rounding
  EXPECT_EQ(forms::WidestCell(view, {QStringLiteral("a"), QStringLiteral("wide text")}),
            forms::CellWidth(view, QStringLiteral("wide text")));
}

}  // namespace
