// The strings of a list box (its Items): every change and every question goes to the list box as
// its list-box message (LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT,
// LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT) through the control's own message dispatch, so that a
// control that watches those messages sees every change. User-interface thread.
#pragma once

#include "platform/os/text/ustring.h"

class TStringList;
class TWinControl;

class TListBoxStrings {
 public:
  // Lives and dies with its list box, to which it sends the messages.
  explicit TListBoxStrings(TWinControl* list_box) : list_box_(list_box) {}
  TListBoxStrings(const TListBoxStrings&) = delete;
  TListBoxStrings& operator=(const TListBoxStrings&) = delete;

  int Count() const;
  // The string at index; EStringListError for an index the list does not hold.
  UnicodeString Strings(int index) const;
  UnicodeString operator[](int index) const { return Strings(index); }
  // Replaces the string at index: deleted, then the new one inserted there.
  void SetStrings(int index, const UnicodeString& text);

  // Adds a string (in its sorted place when the list box is Sorted) and returns its index.
  // EOutOfResources when the list box has no room for it.
  int Add(const UnicodeString& text);
  // Inserts a string at index (Count: at the end), never sorted. EStringListError for an index
  // past the end, EOutOfResources when there is no room.
  void Insert(int index, const UnicodeString& text);
  // EStringListError for an index the list does not hold.
  void Delete(int index);
  void Clear();
  // Clear, then Add of each of source's strings.
  void Assign(const TStringList& source);
  // The index of the first string equal to text (case significant), or -1.
  int IndexOf(const UnicodeString& text) const;

 private:
  TWinControl* list_box_;
};
