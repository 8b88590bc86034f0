// TListBoxEx: the extent it sends as strings come and go (the edge cases as a table, in a
// fixed-width font), its canvas measures, the scroll bar it brings on a real offscreen widget,
// folder listings, and registration.
#include "components/ListBoxEx.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "TestPictures.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/runtime/palette.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/text/pathbytes.h"

namespace {

// Records the extents the list box sends itself and the strings it fetches to measure.
class RecordingListBoxEx : public TListBoxEx {
 public:
  using TListBoxEx::TListBoxEx;
  void Dispatch(TMessage& message) override {
    if (message.Msg == LB_SETHORIZONTALEXTENT) {
      extents.push_back(static_cast<int>(message.WParam));
    } else if (message.Msg == LB_GETTEXT) {
      ++fetches;
    }
    TListBoxEx::Dispatch(message);
  }
  std::vector<int> extents;
  int fetches = 0;
};

class ListBoxExTest : public ::testing::Test {
 protected:
  ListBoxExTest() : form_(std::make_unique<TForm>(nullptr)) {
    form_->SetClientWidth(320);
    form_->SetClientHeight(200);
    list_ = new RecordingListBoxEx(form_.get());
    list_->SetParent(form_.get());
    list_->SetBounds(8, 8, 200, 150);
    list_->Font()->SetName(u"DejaVu Sans Mono");
    list_->Font()->SetHeight(-16);
  }

  // The measured width of a string of cells characters.
  int W(int cells) const {
    return list_->Canvas()->TextWidth(UnicodeString(static_cast<std::size_t>(cells), u'm'));
  }

  LRESULT Send(UINT msg, WPARAM wparam, LPARAM lparam) {
    return SendMessageW(list_->Handle(), msg, wparam, lparam);
  }
  LRESULT Add(const UnicodeString& text) {
    return Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void ShowForm() {
    form_->Show();
    QApplication::processEvents();
  }
  std::vector<int> TakeExtents() { return std::exchange(list_->extents, {}); }

  TApplication application_;
  std::unique_ptr<TForm> form_;
  RecordingListBoxEx* list_;
};

TEST_F(ListBoxExTest, TheTestFontIsFixedWidth) {
  // Widths grow with the number of characters alone; the advance itself may be fractional, so
  // the tables below use measured widths.
  EXPECT_GT(W(1), 0);
  for (int cells = 1; cells <= 40; ++cells) {
    EXPECT_EQ(list_->Canvas()->TextWidth(UnicodeString(static_cast<std::size_t>(cells), u'i')),
              W(cells));
    EXPECT_GT(W(cells + 1), W(cells));
  }
}

TEST_F(ListBoxExTest, AFreshListBoxSendsNothingAndHasTheDefaultMargin) {
  EXPECT_EQ(list_->Space(), 5);
  EXPECT_EQ(list_->WidestWidth(), 0);
  EXPECT_TRUE(list_->extents.empty());
  EXPECT_EQ(list_->HorizontalExtent(), 0);
}

// One step of a scenario. Widths are in character cells of the fixed-width font (with a cell of 8
// pixels, 5, 15 and 10 cells are strings of 40, 120 and 80 pixels); the extents expected are
// their measured widths plus Space.
struct Step {
  enum Op { kAdd, kInsert, kDelete, kClear, kSetSpace } op;
  int value;                // cells to add; index to insert at or delete; the new Space
  std::optional<int> sent;  // cells of the extent sent (plus Space); none: nothing sent
  int widest;               // cells of the widest width afterwards
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(ListBoxExTest, TheExtentFollowsTheWidestStringAsStringsComeAndGo) {
  using S = Step;
  const Scenario scenarios[] = {
      {"widening additions send, a narrower one does not",
       {{S::kAdd, 5, 5, 5}, {S::kAdd, 15, 15, 15}, {S::kAdd, 10, std::nullopt, 15}}},
      {"deleting a narrower string keeps the extent, the widest rescans",
       {{S::kAdd, 5, 5, 5},
        {S::kAdd, 15, 15, 15},
        {S::kAdd, 10, std::nullopt, 15},
        {S::kDelete, 2, std::nullopt, 15},
        {S::kDelete, 1, 5, 5},
        {S::kDelete, 0, 0, 0}}},
      {"one of two equally wide strings deleted: the same extent again",
       {{S::kAdd, 15, 15, 15},
        {S::kAdd, 15, std::nullopt, 15},
        {S::kAdd, 4, std::nullopt, 15},
        {S::kDelete, 0, 15, 15}}},
      {"clearing sends Space alone; the next addition counts from nothing",
       {{S::kAdd, 15, 15, 15}, {S::kClear, 0, 0, 0}, {S::kAdd, 1, 1, 1}}},
      {"a new Space is sent at once, changed or not, strings or none",
       {{S::kSetSpace, 20, 0, 0},
        {S::kAdd, 15, 15, 15},
        {S::kSetSpace, 20, 15, 15},
        {S::kSetSpace, 5, 15, 15}}},
      {"a failed addition changes nothing",
       {{S::kAdd, 3, 3, 3}, {S::kInsert, 99, std::nullopt, 3}, {S::kDelete, 7, std::nullopt, 3}}},
      {"an empty string is no wider than nothing",
       {{S::kAdd, 0, std::nullopt, 0}, {S::kAdd, 2, 2, 2}, {S::kInsert, 0, 3, 3}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Send(LB_RESETCONTENT, 0, 0);
    list_->SetSpace(5);
    TakeExtents();
    int space = 5;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      const UnicodeString cells(static_cast<std::size_t>(std::max(step.value, 0)), u'm');
      switch (step.op) {
        case Step::kAdd:
          EXPECT_GE(Add(cells), 0);
          break;
        case Step::kInsert: {
          const UnicodeString three(3, u'i');
          Send(LB_INSERTSTRING, static_cast<WPARAM>(step.value),
               reinterpret_cast<LPARAM>(three.c_str()));
          break;
        }
        case Step::kDelete:
          Send(LB_DELETESTRING, static_cast<WPARAM>(step.value), 0);
          break;
        case Step::kClear:
          Send(LB_RESETCONTENT, 0, 0);
          break;
        case Step::kSetSpace:
          space = step.value;
          list_->SetSpace(space);
          break;
      }
      const std::vector<int> expected =
          step.sent ? std::vector<int>{W(*step.sent) + space} : std::vector<int>{};
      EXPECT_EQ(TakeExtents(), expected);
      EXPECT_EQ(list_->WidestWidth(), W(step.widest));
      EXPECT_EQ(list_->Space(), space);
    }
  }
}

TEST_F(ListBoxExTest, AnAdditionMeasuresOneStringAndADeletionRescansOnlyForAWidestOne) {
  for (int cells : {3, 9, 6, 2}) {
    Add(UnicodeString(static_cast<std::size_t>(cells), u'm'));
  }
  EXPECT_EQ(list_->fetches, 4);
  list_->fetches = 0;
  Send(LB_DELETESTRING, 2, 0);  // the 6: one measure
  EXPECT_EQ(list_->fetches, 1);
  list_->fetches = 0;
  Send(LB_DELETESTRING, 1, 0);  // the 9: one measure, then both left
  EXPECT_EQ(list_->fetches, 3);
  list_->fetches = 0;
  Send(LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(list_->fetches, 0);
}

TEST_F(ListBoxExTest, ItemsChangesPassThroughTheSameRouting) {
  list_->Items()->Add(u"mmmm");
  list_->Items()->Insert(0, u"mmmmmmmm");
  EXPECT_EQ(TakeExtents(), (std::vector<int>{W(4) + 5, W(8) + 5}));
  list_->Items()->Delete(0);
  EXPECT_EQ(TakeExtents(), (std::vector<int>{W(4) + 5}));
  list_->Items()->Clear();
  EXPECT_EQ(TakeExtents(), (std::vector<int>{5}));
  EXPECT_EQ(list_->HorizontalExtent(), 5);
}

TEST_F(ListBoxExTest, AChangeOfFontMeasuresNothingUntilTheNextChange) {
  Add(UnicodeString(10, u'm'));
  TakeExtents();
  list_->Font()->SetHeight(-32);
  QApplication::processEvents();
  EXPECT_TRUE(list_->extents.empty());
  const int widest = list_->WidestWidth();
  // The next addition is measured in the new font, the earlier strings are not.
  ASSERT_GT(W(6), widest);
  Add(u"mmmmmm");
  EXPECT_EQ(TakeExtents(), (std::vector<int>{W(6) + 5}));
  Add(u"mmm");  // narrower than the six in the new font: nothing
  EXPECT_TRUE(list_->extents.empty());
}

TEST_F(ListBoxExTest, AFolderListingCountsEveryNameItAdded) {
  testing_support::TempDir dir("listboxex-dir");
  // The widest name comes first; the last one added is short.
  testing_support::WriteBytes(dir / "a-rather-long-name.txt", "");
  testing_support::WriteBytes(dir / "b.txt", "");
  Add(u"mm");
  TakeExtents();
  const UnicodeString pattern = os::BytesToPath(dir.Path()) + u"/*.txt";
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    Send(LB_RESETCONTENT, 0, 0);
    list_->SetSorted(sorted);
    Add(u"mm");
    TakeExtents();
    // The last name added: after "mm" unsorted, before it sorted.
    EXPECT_EQ(Send(LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(pattern.c_str())),
              sorted ? 1 : 2);
    EXPECT_EQ(TakeExtents(),
              (std::vector<int>{list_->Canvas()->TextWidth(u"a-rather-long-name.txt") + 5}));
    // A listing that finds nothing sends nothing.
    const UnicodeString none = os::BytesToPath(dir.Path()) + u"/*.none";
    EXPECT_EQ(Send(LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(none.c_str())), LB_ERR);
    const UnicodeString missing = os::BytesToPath(dir.Path()) + u"/missing/*";
    EXPECT_EQ(Send(LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(missing.c_str())), LB_ERR);
    EXPECT_TRUE(TakeExtents().empty());
  }
  const UnicodeString file = u"a-file-named-by-hand-and-long.txt";
  EXPECT_GE(Send(LB_ADDFILE, 0, reinterpret_cast<LPARAM>(file.c_str())), 0);
  EXPECT_EQ(TakeExtents(), (std::vector<int>{list_->Canvas()->TextWidth(file) + 5}));
}

TEST_F(ListBoxExTest, IndexesOutsideTheListMeasureAsNothing) {
  Add(u"mmm");
  EXPECT_EQ(list_->GetTextWidth(0), W(3));
  for (const int index : {-1, 1, 1000}) {
    EXPECT_EQ(list_->GetTextWidth(index), 0);
  }
  TakeExtents();
  EXPECT_EQ(Send(LB_DELETESTRING, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(Send(LB_DELETESTRING, 1, 0), LB_ERR);
  EXPECT_TRUE(TakeExtents().empty());
  EXPECT_EQ(list_->Items()->Count(), 1);
}

TEST_F(ListBoxExTest, AVeryLongStringIsMeasuredWhole) {
  const UnicodeString long_text(100000, u'm');
  Add(long_text);
  EXPECT_EQ(list_->GetTextWidth(0), W(100000));
  EXPECT_GT(W(100000), 100 * W(100));
  EXPECT_EQ(list_->HorizontalExtent(), W(100000) + 5);
  Send(LB_DELETESTRING, 0, 0);
  EXPECT_EQ(list_->HorizontalExtent(), 5);
}

TEST_F(ListBoxExTest, TheScrollBarComesWithAStringWiderThanTheBoxAndGoesWithIt) {
  ShowForm();
  QScrollBar* bar = list_->horizontalScrollBar();
  const int client = list_->RowsClientWidth();
  int fits = 0;  // the most characters whose width + Space still fits
  while (W(fits + 1) + 5 <= client) {
    ++fits;
  }
  Add(UnicodeString(static_cast<std::size_t>(fits), u'm'));
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  Add(UnicodeString(static_cast<std::size_t>(fits + 1), u'm'));
  QApplication::processEvents();
  EXPECT_TRUE(bar->isVisible());
  Send(LB_DELETESTRING, 1, 0);
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
}

// The columns of the rows area where row 0 shows black, as [first, last].
std::pair<int, int> InkOfFirstRow(TCustomListBox* list) {
  const QRect row = list->visualItemRect(list->item(0));
  return testing_support::ColumnsShowing(testing_support::Grab(list->viewport()),
                                         QRect(0, row.top(), 1 << 20, row.height()), qRgb(0, 0, 0));
}

TEST_F(ListBoxExTest, RightToLeftAndCombiningTextAreMeasuredAsDrawn) {
  list_->Font()->SetName(u"DejaVu Sans");
  list_->Font()->SetColor(clBlack);
  list_->SetColor(clWhite);
  ShowForm();
  const UnicodeString texts[] = {
      u"\u05D0\u05D1\u05D2\u05D3 \u05D4\u05D5\u05D6\u05D7 \u05D8\u05D9\u05DB\u05DC "
      u"\u05DE\u05E0\u05E1\u05E2 \u05E4\u05E6\u05E7\u05E8\u05E9\u05EA",
      u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 "
      u"\u0648\u0631\u062D\u0645\u0629 \u0627\u0644\u0644\u0647",
      u"a\u0300e\u0301i\u0302o\u0303u\u0308 n\u0303a\u030A c\u0327e\u0301 combining marks",
  };
  for (const UnicodeString& text : texts) {
    SCOPED_TRACE(QString::fromUtf16(text.c_str()).toStdString());
    list_->Items()->Clear();
    list_->Items()->Add(text);
    list_->horizontalScrollBar()->setValue(list_->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    const int width = list_->GetTextWidth(0);
    EXPECT_EQ(width, QFontMetrics(forms::ToQFont(*list_->Font()))
                         .horizontalAdvance(QString::fromUtf16(text.c_str())));
    EXPECT_EQ(list_->HorizontalExtent(), width + 5);
    // Scrolled to the end, the whole string is in view: its ink ends within the extent.
    const int scrolled = list_->horizontalScrollBar()->value();
    const auto [first, last] = InkOfFirstRow(list_);
    ASSERT_GE(last, 0);
    EXPECT_LE(last + scrolled, list_->HorizontalExtent());
    EXPECT_GE(last + scrolled, 2 + width - 4);
    EXPECT_LT(last, list_->RowsClientWidth());
  }
}

TEST(ListBoxExRegistration, RegistersOnTheSamplesPage) {
  ListBoxEx::Register();
  const std::vector<UnicodeString> samples = forms::PaletteClasses(u"Samples");
  EXPECT_NE(std::find(samples.begin(), samples.end(), u"TListBoxEx"), samples.end());
  TForm owner(nullptr);
  TComponent* made = forms::CreateComponent(u"TListBoxEx", &owner);
  EXPECT_NE(dynamic_cast<TListBoxEx*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
}

}  // namespace
