// TListBoxEx: a list box that keeps its horizontal scroll extent fitted to its widest string, so
// that a horizontal scroll bar shows exactly while some string is wider than the box.
//
// It watches the messages that add, delete and clear strings as they pass through its own
// message dispatch (whether they come from Items or were sent to its window), measures the
// strings they touch with its canvas, and sends LB_SETHORIZONTALEXTENT with the widest width plus
// Space. A change of Font measures nothing again: the extent catches up with the next addition,
// deletion or clearing. User-interface thread; its messages go through SendMessageW, so the
// application object must exist.
#pragma once

#include "platform/forms/controls/listbox.h"

class TListBoxEx : public TCustomListBox {
 public:
  explicit TListBoxEx(TComponent* AOwner);
  ~TListBoxEx() override;

  // LB_ADDSTRING, LB_INSERTSTRING, LB_DIR and LB_ADDFILE go to LBAdd, LB_DELETESTRING to
  // LBDelete, LB_RESETCONTENT to LBResetContent; every other message to the list box.
  void Dispatch(TMessage& Message) override;

  // The width in pixels of the string at Index, measured in the canvas's font; 0 when the list
  // holds no string there.
  int GetTextWidth(int Index);

  // The margin in pixels added to the widest width (5 at first). Setting it sends the new extent
  // at once, whether or not it changed.
  int Space() const { return FSpace; }
  void SetSpace(int Value);
  // The widest string's width as last measured; 0 for an empty list.
  int WidestWidth() const { return FWidestWidth; }

 protected:
  // Each passes the message on to the list box (which sets its Result) and then fits the extent.
  virtual void LBAdd(TMessage& Message);
  virtual void LBDelete(TMessage& Message);
  virtual void LBResetContent(TMessage& Message);

 private:
  // Sends LB_SETHORIZONTALEXTENT with width + Space (never below 0) and keeps width as the
  // widest.
  void FitExtent(int width);
  // The width of the widest of rows [first, Count).
  int WidestFrom(int first);

  int FWidestWidth = 0;
  int FSpace = 5;
};

namespace ListBoxEx {

// Registers TListBoxEx on the palette page "Samples".
void Register();

}  // namespace ListBoxEx
