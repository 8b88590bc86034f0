#include "platform/forms/dialogs/qtfiledialogfit.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <array>

namespace forms {

namespace {

// The detail view's columns after the name, as Qt's file model numbers them.
constexpr std::array kDetailColumns = {1, 2, 3};  // size, type, date
// The name column keeps at least this many average characters.
constexpr int kNameCharacters = 32;
// The folder's entries whose types are measured before it shows; the rest once it has loaded.
constexpr int kSampledEntries = 256;

// What the dialog is made of when it is made of widgets (Qt's names for its parts); null parts
// when it is shown natively.
struct Parts {
  QTreeView* tree = nullptr;
  QListView* sidebar = nullptr;
  QSplitter* splitter = nullptr;
};

Parts FindParts(QFileDialog& dialog) {
  Parts parts;
  parts.tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  parts.sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  parts.splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  return parts;
}

// The patterns of a Qt name filter: those in its last parentheses ("HEX (*.hex *.ihx)"), or
// the whole filter when it has none.
QStringList FilterPatterns(const QString& filter) {
  const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
  const QString patterns =
      open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
  return patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The types the dialog's folder shows, as its icon provider names them: the folder's own, and
// those of its first entries that the chosen filter lets through.
QStringList SampleTypes(const QFileDialog& dialog) {
  QStringList types;
  const QAbstractFileIconProvider* provider = dialog.iconProvider();
  if (provider == nullptr) {
    return types;
  }
  QDir folder = dialog.directory();
  types << provider->type(QFileInfo(folder.absolutePath()));
  const QString filter = dialog.selectedNameFilter();
  if (!filter.isEmpty()) {
    folder.setNameFilters(FilterPatterns(filter));
  }
  const QFileInfoList entries = folder.entryInfoList(
      QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
  for (qsizetype i = 0; i < entries.size() && i < kSampledEntries; ++i) {
    types << provider->type(entries[i]);
  }
  return types;
}

// The width each detail column needs: its header, and the widest text it can be expected to hold.
std::array<int, kDetailColumns.size()> DetailWidths(QFileDialog& dialog, const Parts& parts) {
  const QLocale locale = QLocale::system();  // what the file model writes sizes and dates in
  const std::array<QStringList, kDetailColumns.size()> samples = {
      SampleSizes(locale), SampleTypes(dialog), SampleDates(locale)};
  std::array<int, kDetailColumns.size()> widths{};
  for (std::size_t i = 0; i < kDetailColumns.size(); ++i) {
    widths[i] = std::max(parts.tree->header()->sectionSizeHint(kDetailColumns[i]),
                         WidestCell(*parts.tree, samples[i]));
  }
  return widths;
}

// Widens each detail column to what it holds now, after a folder has loaded.
void WidenToContents(QTreeView& tree) {
  QHeaderView* header = tree.header();
  auto& view = static_cast<QAbstractItemView&>(tree);  // the column measure is public there
  for (const int column : kDetailColumns) {
    const int needed = std::max(header->sectionSizeHint(column), view.sizeHintForColumn(column));
    if (header->sectionSize(column) < needed) {
      header->resizeSection(column, needed);
    }
  }
}

// Fits the dialog on its first showing (before it is mapped, so that it appears at its size).
class FitOnShow : public QObject {
 public:
  explicit FitOnShow(QFileDialog& dialog) : QObject(&dialog), dialog_(&dialog) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show && !done_) {
      done_ = true;
      Fit();
    }
    return false;
  }

 private:
  void Fit() {
    const Parts parts = FindParts(*dialog_);
    if (parts.tree == nullptr) {
      return;
    }
    QHeaderView* header = parts.tree->header();
    const auto widths = DetailWidths(*dialog_, parts);
    int details = 0;
    for (std::size_t i = 0; i < kDetailColumns.size(); ++i) {
      const int column = kDetailColumns[i];
      header->resizeSection(column, std::max(header->sectionSize(column), widths[i]));
      details += header->sectionSize(column);
    }
    // The name column takes what the others leave; the last no longer stretches past its texts.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int name = parts.tree->fontMetrics().averageCharWidth() * kNameCharacters;

    // How much wider the view and the places must be than they are now.
    const int view_needed = name + details + 2 * parts.tree->frameWidth() +
                            parts.tree->verticalScrollBar()->sizeHint().width();
    const int view_extra = std::max(0, view_needed - parts.tree->width());
    int side_extra = 0;
    int side_width = 0;
    if (parts.sidebar != nullptr) {
      side_width = parts.sidebar->width();
      const int side_needed = static_cast<QAbstractItemView*>(parts.sidebar)->sizeHintForColumn(0) +
                              2 * parts.sidebar->frameWidth() +
                              parts.tree->fontMetrics().averageCharWidth();
      side_extra = std::max(0, side_needed - side_width);
    }
    int width = dialog_->width() + view_extra + side_extra;
    int height = dialog_->height();
    if (const QScreen* screen = dialog_->screen()) {
      // Within the screen, with some room for the window manager's frame and title bar (at a
      // large scale the dialog's own size can be more than the screen holds).
      const QRect room = screen->availableGeometry();
      const QFontMetrics metrics = dialog_->fontMetrics();
      const QSize least = dialog_->minimumSizeHint();
      width = std::min(width, std::max(room.width() - metrics.averageCharWidth(), least.width()));
      height = std::min(height, std::max(room.height() - 2 * metrics.height(), least.height()));
    }
    if (width != dialog_->width() || height != dialog_->height()) {
      dialog_->resize(width, height);
    }
    if (parts.splitter != nullptr && parts.sidebar != nullptr && side_extra > 0) {
      QList<int> sizes = parts.splitter->sizes();
      if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        sizes[0] = std::min(side_width + side_extra, total / 3);
        sizes[1] = total - sizes[0];
        parts.splitter->setSizes(sizes);
      }
    }
    // Each folder shown widens the columns to what it holds.
    if (auto* model = qobject_cast<QFileSystemModel*>(parts.tree->model())) {
      QPointer<QTreeView> tree(parts.tree);
      QObject::connect(model, &QFileSystemModel::directoryLoaded, this, [tree] {
        if (!tree.isNull()) {
          WidenToContents(*tree);
        }
      });
    }
  }

  QFileDialog* dialog_;
  bool done_ = false;
};

}  // namespace

int CellWidth(const QWidget& view, const QString& text) {
  // The item delegate's margins: the style's focus frame margin and a pixel on each side; and one
  // pixel for the rounding of a text's advance.
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return view.fontMetrics().horizontalAdvance(text) + 2 * margin + 1;
}

int WidestCell(const QWidget& view, const QStringList& texts) {
  int widest = 0;
  for (const QString& text : texts) {
    widest = std::max(widest, CellWidth(view, text));
  }
  return widest;
}

QStringList SampleSizes(const QLocale& locale) {
  QStringList sizes;
  qint64 unit = 1;
  for (int power = 0; power <= 3; ++power) {
    // The most of each unit before the next one: 1023 bytes, 1,023.99 KiB, ...
    sizes << locale.formattedDataSize(unit * 1024 - 1) << locale.formattedDataSize(unit * 1023);
    unit *= 1024;
  }
  return sizes;
}

QStringList SampleDates(const QLocale& locale) {
  QStringList dates;
  for (int month = 1; month <= 12; ++month) {
    dates << locale.toString(QDateTime(QDate(2088, month, 28), QTime(23, 58, 58)),
                             QLocale::ShortFormat);
  }
  return dates;
}

void FitFileDialog(QFileDialog& dialog) {
  if (FindParts(dialog).tree == nullptr) {
    return;  // shown natively: the system sizes it
  }
  dialog.installEventFilter(new FitOnShow(dialog));  // goes with the dialog
}

}  // namespace forms
