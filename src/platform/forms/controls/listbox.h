// A list box: a column of strings on a Qt list widget, driven by the list-box messages.
//
// Every string the list box holds came in through its message dispatch (Dispatch): LB_ADDSTRING,
// LB_INSERTSTRING, LB_DIR and LB_ADDFILE add, LB_DELETESTRING deletes, LB_RESETCONTENT clears,
// whether they were sent to its window handle (SendMessageW) or came from Items. Each message
// answers as the list box of the original platform does: an index, a count or a length, LB_ERR for
// an index the list does not hold (or a request that failed), LB_ERRSPACE when memory ran out.
//
// Rows are drawn as the canvas draws them: in the control's font, each string at 2 pixels from the
// row's left edge, so that the canvas's TextWidth is the width a string takes on screen. The rows
// are as wide as the horizontal extent (LB_SETHORIZONTALEXTENT) or the client area, whichever is
// wider; a horizontal scroll bar shows exactly while the extent is wider than the client area.
//
// Keyboard and screen readers reach it as a standard Qt list: arrow keys, Home, End, Page Up and
// Down move the selection (raising OnClick), Tab moves on, and each string is an item of the list
// that accessibility tools read.
#pragma once

#include <QListWidget>

#include <functional>

#include "platform/forms/controls/canvas.h"
#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/listboxstrings.h"
#include "platform/forms/controls/widgetcontrol.h"

class QStyleOptionViewItem;

enum TListBoxStyle {
  lbStandard,          // the list box draws its rows, one line of the font high
  lbOwnerDrawFixed,    // OnDrawItem draws each row, all ItemHeight high
  lbOwnerDrawVariable  // OnDrawItem draws each row, as high as OnMeasureItem says
};

enum TOwnerDrawStateFlag : unsigned {
  odSelected = 1,
  odGrayed = 2,
  odDisabled = 4,
  odChecked = 8,
  odFocused = 16,
};
using TOwnerDrawState = unsigned;  // a set of TOwnerDrawStateFlag bits

// Draws row Index into Rect on the list box's Canvas (brush and font already set for the state).
using TDrawItemEvent =
    std::function<void(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;
// Sets Height (given ItemHeight) to the height of row Index.
using TMeasureItemEvent = std::function<void(TWinControl* Control, int Index, int& Height)>;

class TCustomListBox : public forms::WidgetControl<QListWidget, TWinControl> {
 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;

  TListBoxStrings* Items() { return &items_; }
  const TListBoxStrings* Items() const { return &items_; }

  // Sorted: strings added (LB_ADDSTRING, LB_DIR, LB_ADDFILE) take their place in order, without
  // regard to case; turning it on sorts those already there. LB_INSERTSTRING never sorts.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  // MultiSelect: more than one string can be selected; ExtendedSelect (on by default) makes that
  // work with Shift and Ctrl, without it each click toggles one string.
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool multi_select);
  bool ExtendedSelect() const { return extended_select_; }
  void SetExtendedSelect(bool extended_select);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle style);
  // The height of a row: for lbStandard a line of the font, whatever was set; for the
  // owner-drawn styles as set (16 at first).
  int ItemHeight() const;
  void SetItemHeight(int height);

  // The current string (the one with the focus frame), -1 for none; setting it selects that one
  // (alone, unless MultiSelect), an index outside the list selects none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);
  int SelCount() const;

  // The extent set by LB_SETHORIZONTALEXTENT (0 at first).
  int HorizontalExtent() const { return extent_; }
  // Client width of the list's rows area: the horizontal scroll bar shows while the extent is
  // wider.
  int RowsClientWidth() const;

  // Measures and draws in the control's font (kept in step with it) and Color.
  TCanvas* Canvas() { return &canvas_; }
  const TCanvas* Canvas() const { return &canvas_; }

  // The list-box messages; every other message goes to the inherited dispatch.
  void Dispatch(TMessage& message) override;

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  // Raise OnDrawItem and OnMeasureItem for the owner-drawn styles; the standard drawing fills the
  // row with the brush and writes the string.
  virtual void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
  virtual void MeasureItem(int Index, int& Height);

  void FontObjectChanged() override;
  void ColorChanged() override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void updateGeometries() override;

 private:
  class RowDelegate;

  LRESULT AddString(const WCHAR* text);
  LRESULT InsertString(WPARAM index, const WCHAR* text);
  LRESULT InsertAt(int row, const QString& text);
  LRESULT DeleteString(WPARAM index);
  LRESULT GetText(WPARAM index, WCHAR* buffer) const;
  LRESULT GetTextLength(WPARAM index) const;
  LRESULT AddDirectory(WPARAM attributes, const WCHAR* path);
  void SetHorizontalExtent(WPARAM extent);
  // The row of a message's index, or -1 when the list holds none there.
  int RowOf(WPARAM index) const;
  // Where text goes in a sorted list: after every string that sorts before it or equal to it.
  int SortedRow(const QString& text) const;
  void ApplySelectionMode();
  void ApplyHorizontalBar();
  int RowWidth() const;
  int RowHeight(int row);
  void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row);

  TListBoxStrings items_;
  TCanvas canvas_;
  RowDelegate* delegate_;
  TListBoxStyle style_ = lbStandard;
  bool sorted_ = false;
  bool multi_select_ = false;
  bool extended_select_ = true;
  int item_height_ = 16;
  int extent_ = 0;
  int laid_out_width_ = -1;
  bool applying_bar_ = false;
};

// The list box with its properties published (for the form designer).
class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};
