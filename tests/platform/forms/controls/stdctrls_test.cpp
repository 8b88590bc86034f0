#include "platform/forms/controls/stdctrls.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <memory>

#include "platform/forms/application/forms.h"

namespace {

QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

QAccessible::Role AccessibleRole(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible != nullptr ? accessible->role() : QAccessible::NoRole;
}

class StdCtrlsTest : public ::testing::Test {
 protected:
  StdCtrlsTest() : form_(std::make_unique<TForm>(nullptr)) {}
  template <class T>
  T* Place() {
    auto* control = new T(form_.get());
    control->SetParent(form_.get());
    return control;
  }
  std::unique_ptr<TForm> form_;
};

TEST_F(StdCtrlsTest, AnAutoSizedLabelTakesTheSizeOfItsText) {
  auto* label = Place<TLabel>();
  label->SetLeft(16);
  label->SetTop(18);
  EXPECT_TRUE(label->AutoSize());
  const QFontMetrics metrics(label->font());

  label->SetCaption(u"        ");
  EXPECT_EQ(label->Width(), metrics.horizontalAdvance(QStringLiteral("        ")));
  EXPECT_EQ(label->Height(), metrics.height());

  label->SetCaption(u"a_rather_long_firmware_file_name.hex");
  EXPECT_EQ(label->Width(),
            metrics.horizontalAdvance(QStringLiteral("a_rather_long_firmware_file_name.hex")));
  EXPECT_EQ(label->Left(), 16);
  EXPECT_EQ(label->Top(), 18);

  label->SetCaption(u"");  // still a line high
  EXPECT_EQ(label->Height(), metrics.height());
  EXPECT_GT(label->Width(), 0);

  label->SetAutoSize(false);
  label->SetBounds(16, 18, 50, 13);
  label->SetCaption(u"no longer sized to this text");
  EXPECT_EQ(label->Width(), 50);
}

TEST_F(StdCtrlsTest, ALabelFollowsAFontChangeOfItsParent) {
  auto* label = Place<TLabel>();
  label->SetCaption(u"Sized");
  form_->Font()->SetHeight(-20);
  EXPECT_EQ(label->Height(), QFontMetrics(label->font()).height());
  EXPECT_EQ(label->font().pixelSize(), 20);
}

TEST_F(StdCtrlsTest, ALabelShowsItsCaptionAsWrittenNeverAsMarkup) {
  auto* label = Place<TLabel>();
  label->SetCaption(u"<b>R&D</b> main.hex");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QStringLiteral("<b>R&D</b> main.hex"));
  EXPECT_EQ(label->Width(),
            QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("<b>R&D</b> main.hex")));
}

TEST_F(StdCtrlsTest, CaptionsAreWhatAccessibilityToolsRead) {
  auto* button = Place<TButton>();
  auto* box = Place<TGroupBox>();
  auto* label = Place<TLabel>();
  button->SetCaption(u"Update firmware...");
  box->SetCaption(u"Port");
  label->SetCaption(u"main.hex");
  form_->SetCaption(u"SorixUpdater 140309");
  EXPECT_EQ(AccessibleName(button), QStringLiteral("Update firmware..."));
  EXPECT_EQ(AccessibleName(box), QStringLiteral("Port"));
  EXPECT_EQ(AccessibleName(label), QStringLiteral("main.hex"));
  EXPECT_EQ(AccessibleName(form_.get()), QStringLiteral("SorixUpdater 140309"));
  EXPECT_EQ(AccessibleRole(button), QAccessible::PushButton);
  EXPECT_EQ(AccessibleRole(box), QAccessible::Grouping);
  EXPECT_EQ(AccessibleRole(label), QAccessible::StaticText);

  // In step when the caption changes.
  button->SetCaption(u"Start");
  label->SetCaption(u"other.hex");
  EXPECT_EQ(AccessibleName(button), QStringLiteral("Start"));
  EXPECT_EQ(AccessibleName(label), QStringLiteral("other.hex"));
}

TEST_F(StdCtrlsTest, AButtonClicksByMouseOrKeyboardOnce) {
  auto* button = Place<TButton>();
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
  };
  button->click();
  EXPECT_EQ(clicks, 1);
  button->OnClick = nullptr;  // unassigned: skipped
  button->click();
  EXPECT_EQ(clicks, 1);
}

TEST_F(StdCtrlsTest, EnterOrSpaceOnAFocusedButtonPressesIt) {
  auto* button = Place<TButton>();
  auto* other = Place<TButton>();
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  other->OnClick = [&](TObject*) { ADD_FAILURE() << "the button without the focus clicked"; };
  form_->Show();
  QApplication::setActiveWindow(form_.get());
  button->SetFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers, bool repeat = false) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QApplication::sendEvent(QApplication::focusWidget(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(), repeat);
    QApplication::sendEvent(QApplication::focusWidget(), &up);
  };
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    int clicks;
  };
  const Case cases[] = {
      {Qt::Key_Return, Qt::NoModifier, false, 1},
      {Qt::Key_Enter, Qt::KeypadModifier, false, 1},  // the keypad's Enter
      {Qt::Key_Space, Qt::NoModifier, false, 1},
      {Qt::Key_Return, Qt::NoModifier, true, 0},  // a held key: once, on its first press
      {Qt::Key_Return, Qt::ControlModifier, false, 0},
      {Qt::Key_Return, Qt::AltModifier, false, 0},
      {Qt::Key_A, Qt::NoModifier, false, 0},
  };
  for (const Case& c : cases) {
    clicks = 0;
    press(c.key, c.modifiers, c.repeat);
    EXPECT_EQ(clicks, c.clicks) << "key " << c.key << " modifiers " << c.modifiers.toInt();
  }
  form_->Hide();
}

TEST_F(StdCtrlsTest, AGroupBoxShowsItsCaptionAsTitle) {
  auto* box = Place<TGroupBox>();
  box->SetCaption(u"Firmware file");
  EXPECT_EQ(box->title(), QStringLiteral("Firmware file"));
  EXPECT_EQ(box->Caption(), u"Firmware file");
}

TEST_F(StdCtrlsTest, AGroupBoxFrameBeginsHalfACaptionLineDown) {
  auto* box = Place<TGroupBox>();
  box->SetBounds(8, 64, 297, 41);
  box->SetCaption(u"Firmware file");
  auto* combo = new TComboBox(form_.get());
  combo->SetParent(box);
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const int line = QFontMetrics(box->font()).height();
  const QRect frame =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
  const QRect label =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
  // The caption sits on the frame's top line, so a child placed 18 pixels down is well inside.
  EXPECT_EQ(frame, QRect(0, line / 2, 297, 41 - line / 2));
  EXPECT_EQ(label.top(), 0);
  EXPECT_EQ(label.height(), line);
  EXPECT_GE(label.width(), QFontMetrics(box->font()).horizontalAdvance(box->title()));
  EXPECT_LT(frame.top(), 18);
  // The controls inside keep the application's style.
  EXPECT_EQ(combo->style(), QApplication::style());
}

// A long file name in a group box ends at the frame: the controls inside are clipped to it.
TEST_F(StdCtrlsTest, ControlsInAGroupBoxAreClippedToTheInsideOfItsFrame) {
  form_->SetBounds(0, 0, 320, 120);
  auto* box = Place<TGroupBox>();
  box->SetBounds(8, 64, 297, 41);
  box->SetCaption(u"Firmware file");
  auto* label = new TLabel(form_.get());
  label->SetParent(box);
  label->SetLeft(16);
  label->SetTop(18);
  label->SetCaption(u"short.hex");
  form_->Show();
  const QRect inside = box->InsideFrame();
  EXPECT_LT(inside.right(), 297 - 2);
  EXPECT_TRUE(label->mask().isEmpty()) << "a label well inside needs no clipping";

  label->SetCaption(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.hex");
  ASSERT_GT(label->Left() + label->Width(), 297);
  EXPECT_EQ(label->mask().boundingRect().translated(label->pos()),
            inside.intersected(label->geometry()));

  // What shows: the frame's right edge is the same in the label's rows as in the rows below it.
  const QImage image = box->grab().toImage();
  const int frame_x = inside.right() + 1;
  const int row_below = label->Top() + label->Height() + 4;
  ASSERT_LT(row_below, inside.bottom());
  for (int y = label->Top(); y < label->Top() + label->Height(); ++y) {
    for (int x = frame_x; x < 297; ++x) {
      EXPECT_EQ(image.pixel(x, y), image.pixel(x, row_below)) << x << "," << y;
    }
  }

  // Short again, the label is whole; a control wholly on the frame shows nothing.
  label->SetCaption(u"short.hex");
  EXPECT_TRUE(label->mask().isEmpty());
  label->SetLeft(296);
  EXPECT_FALSE(label->mask().isEmpty());
  EXPECT_FALSE(label->mask().intersects(label->rect()));
  form_->Hide();
}

TEST_F(StdCtrlsTest, AComboBoxAddsItemsWithoutSelectingOne) {
  auto* combo = Place<TComboBox>();
  combo->SetStyle(csDropDownList);
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->ItemIndex(), -1);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(combo->Items().Add(u"COM" + IntToStr(n)), n - 1);
  }
  EXPECT_EQ(combo->Items().Count(), 20);
  EXPECT_EQ(combo->Items()[0], u"COM1");
  EXPECT_EQ(combo->Items()[19], u"COM20");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"");

  combo->SetItemIndex(2);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Text(), u"COM3");
  combo->Items().Add(u"COM21");  // adding keeps the selection
  EXPECT_EQ(combo->ItemIndex(), 2);

  combo->SetItemIndex(-1);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"");
  combo->SetItemIndex(5);
  combo->SetItemIndex(99);  // outside the items: none
  EXPECT_EQ(combo->ItemIndex(), -1);

  combo->Items().Clear();
  EXPECT_EQ(combo->Items().Count(), 0);
  EXPECT_EQ(combo->ItemIndex(), -1);
}

// The edit field follows the style in force when the combo box first shows: a list-only combo box
// never makes one. Later changes take effect at once.
TEST_F(StdCtrlsTest, TheEditFieldFollowsTheStyleWhenTheComboBoxShows) {
  auto* list = Place<TComboBox>();
  list->SetStyle(csDropDownList);
  list->Items().Add(u"COM1");
  list->Items().Add(u"COM2");
  list->SetItemIndex(1);
  auto* edit = Place<TComboBox>();
  edit->Items().Add(u"COM1");
  form_->Show();
  EXPECT_FALSE(list->isEditable());
  EXPECT_EQ(list->lineEdit(), nullptr);
  EXPECT_EQ(list->Text(), u"COM2");
  EXPECT_TRUE(edit->isEditable());
  EXPECT_EQ(edit->Text(), u"");

  list->SetStyle(csDropDown);
  EXPECT_TRUE(list->isEditable());
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Text(), u"COM2");
  edit->SetStyle(csDropDownList);
  EXPECT_FALSE(edit->isEditable());
  EXPECT_EQ(edit->ItemIndex(), -1);
  form_->Hide();
}

// The drop-down list is made when it first drops down (not by every font change before), and
// shows in the combo box's font all the same, also after later changes.
TEST_F(StdCtrlsTest, TheDropDownListIsMadeWhenNeededInTheComboBoxsFont) {
  form_->Font()->SetName(u"Tahoma");
  form_->Font()->SetHeight(-11);
  auto* combo = Place<TComboBox>();
  combo->SetStyle(csDropDownList);
  combo->Items().Add(u"COM1");
  form_->Font()->SetHeight(-13);
  form_->Show();
  EXPECT_EQ(combo->findChild<QAbstractItemView*>(), nullptr);
  combo->showPopup();
  QWidget* list = combo->view()->window();
  EXPECT_NE(list, combo);
  EXPECT_EQ(list->font(), combo->font());
  EXPECT_EQ(list->font().pixelSize(), 13);
  combo->hidePopup();
  form_->Font()->SetHeight(-15);
  EXPECT_EQ(combo->view()->window()->font().pixelSize(), 15);
  form_->Hide();
}

TEST_F(StdCtrlsTest, AnEditableComboBoxTextIsItsEditText) {
  auto* combo = Place<TComboBox>();
  EXPECT_EQ(combo->Style(), csDropDown);
  form_->Show();  // the edit field is made when the combo box first shows
  EXPECT_TRUE(combo->isEditable());
  combo->Items().Add(u"COM1");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"");
  combo->setEditText(QStringLiteral("typed"));
  EXPECT_EQ(combo->Text(), u"typed");
  form_->Hide();
}

}  // namespace
