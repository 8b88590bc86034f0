/*
 * Puts a Windows-style list box on top of a QListWidget, which holds the strings, the selection
 * and the current row. LB_ messages enter through Dispatch and become row operations that report
 * LB_ERR or LB_ERRSPACE on failure. For layout and painting Qt asks the row delegate, which hands
 * back to RowHeight, RowWidth and PaintRow; the canvas font must match the control's font before a
 * row is measured. The row width depends on the horizontal extent and the viewport, so a change of
 * either may call for a new layout.
 */
#include "platform/forms/controls/listbox.h"

#include <QAbstractItemDelegate>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/forms/controls/listboxdir.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/winerror.h"

namespace {

// Where the standard drawing writes a string, from the row's left edge.
constexpr int kTextIndent = 2;

// Strings that differ only in case sort before neither one, so they count as equal and keep the
// order in which they came.
bool SortsBefore(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

}  // namespace

// Sizes and paints the rows through the list box.
class TCustomListBox::RowDelegate : public QAbstractItemDelegate {
 public:
  // The box is also the delegate's QObject parent, so Qt deletes the delegate with it.
  explicit RowDelegate(TCustomListBox* box) : QAbstractItemDelegate(box), box_(box) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    box_->PaintRow(*painter, option, index.row());
  }

  QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const override {
    return QSize(box_->RowWidth(), box_->RowHeight(index.row()));
  }

 private:
  TCustomListBox* box_;
};

TCustomListBox::TCustomListBox(TComponent* owner)
    : WidgetControl(owner), items_(this), canvas_(viewport()), delegate_(new RowDelegate(this)) {
  setItemDelegate(delegate_);
  // Holds for the styles with one height for all rows; SetStyle turns it off for
  // lbOwnerDrawVariable.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  ApplySelectionMode();
  // ItemHeight measures with the canvas font, so it must match the control's font before the first
  // layout.
  canvas_.Font()->Assign(*Font());
  SetColor(clWindow);
}

TCustomListBox::~TCustomListBox() {
  // The rows go while the whole list box still answers for them.
  QListWidget::clear();
}

// ---- messages -----------------------------------------------------------------------------

void TCustomListBox::Dispatch(TMessage& message) {
  const auto* text = reinterpret_cast<const WCHAR*>(message.LParam);
  switch (message.Msg) {
    case LB_ADDSTRING:
    case LB_ADDFILE:
      message.Result = AddString(text);
      return;
    case LB_INSERTSTRING:
      message.Result = InsertString(message.WParam, text);
      return;
    case LB_DELETESTRING:
      message.Result = DeleteString(message.WParam);
      return;
    case LB_RESETCONTENT:
      QListWidget::clear();
      message.Result = 0;
      return;
    case LB_GETTEXT:
      message.Result = GetText(message.WParam, reinterpret_cast<WCHAR*>(message.LParam));
      return;
    case LB_GETTEXTLEN:
      message.Result = GetTextLength(message.WParam);
      return;
    case LB_GETCOUNT:
      message.Result = count();
      return;
    case LB_DIR:
      message.Result = AddDirectory(message.WParam, text);
      return;
    case LB_SETHORIZONTALEXTENT:
      SetHorizontalExtent(message.WParam);
      message.Result = 0;
      return;
    case LB_GETHORIZONTALEXTENT:
      message.Result = extent_;
      return;
    case LB_GETITEMHEIGHT: {
      // Only lbOwnerDrawVariable looks at the index. The other styles answer for row 0 whatever
      // was sent, even when the list is empty.
      const int row = style_ == lbOwnerDrawVariable ? RowOf(message.WParam) : 0;
      message.Result = row < 0 ? LB_ERR : RowHeight(row);
      return;
    }
    default:
      TWinControl::Dispatch(message);
      return;
  }
}

int TCustomListBox::RowOf(WPARAM index) const {
  // An index of -1 arrives as a huge unsigned value and turns negative again here. The range is
  // checked before narrowing to int, so a large index cannot wrap round to an existing row.
  const auto signed_index = static_cast<LPARAM>(index);
  return signed_index >= 0 && signed_index < count() ? static_cast<int>(signed_index) : -1;
}

// Binary search for the row after the last string that does not sort after text. Adding "b" to
// "a", "B", "c" tries row 1 ("B", equal, so low becomes 2), then row 2 ("c", so high becomes 2),
// and returns 2. The place is right only while the rows are in order.
int TCustomListBox::SortedRow(const QString& text) const {
  int low = 0;
  int high = count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (SortsBefore(text, item(middle)->text())) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

LRESULT TCustomListBox::InsertAt(int row, const QString& text) {
  if (count() == std::numeric_limits<int>::max()) {
    return LB_ERRSPACE;
  }
  try {
    // The unique_ptr keeps the item until insertItem has returned, so an exception on the way
    // frees it.
    auto row_item = std::make_unique<QListWidgetItem>(text);
    insertItem(row, row_item.get());
    static_cast<void>(row_item.release());  // the list owns it now
  } catch (const std::bad_alloc&) {
    return LB_ERRSPACE;
  }
  return row;
}

LRESULT TCustomListBox::AddString(const WCHAR* text) {
  if (text == nullptr) {
    return LB_ERR;
  }
  const QString string = QString::fromUtf16(text);
  // Returns the row the string really got, which in a sorted list is seldom the last.
  return InsertAt(sorted_ ? SortedRow(string) : count(), string);
}

LRESULT TCustomListBox::InsertString(WPARAM index, const WCHAR* text) {
  const auto signed_index = static_cast<LPARAM>(index);
  // -1 appends, and an index equal to the count is allowed and appends too. The sorted setting is
  // not consulted: the string goes where the caller says.
  if (text == nullptr || signed_index < -1 || signed_index > count()) {
    return LB_ERR;
  }
  return InsertAt(signed_index == -1 ? count() : static_cast<int>(signed_index),
                  QString::fromUtf16(text));
}

LRESULT TCustomListBox::DeleteString(WPARAM index) {
  const int row = RowOf(index);
  if (row < 0) {
    return LB_ERR;
  }
  // takeItem hands the item over to the caller, so it has to be deleted here. The result is the
  // number of rows left.
  delete takeItem(row);
  return count();
}

LRESULT TCustomListBox::GetTextLength(WPARAM index) const {
  const int row = RowOf(index);
  return row < 0 ? LB_ERR : item(row)->text().size();
}

LRESULT TCustomListBox::GetText(WPARAM index, WCHAR* buffer) const {
  const int row = RowOf(index);
  if (row < 0 || buffer == nullptr) {
    return LB_ERR;
  }
  const QString text = item(row)->text();
  const auto* units = reinterpret_cast<const WCHAR*>(text.utf16());
  // The buffer must have room for the text and its terminator: "abc" writes four units and returns
  // 3, the same length LB_GETTEXTLEN reports.
  std::copy(units, units + text.size(), buffer);
  buffer[text.size()] = u'\0';
  return text.size();
}

LRESULT TCustomListBox::AddDirectory(WPARAM attributes, const WCHAR* path) {
  if (path == nullptr) {
    return LB_ERR;
  }
  std::vector<UnicodeString> names;
  try {
    if (forms::ListFolderForListBox(path, attributes, &names) != ERROR_SUCCESS) {
      return LB_ERR;
    }
  } catch (const std::bad_alloc&) {
    return LB_ERRSPACE;
  }
  // Stays LB_ERR when the folder gave no names.
  LRESULT last = LB_ERR;
  for (const UnicodeString& name : names) {
    // Each name goes through AddString and so takes its sorted place if the list is sorted. A
    // failure ends the loop, but the names added before it stay.
    const LRESULT added = AddString(name.c_str());
    if (added < 0) {
      return added;
    }
    last = added;
  }
  return last;
}

void TCustomListBox::SetHorizontalExtent(WPARAM extent) {
  // The cap is applied while the value is still unsigned, so a huge extent cannot turn negative.
  // Half of the int range leaves room to add a row's left edge to its width.
  extent_ = static_cast<int>(std::min<WPARAM>(extent, std::numeric_limits<int>::max() / 2));
  ApplyHorizontalBar();
  // laid_out_width_ is the width the rows were last laid out for. With a viewport of 200, raising
  // the extent from 100 to 150 leaves the rows at 200 and needs no layout.
  if (RowWidth() != laid_out_width_) {
    laid_out_width_ = RowWidth();
    scheduleDelayedItemsLayout();
  }
}

// ---- geometry -----------------------------------------------------------------------------

int TCustomListBox::RowsClientWidth() const {
  return viewport()->width();
}

int TCustomListBox::RowWidth() const {
  // Rows fill the viewport at least: extent 500 in a viewport of 200 gives 500, extent 100 gives
  // 200.
  return std::max(extent_, RowsClientWidth());
}

void TCustomListBox::ApplyHorizontalBar() {
  // Changing the policy below can resize the viewport, and resizeEvent and updateGeometries both
  // call back into this method; the flag stops that recursion.
  if (applying_bar_) {
    return;
  }
  applying_bar_ = true;
  const Qt::ScrollBarPolicy policy =
      extent_ > RowsClientWidth() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (horizontalScrollBarPolicy() != policy) {
    setHorizontalScrollBarPolicy(policy);
  }
  // Read again, because showing or hiding the bar may have changed the viewport. Extent 500 with a
  // client width of 200 gives a range of 0 to 300 and a page of 200.
  const int client = RowsClientWidth();
  QScrollBar* bar = horizontalScrollBar();
  bar->setRange(0, std::max(0, extent_ - client));
  bar->setPageStep(std::max(1, client));
  applying_bar_ = false;
}

void TCustomListBox::updateGeometries() {
  QListWidget::updateGeometries();
  // The list's own range follows its rows; the list box's follows the extent alone.
  ApplyHorizontalBar();
}

void TCustomListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  if (RowWidth() != laid_out_width_) {
    laid_out_width_ = RowWidth();
    scheduleDelayedItemsLayout();
  }
  ApplyHorizontalBar();
}

int TCustomListBox::ItemHeight() const {
  // The standard style takes its height from the canvas font; a height set with SetItemHeight is
  // kept but counts only in the owner-drawn styles.
  return style_ == lbStandard ? canvas_.TextHeight(u"") : item_height_;
}

void TCustomListBox::SetItemHeight(int height) {
  // Zero and negative heights are ignored, and the old height stays.
  if (height > 0 && height != item_height_) {
    item_height_ = height;
    scheduleDelayedItemsLayout();
  }
}

int TCustomListBox::RowHeight(int row) {
  if (style_ != lbOwnerDrawVariable) {
    return ItemHeight();
  }
  // The handler starts from the common item height and may change it. A result below 1 is raised
  // to 1, so no row vanishes from the layout.
  int height = item_height_;
  forms::CallProtected(this, [&] { MeasureItem(row, height); });
  return std::max(height, 1);
}

void TCustomListBox::MeasureItem(int Index, int& Height) {
  if (OnMeasureItem) {
    OnMeasureItem(this, Index, Height);
  }
}

// ---- drawing ------------------------------------------------------------------------------

void TCustomListBox::PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) {
  TOwnerDrawState state = 0;
  if ((option.state & QStyle::State_Selected) != 0) {
    state |= odSelected;
  }
  if ((option.state & QStyle::State_Enabled) == 0) {
    state |= odDisabled;
  }
  // The frame is for the row Qt marks as focused, and only while the list box itself has the
  // keyboard focus.
  const bool focused = (option.state & QStyle::State_HasFocus) != 0 && hasFocus();
  if (focused) {
    state |= odFocused;
  }
  const QRect& area = option.rect;
  // Right and Bottom lie just outside the row, so they are built from position plus size; QRect's
  // own right() would be one pixel less. The width is at least RowWidth, so the whole extent gets
  // painted.
  const TRect rect{area.left(), area.top(), area.left() + std::max(area.width(), RowWidth()),
                   area.top() + area.height()};
  // Font and brush are set afresh for each row, so a handler's changes to them do not carry over
  // to the next row.
  canvas_.Font()->Assign(*Font());
  canvas_.Brush()->SetColor(Color());
  if ((state & odSelected) != 0) {
    canvas_.Brush()->SetColor(clHighlight);
    canvas_.Font()->SetColor(clHighlightText);
  }
  canvas_.BeginPaint(painter);
  forms::CallProtected(this, [&] { DrawItem(row, rect, state); });
  canvas_.EndPaint();
  // What a handler did to the canvas font stays out of the next measure.
  canvas_.Font()->Assign(*Font());
  // Drawn last, so the frame lies on top of whatever DrawItem or a handler painted.
  if (focused) {
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
    frame.backgroundColor = forms::ToQColor((state & odSelected) != 0 ? clHighlight : Color());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
  }
}

void TCustomListBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
  // An owner-drawn style without a handler falls through to the standard drawing. With a handler
  // nothing is filled beforehand; the handler finds the row's colours in the canvas brush and
  // font.
  if (style_ != lbStandard && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  canvas_.FillRect(Rect);
  if (Index >= 0 && Index < count()) {
    canvas_.TextOut(Rect.Left + kTextIndent, Rect.Top, forms::FromQString(item(Index)->text()));
  }
}

void TCustomListBox::FontObjectChanged() {
  // The canvas font goes first, since the layout scheduled next measures rows with it.
  canvas_.Font()->Assign(*Font());
  scheduleDelayedItemsLayout();
  viewport()->update();
}

void TCustomListBox::ColorChanged() {
  QPalette rows = palette();
  // Qt fills the area below the last row with the palette's Base colour, so it has to follow Color
  // as the rows do.
  rows.setColor(QPalette::Base, forms::ToQColor(Color()));
  setPalette(rows);
}

// ---- properties ---------------------------------------------------------------------------

void TCustomListBox::SetSorted(bool sorted) {
  if (sorted == sorted_) {
    return;
  }
  sorted_ = sorted;
  // Switching sorting off leaves the rows where they are.
  if (!sorted_ || count() < 2) {
    return;
  }
  // The strings already there take their places, each keeping its selection.
  std::vector<QListWidgetItem*> rows;
  std::vector<bool> selected;
  const int current = currentRow();
  // Kept as a pointer, because its row number changes with the sort.
  QListWidgetItem* current_item = current >= 0 ? item(current) : nullptr;
  rows.reserve(static_cast<std::size_t>(count()));
  selected.reserve(static_cast<std::size_t>(count()));
  // The selection is noted before any row is taken out, since an item outside the list has none.
  for (int row = 0; row < count(); ++row) {
    selected.push_back(item(row)->isSelected());
  }
  while (count() > 0) {
    rows.push_back(takeItem(0));
  }
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  // Sorts positions instead of items, so that selected[i] still belongs to rows[i]. The rows "b",
  // "a", "B" give the order 1, 0, 2; the stable sort keeps "b" ahead of "B".
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return SortsBefore(rows[a]->text(), rows[b]->text());
  });
  for (const std::size_t i : order) {
    addItem(rows[i]);
  }
  if (current_item != nullptr) {
    // NoUpdate moves only the current row, leaving the selection to the loop below.
    setCurrentItem(current_item, QItemSelectionModel::NoUpdate);
  }
  for (const std::size_t i : order) {
    rows[i]->setSelected(selected[i]);
  }
}

void TCustomListBox::SetMultiSelect(bool multi_select) {
  multi_select_ = multi_select;
  ApplySelectionMode();
}

void TCustomListBox::SetExtendedSelect(bool extended_select) {
  extended_select_ = extended_select;
  ApplySelectionMode();
}

void TCustomListBox::ApplySelectionMode() {
  // Extended selection matters only together with multiple selection; alone it is remembered until
  // that is switched on.
  if (!multi_select_) {
    setSelectionMode(QAbstractItemView::SingleSelection);
  } else {
    setSelectionMode(extended_select_ ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::MultiSelection);
  }
}

void TCustomListBox::SetStyle(TListBoxStyle style) {
  style_ = style;
  // With uniform sizes Qt measures one row and uses it for all, which would give every variable
  // row the same height.
  setUniformItemSizes(style != lbOwnerDrawVariable);
  scheduleDelayedItemsLayout();
  viewport()->update();
}

int TCustomListBox::ItemIndex() const {
  const int row = currentRow();
  if (multi_select_) {
    return row;
  }
  // Qt can have a current row that is not selected; in single selection that counts as no item.
  return row >= 0 && item(row)->isSelected() ? row : -1;
}

void TCustomListBox::SetItemIndex(int index) {
  const bool valid = index >= 0 && index < count();
  if (multi_select_) {
    // Moves the focus frame; the selection stays as it is.
    setCurrentRow(valid ? index : -1, QItemSelectionModel::NoUpdate);
    return;
  }
  if (valid) {
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  } else {
    // Both steps are needed: the first removes the selection, the second the current row, which
    // would otherwise stay behind.
    clearSelection();
    setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  }
}

bool TCustomListBox::Selected(int index) const {
  if (index < 0 || index >= count()) {
    throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
  }
  return item(index)->isSelected();
}

void TCustomListBox::SetSelected(int index, bool selected) {
  if (index < 0 || index >= count()) {
    throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
  }
  // In single selection, selecting a row deselects the previous one, and deselecting acts only on
  // the row that is selected now.
  if (multi_select_) {
    item(index)->setSelected(selected);
  } else if (selected) {
    SetItemIndex(index);
  } else if (ItemIndex() == index) {
    SetItemIndex(-1);
  }
}

int TCustomListBox::SelCount() const {
  // Single selection has no count and answers -1, even while a row is selected.
  return multi_select_ ? static_cast<int>(selectedItems().size()) : -1;
}

// ---- events -------------------------------------------------------------------------------

bool TCustomListBox::viewportEvent(QEvent* event) {
  // The rows area is a window of its own in Qt; its mouse events are the list box's.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      // A consumed event stops here, so Qt's own selection handling does not see it.
      if (HandleEvent(event)) {
        return true;
      }
      break;
    default:
      break;
  }
  return QListWidget::viewportEvent(event);
}

void TCustomListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  // Handlers run during the key press may destroy the list box. The pointer is then null, and the
  // test below stops before it touches the object.
  const QPointer<QWidget> alive(this);
  QListWidget::keyPressEvent(event);
  // A key that moved the selection clicks, as a click on a string does.
  if (alive && currentRow() != before) {
    forms::CallProtected(this, [this] { Click(); });
  }
}
