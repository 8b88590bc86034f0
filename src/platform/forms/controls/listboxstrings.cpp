/*
 * Turns each operation on the strings into list-box messages sent through Perform, and turns
 * negative answers into exceptions. No string or count is kept here, so the list box stays the
 * only holder of the data. Strings asks for the length before the text, while SetStrings and
 * Assign are built from the other methods and so raise their errors.
 */
#include "platform/forms/controls/listboxstrings.h"

#include <string>

#include "platform/forms/controls/controls.h"
#include "platform/forms/runtime/messages.h"
#include "platform/forms/runtime/stringlist.h"
#include "platform/forms/runtime/sysutils.h"

namespace {

[[noreturn]] void IndexError(int index) {
  throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

int TListBoxStrings::Count() const {
  return static_cast<int>(list_box_->Perform(LB_GETCOUNT, 0, 0));
}

UnicodeString TListBoxStrings::Strings(int index) const {
  const auto wparam = static_cast<WPARAM>(index);
  const LRESULT length = list_box_->Perform(LB_GETTEXTLEN, wparam, 0);
  if (length < 0) {
    IndexError(index);
  }
  UnicodeString text(static_cast<std::size_t>(length), u'\0');
  // The buffer holds the terminating zero too.
  text.resize(static_cast<std::size_t>(length) + 1);
  const LRESULT copied =
      list_box_->Perform(LB_GETTEXT, wparam, reinterpret_cast<LPARAM>(text.data()));
  // Cuts off the terminating zero: a string of 3 gets a buffer of 4 and ends at 3 again.
  text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
  return text;
}

void TListBoxStrings::SetStrings(int index, const UnicodeString& text) {
  // Delete comes first and throws for a bad index, so nothing is inserted then. Replacing the last
  // of 3 strings leaves 2, and index 2 is then the end, where Insert still accepts it.
  Delete(index);
  Insert(index, text);
}

int TListBoxStrings::Add(const UnicodeString& text) {
  const LRESULT index = list_box_->Perform(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index < 0) {
    throw EOutOfResources(u"Unable to insert a line");
  }
  return static_cast<int>(index);
}

void TListBoxStrings::Insert(int index, const UnicodeString& text) {
  const LRESULT result = list_box_->Perform(LB_INSERTSTRING, static_cast<WPARAM>(index),
                                            reinterpret_cast<LPARAM>(text.c_str()));
  // LB_ERR is tested before the general negative check, which would otherwise report a bad index
  // as lack of room.
  if (result == LB_ERR) {
    IndexError(index);
  }
  if (result < 0) {
    throw EOutOfResources(u"Unable to insert a line");
  }
}

void TListBoxStrings::Delete(int index) {
  if (list_box_->Perform(LB_DELETESTRING, static_cast<WPARAM>(index), 0) < 0) {
    IndexError(index);
  }
}

void TListBoxStrings::Clear() {
  list_box_->Perform(LB_RESETCONTENT, 0, 0);
}

void TListBoxStrings::Assign(const TStringList& source) {
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    Add(source[i]);
  }
}

int TListBoxStrings::IndexOf(const UnicodeString& text) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    if (Strings(i) == text) {
      return i;
    }
  }
  return -1;
}
