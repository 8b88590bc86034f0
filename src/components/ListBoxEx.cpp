#include "components/ListBoxEx.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/forms/runtime/palette.h"
#include "platform/forms/winapi/winuser.h"

namespace {

// The index a message's WParam names, or -1 when no int can name it.
int IndexOf(WPARAM index) {
  // Read as signed, a WParam with all bits set becomes -1 and is turned down instead of naming a
  // huge row.
  const auto signed_index = static_cast<LPARAM>(index);
  return signed_index >= 0 && signed_index <= std::numeric_limits<int>::max()
             ? static_cast<int>(signed_index)
             : -1;
}

}  // namespace

TListBoxEx::TListBoxEx(TComponent* AOwner) : TCustomListBox(AOwner) {}

TListBoxEx::~TListBoxEx() = default;

void TListBoxEx::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DIR:
    case LB_ADDFILE:
      LBAdd(Message);
      break;
    case LB_DELETESTRING:
      LBDelete(Message);
      break;
    case LB_RESETCONTENT:
      LBResetContent(Message);
      break;
    default:
      TCustomListBox::Dispatch(Message);
      break;
  }
}

int TListBoxEx::GetTextWidth(int Index) {
  const HWND window = Handle();
  const auto index = static_cast<WPARAM>(Index);
  // The list box answers LB_ERR (-1) for a row it does not have.
  const LRESULT length = SendMessageW(window, LB_GETTEXTLEN, index, 0);
  if (length < 0) {
    return 0;
  }
  // One element more than the length, for the terminating null that LB_GETTEXT writes too.
  const auto buffer = std::make_unique<WCHAR[]>(static_cast<std::size_t>(length) + 1);
  const LRESULT copied =
      SendMessageW(window, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer.get()));
  if (copied < 0) {
    return 0;
  }
  return Canvas()->TextWidth(UnicodeString(buffer.get(), static_cast<std::size_t>(copied)));
}

int TListBoxEx::WidestFrom(int first) {
  const auto count = static_cast<int>(SendMessageW(Handle(), LB_GETCOUNT, 0, 0));
  int widest = 0;
  for (int index = first; index < count; ++index) {
    widest = std::max(widest, GetTextWidth(index));
  }
  return widest;
}

void TListBoxEx::FitExtent(int width) {
  // Width 120 with the margin of 5 gives 125; the floor of 0 matters when Space is negative.
  const int extent = std::max(0, width + FSpace);
  SendMessageW(Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
  // Kept without the margin, so that SetSpace can refit from it without measuring any row.
  FWidestWidth = width;
}

void TListBoxEx::LBAdd(TMessage& Message) {
  const bool listing = Message.Msg == LB_DIR;
  // With 10 rows before an unsorted listing, just the rows from 10 on need measuring.
  const int before = listing ? static_cast<int>(SendMessageW(Handle(), LB_GETCOUNT, 0, 0)) : 0;
  TCustomListBox::Dispatch(Message);
  // LB_ERR and LB_ERRSPACE are negative: nothing was added, so the extent stands.
  if (Message.Result < 0) {
    return;
  }
  // A folder listing adds many names at once, and any of them may be the widest, not only the
  // last: unsorted they are the last rows, sorted they may be anywhere.
  const int width =
      listing ? WidestFrom(Sorted() ? 0 : before) : GetTextWidth(static_cast<int>(Message.Result));
  if (width > FWidestWidth) {
    FitExtent(width);
  }
}

void TListBoxEx::LBDelete(TMessage& Message) {
  const int index = IndexOf(Message.WParam);
  // Measured before the message is passed on, since afterwards the row is gone or holds another
  // string.
  const int deleted = index < 0 ? 0 : GetTextWidth(index);
  TCustomListBox::Dispatch(Message);
  // With 80 kept, deleting a 60 ends here; deleting an 80 goes on to the rescan, which finds 80
  // again if a second row is as wide.
  if (FWidestWidth > deleted) {
    return;
  }
  // A widest string went: the widest of those left decides.
  FitExtent(WidestFrom(0));
}

void TListBoxEx::LBResetContent(TMessage& Message) {
  TCustomListBox::Dispatch(Message);
  FitExtent(0);
}

void TListBoxEx::SetSpace(int Value) {
  FSpace = Value;
  FitExtent(FWidestWidth);
}

namespace ListBoxEx {

void Register() {
  RegisterComponents(u"Samples",
                     {{u"TListBoxEx", [](TComponent* owner) { return new TListBoxEx(owner); }}});
}

}  // namespace ListBoxEx
