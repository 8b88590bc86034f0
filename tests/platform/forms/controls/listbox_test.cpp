// The list box: its messages and their answers, Items, sorting and selection, the horizontal
// extent and scroll bar on a real (offscreen) widget, drawing, owner drawing, keyboard, mouse,
// focus and accessibility.
#include "platform/forms/controls/listbox.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "TestPictures.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/runtime/stringlist.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/text/pathbytes.h"

namespace {

using testing_support::Grab;
using testing_support::Shows;

// Passes a string the way the messages expect it, as a pointer in an LPARAM. The pointer lasts
// only as long as the string: a temporary made within a Perform call lives until that call
// returns.
LPARAM Text(const UnicodeString& text) {
  return reinterpret_cast<LPARAM>(text.c_str());
}

// A list box that records the list-box messages passing through its dispatch.
class WatchedListBox : public TListBox {
 public:
  using TListBox::TListBox;
  // Notes the message before passing it on, so refused messages are recorded too. Numbers outside
  // the range from LB_ADDSTRING to LB_GETITEMHEIGHT pass unrecorded.
  void Dispatch(TMessage& message) override {
    if (message.Msg >= LB_ADDSTRING && message.Msg <= LB_GETITEMHEIGHT) {
      seen.push_back(message.Msg);
    }
    TListBox::Dispatch(message);
  }
  // In order of arrival, queries included; a test interested in changes has to filter them out.
  std::vector<UINT> seen;
};

// Puts a 200 x 120 list box on a form that stays hidden until ShowForm. Tests of the strings alone
// need no visible window; those that look at scroll bars, painting or focus call ShowForm first.
class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() : form_(std::make_unique<TForm>(nullptr)) {
    form_->SetClientWidth(320);
    form_->SetClientHeight(240);
    list_ = new WatchedListBox(form_.get());
    list_->SetParent(form_.get());
    list_->SetBounds(10, 10, 200, 120);
  }

  // Goes through the message instead of Items, so the test sees the raw answer: the new index, or
  // LB_ERR.
  LRESULT Add(const UnicodeString& text) { return list_->Perform(LB_ADDSTRING, 0, Text(text)); }
  // Reads the strings back through Items, which itself sends messages that end up in seen.
  std::vector<UnicodeString> Strings() const {
    std::vector<UnicodeString> strings;
    for (int i = 0; i < list_->Items()->Count(); ++i) {
      strings.push_back(list_->Items()->Strings(i));
    }
    return strings;
  }
  // Activating the window lets a control take the focus, and running the events settles layout and
  // first paint before a test measures anything.
  void ShowForm() {
    form_->Show();
    form_->activateWindow();
    QApplication::processEvents();
  }

  std::unique_ptr<TForm> form_;
  // Owned by the form, so it is valid only while form_ holds one.
  WatchedListBox* list_;
};

TEST_F(ListBoxTest, MessagesAnswerWithIndexesCountsAndLengths) {
  EXPECT_EQ(Add(u"beta"), 0);
  EXPECT_EQ(Add(u"alpha"), 1);  // unsorted: at the end
  // Inserting at 1 pushes "alpha" to 2, so the append asked for by index -1 on the next line lands
  // at 3.
  EXPECT_EQ(list_->Perform(LB_INSERTSTRING, 1, Text(u"gamma")), 1);
  EXPECT_EQ(list_->Perform(LB_INSERTSTRING, static_cast<WPARAM>(-1), Text(u"delta")), 3);
  EXPECT_EQ(list_->Perform(LB_INSERTSTRING, 4, Text(u"end")), 4);  // Count: at the end
  EXPECT_EQ(list_->Perform(LB_ADDFILE, 0, Text(u"notes.txt")), 5);
  EXPECT_EQ(list_->Perform(LB_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"beta", u"gamma", u"alpha", u"delta", u"end",
                                                   u"notes.txt"}));

  EXPECT_EQ(list_->Perform(LB_GETTEXTLEN, 1, 0), 5);
  // Filled with a marker to show how far the answer writes: "gamma" takes places 0 to 4 and its
  // terminator place 5, so place 6 must still hold the marker.
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(list_->Perform(LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_EQ(UnicodeString(buffer), u"gamma");  // terminated
  EXPECT_EQ(buffer[6], u'#');                  // and nothing written past it

  EXPECT_EQ(list_->Perform(LB_DELETESTRING, 0, 0), 5);  // the number left
  EXPECT_EQ(list_->Items()->Strings(0), u"gamma");
  EXPECT_EQ(list_->Perform(LB_RESETCONTENT, 0, 0), 0);
  EXPECT_EQ(list_->Perform(LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, IndexesOutsideTheListAreRefusedByEveryMessage) {
  Add(u"one");
  Add(u"two");
  WCHAR buffer[8] = {};
  // Fits a WPARAM but not an int: narrowed it would turn into a negative index. It must be refused
  // like the others.
  const auto huge = static_cast<WPARAM>(std::numeric_limits<int>::max()) + 5;
  struct Case {
    UINT msg;
    WPARAM index;
    LPARAM lparam;
  };
  // With two strings, 2 is out of range for reading and deleting but is a valid place to insert,
  // so the insert cases start at 3. Likewise -1 means the end for an insert, which is why -2
  // stands for the bad negative there.
  const Case cases[] = {
      {LB_INSERTSTRING, 3, Text(u"x")},
      {LB_INSERTSTRING, static_cast<WPARAM>(-2), Text(u"x")},
      {LB_INSERTSTRING, huge, Text(u"x")},
      {LB_DELETESTRING, 2, 0},
      {LB_DELETESTRING, static_cast<WPARAM>(-1), 0},
      {LB_DELETESTRING, huge, 0},
      {LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buffer)},
      {LB_GETTEXT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(buffer)},
      {LB_GETTEXT, huge, reinterpret_cast<LPARAM>(buffer)},
      {LB_GETTEXT, 0, 0},  // no buffer
      {LB_GETTEXTLEN, 2, 0},
      {LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0},
      {LB_GETTEXTLEN, huge, 0},
      // No string at all.
      {LB_ADDSTRING, 0, 0},
      {LB_INSERTSTRING, 0, 0},
      {LB_ADDFILE, 0, 0},
      {LB_DIR, DDL_READWRITE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "message 0x" << c.msg << " index " << c.index);
    EXPECT_EQ(list_->Perform(c.msg, c.index, c.lparam), LB_ERR);
    // Checked after every case, so a message that answers LB_ERR but changes the list all the same
    // is caught where it happens.
    EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"one", u"two"}));
  }
  EXPECT_EQ(buffer[0], u'\0');  // never written

  // Items turns the refusals into exceptions.
  EXPECT_THROW(list_->Items()->Strings(2), EStringListError);
  EXPECT_THROW(list_->Items()->Strings(-1), EStringListError);
  EXPECT_THROW(list_->Items()->Insert(3, u"x"), EStringListError);
  EXPECT_THROW(list_->Items()->Delete(2), EStringListError);
  EXPECT_THROW(list_->Selected(2), EStringListError);
  EXPECT_EQ(list_->Items()->Count(), 2);
}

TEST_F(ListBoxTest, EmptyAndVeryLongStringsAreKeptWhole) {
  const UnicodeString long_text(100000, u'w');
  EXPECT_EQ(Add(u""), 0);
  EXPECT_EQ(Add(long_text), 1);
  EXPECT_EQ(list_->Perform(LB_GETTEXTLEN, 0, 0), 0);
  EXPECT_EQ(list_->Perform(LB_GETTEXTLEN, 1, 0), 100000);
  // One place more than the text has characters, for the terminator, which the returned length
  // leaves out.
  std::vector<WCHAR> buffer(100001, u'#');
  EXPECT_EQ(list_->Perform(LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer.data())), 100000);
  EXPECT_EQ(UnicodeString(buffer.data()), long_text);
  EXPECT_EQ(list_->Items()->Strings(0), u"");
  EXPECT_EQ(list_->Items()->Strings(1), long_text);
}

// Any change to Items must pass the control's Dispatch, so that a class overriding it sees the
// change. The recorded messages prove this call by call.
TEST_F(ListBoxTest, ItemsChangeTheListOnlyThroughItsMessages) {
  list_->Items()->Add(u"a");
  list_->Items()->Insert(0, u"b");
  // There is no message to replace a string, so this shows up as a delete and an insert at the
  // same index. The list goes from b, a to b, c, and deleting 0 leaves c.
  list_->Items()->SetStrings(1, u"c");
  list_->Items()->Delete(0);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"c"}));
  TStringList source;
  source.Add(u"x");
  source.Add(u"y");
  // Shows up as a reset followed by one add for each string of the source.
  list_->Items()->Assign(source);
  EXPECT_EQ(list_->Items()->IndexOf(u"y"), 1);
  EXPECT_EQ(list_->Items()->IndexOf(u"Y"), -1);
  list_->Items()->Clear();

  std::vector<UINT> changes;
  for (const UINT msg : list_->seen) {
    // Count, Strings and IndexOf read through messages too; these queries are left out so that
    // only changes are compared.
    if (msg != LB_GETCOUNT && msg != LB_GETTEXT && msg != LB_GETTEXTLEN) {
      changes.push_back(msg);
    }
  }
  EXPECT_EQ(changes, (std::vector<UINT>{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING,
                                        LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT,
                                        LB_ADDSTRING, LB_ADDSTRING, LB_RESETCONTENT}));
  // The widget's own row count, to show that the messages really emptied it.
  EXPECT_EQ(list_->count(), 0);
}

// Code that knows only the handle must reach the same Dispatch as Perform does, and get its answer
// back from the call.
TEST_F(ListBoxTest, MessagesSentToTheWindowHandleReachTheDispatch) {
  TApplication application;
  EXPECT_EQ(SendMessageW(list_->Handle(), LB_ADDSTRING, 0, Text(u"sent")), 0);
  EXPECT_EQ(SendMessageW(list_->Handle(), LB_GETCOUNT, 0, 0), 1);
  // Exactly the two messages sent: handling them sends no further ones through the dispatch.
  EXPECT_EQ(list_->seen, (std::vector<UINT>{LB_ADDSTRING, LB_GETCOUNT}));
}

TEST_F(ListBoxTest, ASortedListPlacesAddedStringsWithoutRegardToCaseButInsertsWhereTold) {
  list_->SetSorted(true);
  EXPECT_EQ(Add(u"pear"), 0);
  EXPECT_EQ(Add(u"Apple"), 0);
  EXPECT_EQ(Add(u"banana"), 1);
  EXPECT_EQ(Add(u"apple"), 1);  // after its equal
  // A file name is sorted in like other strings: after Apple, apple and banana it gets 3.
  EXPECT_EQ(list_->Perform(LB_ADDFILE, 0, Text(u"cherry.txt")), 3);
  // An insert keeps the index it names even in a sorted list, so "zebra" stays in front of
  // "Apple".
  EXPECT_EQ(list_->Perform(LB_INSERTSTRING, 0, Text(u"zebra")), 0);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"zebra", u"Apple", u"apple", u"banana",
                                                   u"cherry.txt", u"pear"}));
}

// The selection belongs to the string, not to the row: delta moves from 0 to 3 and alpha from 3 to
// 0, both still selected, while Bravo at 1 stays unselected.
TEST_F(ListBoxTest, TurningSortedOnSortsTheStringsKeepingTheirSelection) {
  list_->SetMultiSelect(true);
  for (const UnicodeString text : {u"delta", u"Bravo", u"charlie", u"alpha"}) {
    Add(text);
  }
  list_->SetSelected(0, true);  // delta
  list_->SetSelected(3, true);  // alpha
  list_->SetSorted(true);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"alpha", u"Bravo", u"charlie", u"delta"}));
  EXPECT_TRUE(list_->Selected(0));
  EXPECT_FALSE(list_->Selected(1));
  EXPECT_TRUE(list_->Selected(3));
  EXPECT_EQ(list_->SelCount(), 2);
}

TEST_F(ListBoxTest, SelectionFollowsMultiSelectAndExtendedSelect) {
  struct Case {
    bool multi;
    bool extended;
    QAbstractItemView::SelectionMode mode;
  };
  // ExtendedSelect counts only together with MultiSelect; without it both settings give single
  // selection.
  for (const Case c : {Case{false, true, QAbstractItemView::SingleSelection},
                       Case{false, false, QAbstractItemView::SingleSelection},
                       Case{true, true, QAbstractItemView::ExtendedSelection},
                       Case{true, false, QAbstractItemView::MultiSelection}}) {
    list_->SetMultiSelect(c.multi);
    list_->SetExtendedSelect(c.extended);
    EXPECT_EQ(list_->selectionMode(), c.mode) << c.multi << c.extended;
  }

  list_->SetMultiSelect(false);
  Add(u"a");
  Add(u"b");
  EXPECT_EQ(list_->ItemIndex(), -1);
  EXPECT_EQ(list_->SelCount(), -1);  // single selection has no count
  list_->SetItemIndex(1);
  EXPECT_EQ(list_->ItemIndex(), 1);
  EXPECT_TRUE(list_->Selected(1));
  // In single selection, selecting one row takes the selection from the other, so ItemIndex
  // follows to 0.
  list_->SetSelected(0, true);
  EXPECT_EQ(list_->ItemIndex(), 0);
  EXPECT_FALSE(list_->Selected(1));
  list_->SetItemIndex(7);  // outside: none
  EXPECT_EQ(list_->ItemIndex(), -1);
  EXPECT_FALSE(list_->Selected(0));
}

// ---- LB_DIR -------------------------------------------------------------------------------

TEST_F(ListBoxTest, AFolderListingAddsItsNamesAndAnswersTheLastIndex) {
  testing_support::TempDir dir("listbox-dir");
  // Written out of name order, so that a listing in order of creation would fail.
  testing_support::WriteBytes(dir / "b.txt", "");
  testing_support::WriteBytes(dir / "a.txt", "");
  testing_support::WriteBytes(dir / "c.log", "");
  Add(u"first");
  const UnicodeString pattern = os::BytesToPath(dir.Path()) + u"/*.txt";
  // The answer is the index of the last name added, not the number of names: "first" is at 0, so
  // the two matches end at 2. "c.log" doesn't fit the pattern.
  EXPECT_EQ(list_->Perform(LB_DIR, DDL_READWRITE, Text(pattern)), 2);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"first", u"a.txt", u"b.txt"}));

  list_->Perform(LB_RESETCONTENT, 0, 0);
  list_->SetSorted(true);
  Add(u"zz");
  // Sorted: the last name added ("c.log") sits at 2, before "zz".
  EXPECT_EQ(list_->Perform(LB_DIR, DDL_READWRITE, Text(os::BytesToPath(dir.Path()) + u"/*")), 2);
  EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"a.txt", u"b.txt", u"c.log", u"zz"}));
}

// Every failure ends the same way, with LB_ERR and an untouched list: a folder that isn't there, a
// file used as a folder, an empty pattern, and a good folder in which nothing matches.
TEST_F(ListBoxTest, AFolderThatCannotBeListedAddsNothing) {
  testing_support::TempDir dir("listbox-dir");
  testing_support::WriteBytes(dir / "file", "");
  Add(u"kept");
  const UnicodeString root = os::BytesToPath(dir.Path());
  for (const UnicodeString& path :
       {root + u"/missing/*", root + u"/file/*", UnicodeString(u""), root + u"/*.none"}) {
    // Narrowed character by character, which is enough for a label in the failure message.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_EQ(list_->Perform(LB_DIR, DDL_READWRITE | DDL_DIRECTORY, Text(path)), LB_ERR);
    EXPECT_EQ(Strings(), (std::vector<UnicodeString>{u"kept"}));
  }
}

// ---- the horizontal extent ----------------------------------------------------------------

TEST_F(ListBoxTest, TheHorizontalScrollBarShowsExactlyWhileTheExtentIsWiderThanTheClientArea) {
  // Needed first: a scroll bar in a hidden window never counts as visible.
  ShowForm();
  for (int i = 0; i < 3; ++i) {
    Add(u"row");
  }
  QScrollBar* bar = list_->horizontalScrollBar();
  // Taken from the widget instead of written as a number, since the frame's width depends on the
  // style.
  const int client = list_->RowsClientWidth();
  ASSERT_GT(client, 0);
  EXPECT_FALSE(bar->isVisible());

  struct Step {
    int extent;
    bool shown;
  };
  // The limit is tried from both sides: an extent equal to the client width fits, one pixel more
  // doesn't. The last two steps check that the bar goes away again.
  for (const Step step : {Step{client, false}, Step{client + 1, true}, Step{client + 250, true},
                          Step{0, false}, Step{client - 1, false}}) {
    SCOPED_TRACE(step.extent);
    EXPECT_EQ(list_->Perform(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(step.extent), 0), 0);
    QApplication::processEvents();
    EXPECT_EQ(list_->Perform(LB_GETHORIZONTALEXTENT, 0, 0), step.extent);
    EXPECT_EQ(bar->isVisible(), step.shown);
    EXPECT_EQ(list_->RowsClientWidth(), client);  // the scroll bar takes height, not width
    if (step.shown) {
      // The bar covers just what doesn't fit: an extent of client + 250 can be scrolled by 250
      // pixels.
      EXPECT_EQ(bar->maximum(), step.extent - client);
      // A row is as wide as the extent, so a click far right still finds it.
      EXPECT_EQ(list_->visualItemRect(list_->item(0)).width(), step.extent);
    } else {
      // A narrower extent doesn't shrink the row, which fills the client width at least.
      EXPECT_EQ(list_->visualItemRect(list_->item(0)).width(), client);
    }
  }
}

TEST_F(ListBoxTest, ScrollingMovesTheRowsByPixels) {
  ShowForm();
  Add(u"row");
  list_->Perform(LB_SETHORIZONTALEXTENT, 500, 0);
  QApplication::processEvents();
  const int left = list_->visualItemRect(list_->item(0)).left();
  // The bar's value counts pixels, so 37 moves the row 37 pixels to the left.
  list_->horizontalScrollBar()->setValue(37);
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).left(), left - 37);
  // With the extent gone there is nothing left to scroll, so the row must return to its first
  // place and not stay shifted.
  list_->Perform(LB_SETHORIZONTALEXTENT, 0, 0);
  QApplication::processEvents();
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).left(), left);
}

// The extent stays at 250 throughout and only the box changes. Whether the bar shows must be
// decided anew at each resize: yes at 200 wide, no at 300, yes again at 100.
TEST_F(ListBoxTest, TheScrollBarFollowsTheClientWidthWhenTheListBoxIsResized) {
  ShowForm();
  Add(u"row");
  list_->Perform(LB_SETHORIZONTALEXTENT, 250, 0);
  QApplication::processEvents();
  EXPECT_TRUE(list_->horizontalScrollBar()->isVisible());
  list_->SetWidth(300);
  QApplication::processEvents();
  EXPECT_FALSE(list_->horizontalScrollBar()->isVisible());
  list_->SetWidth(100);
  QApplication::processEvents();
  EXPECT_TRUE(list_->horizontalScrollBar()->isVisible());
  EXPECT_EQ(list_->horizontalScrollBar()->maximum(), 250 - list_->RowsClientWidth());
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).width(), 250);
}

// ---- drawing ------------------------------------------------------------------------------

// The columns of the rows area where row 0 shows colour, as [first, last]; {-1, -1} for none.
std::pair<int, int> InkColumns(TCustomListBox* list, QRgb colour) {
  // Row 0 must exist; the callers add a string before they ask.
  const QRect row = list->visualItemRect(list->item(0));
  // The rectangle is far wider than the viewport, so ink that runs past the measured width is
  // found too.
  return testing_support::ColumnsShowing(Grab(list->viewport()),
                                         QRect(0, row.top(), 1 << 20, row.height()), colour);
}

TEST_F(ListBoxTest, StringsAreDrawnInTheCanvasFontAsWideAsItMeasuresThem) {
  // Plain black on white, so that the search below can look for exactly black pixels.
  list_->SetColor(clWhite);
  list_->Font()->SetColor(clBlack);
  list_->Font()->SetHeight(-16);
  list_->SetWidth(320);
  ShowForm();
  // Beside plain text these are the strings where adding up single characters goes wrong:
  // right-to-left runs, combining marks and joined letters, also mixed in one line.
  const UnicodeString texts[] = {
      u"Plain text WWW",
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",  // right to left
      u"e\u0301e\u0301a\u0308o\u0302 combining",
      u"\u0627\u0644\u0633\u0644\u0627\u0645 mixed \u05E9\u05DC\u05D5\u05DD",
  };
  for (const UnicodeString& text : texts) {
    SCOPED_TRACE(QString::fromUtf16(text.c_str()).toStdString());
    list_->Items()->Clear();
    list_->Items()->Add(text);
    QApplication::processEvents();
    // The canvas measures and the list draws; callers that set the horizontal extent from
    // TextWidth need the two to agree.
    const int width = list_->Canvas()->TextWidth(text);
    ASSERT_GT(width, 0);
    const auto [first, last] = InkColumns(list_, qRgb(0, 0, 0));
    ASSERT_GE(first, 0);
    // The ink begins at the indent and ends within the measured advance (a glyph's side
    // bearings keep it a pixel or two inside).
    EXPECT_GE(first, 2);
    EXPECT_LE(first, 2 + 3);
    EXPECT_LE(last, 2 + width);
    // The lower bound catches text drawn too narrow or cut off. For a measured width of 100 the
    // last ink column must lie between 98 and 102.
    EXPECT_GE(last, 2 + width - 4);
  }
}

TEST_F(ListBoxTest, ColorPaintsTheRowsAreaAndFontSetsTheRowHeight) {
  list_->SetColor(clRed);
  ShowForm();
  // The list is still empty, so this colour comes from the area itself and not from a row.
  EXPECT_TRUE(Shows(Grab(list_->viewport()), QRect(0, 60, 20, 20), qRgb(255, 0, 0)));

  Add(u"row");
  // Set on the control; the canvas font, ItemHeight and the row must all follow.
  list_->Font()->SetHeight(-30);
  QApplication::processEvents();
  EXPECT_EQ(list_->Canvas()->Font()->Height(), -30);
  EXPECT_EQ(list_->ItemHeight(), list_->Canvas()->TextHeight(u"row"));
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).height(), list_->ItemHeight());
  list_->SetItemHeight(50);  // the standard style keeps the font's line
  QApplication::processEvents();
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).height(), list_->Canvas()->TextHeight(u""));
}

TEST_F(ListBoxTest, OwnerDrawnRowsAreDrawnByOnDrawItemInTheirHeights) {
  struct Drawn {
    int index;
    TRect rect;
    TOwnerDrawState state;
  };
  std::vector<Drawn> drawn;
  // Paints through the list's own canvas, with a colour chosen by index, so the image shows which
  // call painted which row.
  list_->OnDrawItem = [&](TWinControl* control, int index, const TRect& rect,
                          TOwnerDrawState state) {
    EXPECT_EQ(control, list_);
    drawn.push_back({index, rect, state});
    list_->Canvas()->Brush()->SetColor(index == 1 ? clBlue : clRed);
    list_->Canvas()->FillRect(rect);
  };
  list_->SetStyle(lbOwnerDrawFixed);
  // Unlike in the standard style, this height counts here: the rows begin at 0 and 30.
  list_->SetItemHeight(30);
  Add(u"zero");
  Add(u"one");
  list_->SetItemIndex(1);
  ShowForm();
  // Showing the form has already painted the rows. Those calls are dropped, so the grab alone must
  // account for exactly one call per row.
  drawn.clear();
  const QImage image = Grab(list_->viewport());
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].index, 0);
  EXPECT_EQ(drawn[0].rect.Top, 0);
  EXPECT_EQ(drawn[0].rect.Height(), 30);
  EXPECT_EQ(drawn[0].rect.Width(), list_->RowsClientWidth());
  EXPECT_EQ(drawn[0].state & odSelected, 0u);
  EXPECT_EQ(drawn[1].rect.Top, 30);
  EXPECT_NE(drawn[1].state & odSelected, 0u);
  // Samples well inside the rows: y from 5 to 9 in the first, from 35 to 39 in the second.
  EXPECT_TRUE(Shows(image, QRect(10, 5, 5, 5), qRgb(255, 0, 0)));
  EXPECT_TRUE(Shows(image, QRect(10, 35, 5, 5), qRgb(0, 0, 255)));

  list_->OnMeasureItem = [](TWinControl*, int index, int& height) {
    EXPECT_EQ(height, 30);  // ItemHeight comes in
    // Gives 10 for row 0 and 30 for row 1, so the two rows differ and the index is seen to count.
    height = 10 + 20 * index;
  };
  list_->SetStyle(lbOwnerDrawVariable);
  QApplication::processEvents();
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).height(), 10);
  EXPECT_EQ(list_->visualItemRect(list_->item(1)).height(), 30);
  EXPECT_EQ(list_->Perform(LB_GETITEMHEIGHT, 1, 0), 30);
  // There are two rows, so index 2 is refused like a bad index in the other messages.
  EXPECT_EQ(list_->Perform(LB_GETITEMHEIGHT, 2, 0), LB_ERR);
}

// ---- keyboard, mouse, focus, accessibility --------------------------------------------------

void Press(QWidget* widget, int key) {
  // A full keystroke, sent directly to the widget: both handlers have run when the function
  // returns.
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

TEST_F(ListBoxTest, KeysMoveTheSelectionAndReachTheKeyEvents) {
  for (const UnicodeString text : {u"a", u"b", u"c"}) {
    Add(text);
  }
  ShowForm();
  list_->SetFocus();
  ASSERT_TRUE(list_->Focused());
  // Set before OnClick is assigned, so the count below starts with the first key.
  list_->SetItemIndex(0);
  int clicks = 0;
  std::vector<WORD> downs;
  std::vector<WORD> ups;
  list_->OnClick = [&](TObject*) { ++clicks; };
  list_->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { downs.push_back(key); };
  list_->OnKeyUp = [&](TObject*, WORD& key, TShiftState) { ups.push_back(key); };
  Press(list_, Qt::Key_Down);
  EXPECT_EQ(list_->ItemIndex(), 1);
  Press(list_, Qt::Key_End);
  EXPECT_EQ(list_->ItemIndex(), 2);
  // A selection moved by a key raises OnClick as a mouse click does: once for Down, from 0 to 1,
  // and once for End, from 1 to 2.
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(downs, (std::vector<WORD>{VK_DOWN, VK_END}));
  EXPECT_EQ(ups, (std::vector<WORD>{VK_DOWN, VK_END}));

  // A handler that takes the key keeps it from the list.
  list_->OnKeyDown = [](TObject*, WORD& key, TShiftState) {
    // The key is passed by reference, and setting it to 0 marks it as used up: the selection stays
    // at 2 and no click follows.
    if (key == VK_HOME) {
      key = 0;
    }
  };
  Press(list_, Qt::Key_Home);
  EXPECT_EQ(list_->ItemIndex(), 2);
  EXPECT_EQ(clicks, 2);

  std::vector<WCHAR> typed;
  list_->OnKeyPress = [&](TObject*, WCHAR& key) { typed.push_back(key); };
  // The text "b" in the event is what OnKeyPress receives as a character; the key events above get
  // virtual key codes instead.
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(list_, &letter);
  EXPECT_EQ(typed, (std::vector<WCHAR>{u'b'}));
}

TEST_F(ListBoxTest, FocusMovingBetweenControlsRaisesExitAndEnter) {
  auto* other = new TListBox(form_.get());
  other->SetParent(form_.get());
  other->SetBounds(220, 10, 80, 80);
  ShowForm();
  // Puts the focus on the other list before the handlers are assigned, so the first event recorded
  // is the one under test.
  other->SetFocus();
  std::vector<std::string> events;
  list_->OnEnter = [&](TObject*) { events.push_back("enter list"); };
  list_->OnExit = [&](TObject*) { events.push_back("exit list"); };
  other->OnEnter = [&](TObject*) { events.push_back("enter other"); };
  list_->SetFocus();
  other->SetFocus();
  QApplication::processEvents();
  // The exit of the old control comes before the enter of the new one, an order that handlers may
  // build on.
  EXPECT_EQ(events, (std::vector<std::string>{"enter list", "exit list", "enter other"}));
}

// Sends a left-button event to the widget given. For a list that is the viewport, whose
// coordinates visualItemRect uses.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST_F(ListBoxTest, MouseClicksSelectAndRaiseTheMouseEvents) {
  Add(u"zero");
  Add(u"one");
  ShowForm();
  std::vector<std::string> events;
  list_->OnMouseDown = [&](TObject*, TMouseButton, TShiftState shift, int, int y) {
    // The press before a double click logs its y, to show that positions arrive in the coordinates
    // in which they were sent.
    events.push_back((shift & ssDouble) != 0 ? "down double" : "down " + std::to_string(y));
  };
  list_->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { events.push_back("up"); };
  list_->OnClick = [&](TObject*) { events.push_back("click"); };
  list_->OnDblClick = [&](TObject*) { events.push_back("double click"); };
  const QPoint second = list_->visualItemRect(list_->item(1)).center();
  QWidget* rows = list_->viewport();
  SendMouse(rows, QEvent::MouseButtonPress, second);
  SendMouse(rows, QEvent::MouseButtonRelease, second);
  EXPECT_EQ(list_->ItemIndex(), 1);
  // Qt replaces the second press by a double-click event. It must still raise a mouse-down, marked
  // ssDouble, then OnDblClick, and its release gives a second click.
  SendMouse(rows, QEvent::MouseButtonDblClick, second);
  SendMouse(rows, QEvent::MouseButtonRelease, second);
  EXPECT_EQ(events, (std::vector<std::string>{"down " + std::to_string(second.y()), "up", "click",
                                              "down double", "double click", "up", "click"}));
}

TEST_F(ListBoxTest, ScreenReadersReadAListWithItsStrings) {
  Add(u"first");
  Add(u"second");
  ShowForm();
  // Qt keeps this interface and frees it with the widget, so the test must not delete it.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::List);
  ASSERT_EQ(accessible->childCount(), 2);
  // Children stand in row order, so child 1 is the second string and its name is the text a screen
  // reader speaks.
  EXPECT_EQ(accessible->child(1)->text(QAccessible::Name), QStringLiteral("second"));
  EXPECT_TRUE(list_->TabStop());
}

}  // namespace
