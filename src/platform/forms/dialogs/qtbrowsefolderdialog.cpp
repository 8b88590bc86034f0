#include "platform/forms/dialogs/qtbrowsefolderdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/forms/qt/qtpath.h"
#include "platform/forms/qt/qtstring.h"

namespace forms {

QtBrowseFolderDialog::QtBrowseFolderDialog(QWidget* parent, os::BrowseSession& session)
    : QDialog(parent),
      session_(session),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      scroll_timer_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("Browse For Folder"));
  const UINT flags = session.Flags();
  const bool new_style = (flags & BIF_NEWDIALOGSTYLE) != 0;
  if (!new_style) {
    setSizeGripEnabled(false);
  }
  auto* layout = new QVBoxLayout(this);
  if (!session.Title().empty()) {
    auto* title = new QLabel(ToQString(session.Title()), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
  }
  if ((flags & BIF_STATUSTEXT) != 0) {
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
  }
  QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
  if ((flags & BIF_BROWSEINCLUDEFILES) != 0) {
    filter |= QDir::Files;
  }
  model_->setFilter(filter);
  model_->setReadOnly(false);  // a new folder's name can be typed in place
  const QString root = ToQtPath(session.Root()).value_or(QString());
  model_->setRootPath(root);
  tree_->setModel(model_);
  tree_->setRootIndex(model_->index(root));
  for (int column = 1; column < model_->columnCount(); ++column) {
    tree_->hideColumn(column);
  }
  tree_->header()->hide();
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree_->setAccessibleName(QStringLiteral("Folders"));
  layout->addWidget(tree_, 1);

  auto* buttons = new QHBoxLayout;
  if (new_style && (flags & BIF_NONEWFOLDERBUTTON) == 0) {
    new_folder_ = new QPushButton(QStringLiteral("&Make New Folder"), this);
    connect(new_folder_, &QPushButton::clicked, this, [this] { MakeNewFolder(); });
    buttons->addWidget(new_folder_);
  }
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok_->setDefault(true);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { CurrentChanged(); });
  // The model reads folders in the background and sorts what it read: each folder that comes in
  // above the selected one moves it, so it is brought into view again, until the user acts.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] { KeepSelectionInView(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { KeepSelectionInView(); });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { KeepSelectionInView(); });
  // The scroll waits until the model has settled: its sorting and the view's layout run from the
  // event loop after the change that asked for it.
  scroll_timer_->setSingleShot(true);
  scroll_timer_->setInterval(0);
  connect(scroll_timer_, &QTimer::timeout, this, [this] {
    const QModelIndex current = tree_->currentIndex();
    if (following_ && current.isValid()) {
      tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
    }
  });
  connect(tree_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this] { following_ = false; });
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  resize(new_style ? 420 : 320, new_style ? 440 : 360);
  UpdateOk();
}

QtBrowseFolderDialog::~QtBrowseFolderDialog() = default;

QString QtBrowseFolderDialog::SelectedPath() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? model_->filePath(current) : QString();
}

void QtBrowseFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) {
    shown_ = true;
    session_.DialogReady();
  }
}

bool QtBrowseFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ || watched == tree_->viewport()) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        following_ = false;  // the user takes the tree over
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void QtBrowseFolderDialog::KeepSelectionInView() {
  if (following_) {
    scroll_timer_->start();  // once more if it was waiting: one scroll for a burst of changes
  }
}

void QtBrowseFolderDialog::CurrentChanged() {
  if (!selecting_) {
    following_ = false;
    const QString path = SelectedPath();
    if (!path.isEmpty()) {
      session_.UserSelected(FromQtPath(path));
    }
  }
  UpdateOk();
}

void QtBrowseFolderDialog::UpdateOk() {
  ok_->setEnabled(program_ok_ && !SelectedPath().isEmpty());
  if (new_folder_ != nullptr) {
    new_folder_->setEnabled(!SelectedPath().isEmpty() && QFileInfo(SelectedPath()).isDir());
  }
}

void QtBrowseFolderDialog::SelectFolder(const UnicodeString& path) {
  const QModelIndex index = model_->index(ToQtPath(path).value_or(QString()));
  if (!index.isValid()) {
    return;
  }
  selecting_ = true;  // the session knows already
  tree_->setCurrentIndex(index);
  tree_->expand(index);  // its subfolders show
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  selecting_ = false;
  following_ = true;
  KeepSelectionInView();
  UpdateOk();
}

void QtBrowseFolderDialog::ExpandFolder(const UnicodeString& path) {
  const QModelIndex index = model_->index(ToQtPath(path).value_or(QString()));
  if (index.isValid()) {
    tree_->expand(index);
  }
}

void QtBrowseFolderDialog::EnableOk(bool enable) {
  program_ok_ = enable;
  UpdateOk();
}

void QtBrowseFolderDialog::SetStatusText(const UnicodeString& text) {
  if (status_ != nullptr) {
    status_->setText(ToQString(text));
  }
}

void QtBrowseFolderDialog::SetOkText(const UnicodeString& text) {
  ok_->setText(ToQString(text));
}

void QtBrowseFolderDialog::MakeNewFolder() {
  const QModelIndex parent = tree_->currentIndex();
  if (!parent.isValid()) {
    return;
  }
  const QDir folder(model_->filePath(parent));
  QString name = QStringLiteral("New Folder");
  for (int n = 2; folder.exists(name); ++n) {
    name = QStringLiteral("New Folder (%1)").arg(n);
  }
  const QModelIndex made = model_->mkdir(parent, name);
  if (!made.isValid()) {
    return;
  }
  tree_->expand(parent);
  tree_->setCurrentIndex(made);
  tree_->edit(made);
}

}  // namespace forms
