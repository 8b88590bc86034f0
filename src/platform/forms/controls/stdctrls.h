// Standard controls: labels, buttons, group boxes, combo boxes and list boxes (listbox.h), each a
// standard Qt widget, so that accessibility tools read their captions, roles and places as Qt
// exposes them.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/listbox.h"
#include "platform/forms/controls/widgetcontrol.h"

// A label: text shown as it is (never as rich text). The base of TLabel and of link labels.
class TCustomLabel : public forms::WidgetControl<QLabel, TControl> {
 public:
  explicit TCustomLabel(TComponent* owner);

  // AutoSize (on by default): the label is sized to its text in its font, keeping its left and top.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool auto_size);
  // Transparent: the parent shows through instead of the label's Color.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);

  // Placed on a parent, an auto-sized label takes the size of its text in the parent's font.
  void SetParent(TWinControl* parent) override;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void AdjustBounds();

 private:
  void ApplyBackground();

  bool auto_size_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

// A push button; OnClick runs on a click by mouse or keyboard.
class TButton : public forms::WidgetControl<QPushButton, TWinControl> {
 public:
  explicit TButton(TComponent* owner);

 protected:
  // Enter and the keypad's Enter press a focused button, as Space does.
  bool event(QEvent* event) override;
  void CaptionChanged() override;
  bool ClicksOnRelease() const override { return false; }
};

// A frame with a caption around other controls. A child's Left and Top count from the group
// box's top-left corner, the caption's area included. The caption sits on the frame's top line,
// so that the frame begins half a line down, where the children's places expect it.
//
// The controls inside are clipped to the inside of the frame: a long caption of a label there
// ends at the frame instead of running through it.
class TGroupBox : public forms::WidgetControl<QGroupBox, TWinControl> {
 public:
  explicit TGroupBox(TComponent* owner);

  // The part of the group box that the controls inside may paint on, in its coordinates.
  QRect InsideFrame() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void CaptionChanged() override;

 private:
  void ClipChild(QWidget* child) const;
  void ClipChildren() const;
};

enum TComboBoxStyle {
  csDropDown,      // an edit field with a list
  csDropDownList,  // a list only: the text is always an item's or empty
};

// The item list of a combo box; it lives and dies with its combo box.
class TComboBoxStrings {
 public:
  explicit TComboBoxStrings(QComboBox* combo) : combo_(combo) {}

  // Appends an item; returns its index. The selection does not change.
  int Add(const UnicodeString& text);
  int Count() const;
  UnicodeString operator[](int index) const;
  void Clear();

 private:
  QComboBox* combo_;
};

class TComboBox : public forms::WidgetControl<QComboBox, TWinControl> {
 public:
  explicit TComboBox(TComponent* owner);

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  TComboBoxStrings& Items() { return items_; }
  const TComboBoxStrings& Items() const { return items_; }
  // The selected item, -1 for none. A value outside the items selects none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // csDropDownList: the selected item's text, empty with none selected; csDropDown: the edit text.
  UnicodeString Text() const;

  // Drops the list down, made now if it was not yet, in the combo box's font.
  void showPopup() override;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool ClicksOnRelease() const override { return false; }

 private:
  // Makes the widget editable (csDropDown) or not, keeping the selection. Done when the combo box
  // first shows, and at once for a style set after that.
  void ApplyStyle();

  bool style_applied_ = false;
  TComboBoxStyle style_ = csDropDown;
  TComboBoxStrings items_;
};
