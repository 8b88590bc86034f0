#include "platform/forms/controls/stdctrls.h"

#include <qdrawutil.h>
#include <QAbstractItemView>
#include <QChildEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>

#include <cassert>

#include "platform/forms/qt/qtstring.h"

// ---- TCustomLabel -------------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : WidgetControl(owner) {
  // A caption such as a file name must show as written, never be read as markup.
  setTextFormat(Qt::PlainText);
  setMargin(0);
  setIndent(0);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetAlignment(taLeftJustify);
  // Sized to its text once it is placed, in the font it takes from its parent (measuring it in
  // the default font first would load that font for nothing).
}

void TCustomLabel::SetParent(TWinControl* parent) {
  TControl::SetParent(parent);
  AdjustBounds();
}

void TCustomLabel::CaptionChanged() {
  setText(forms::ToQString(Caption()));
  setAccessibleName(forms::ToQString(Caption()));
  AdjustBounds();
}

void TCustomLabel::FontChanged() {
  AdjustBounds();
}

void TCustomLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustBounds();
}

void TCustomLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  ApplyBackground();
}

void TCustomLabel::ApplyBackground() {
  if (transparent_) {
    setAutoFillBackground(false);
  } else {
    SetParentColor(ParentColor());  // paints Color unless the parent's colour is used
  }
}

void TCustomLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (alignment == taRightJustify) {
    horizontal = Qt::AlignRight;
  } else if (alignment == taCenter) {
    horizontal = Qt::AlignHCenter;
  }
  setAlignment(horizontal | Qt::AlignTop);
}

void TCustomLabel::AdjustBounds() {
  if (!auto_size_ || Parent() == nullptr) {
    return;
  }
  // An empty caption still takes the height of a line (the size of one space).
  const QString text = Caption().empty() ? QStringLiteral(" ") : forms::ToQString(Caption());
  const QSize size = QFontMetrics(font()).size(0, text);
  const int right = Left() + Width();
  int left = Left();
  if (alignment_ == taRightJustify) {
    left = right - size.width();
  }
  SetBounds(left, Top(), size.width(), size.height());
}

// ---- TButton ------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : WidgetControl(owner) {
  setAutoDefault(false);
  QObject::connect(this, &QPushButton::clicked, this,
                   [this] { forms::CallProtected(this, [this] { Click(); }); });
}

bool TButton::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Enter (either key) presses a focused button, as Space does; a held key presses it once.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!key->isAutoRepeat()) {
        click();
      }
      return true;
    }
  }
  return WidgetControl::event(event);
}

void TButton::CaptionChanged() {
  setText(forms::ToQString(Caption()));
}

// ---- TGroupBox ----------------------------------------------------------------------------

namespace {

// Draws a group box with its caption on the frame's top line, the frame beginning half a caption
// line down, as the framework draws it; the rest is the application's style. A style of its own
// (not a style sheet) so that the controls inside keep the application's look.
class GroupBoxStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const int line = option->fontMetrics.height();
    switch (part) {
      case SC_GroupBoxFrame:
        return option->rect.adjusted(0, line / 2, 0, 0);
      case SC_GroupBoxLabel: {
        const int width = option->fontMetrics.size(Qt::TextShowMnemonic, box->text).width();
        return QRect(option->rect.x() + 7, option->rect.y(), width + 4, line);
      }
      case SC_GroupBoxContents:
        return option->rect.adjusted(1, line, -1, -1);
      case SC_GroupBoxCheckBox:
        return QRect();
      default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    const QRect label = box->text.isEmpty()
                            ? QRect()
                            : subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    const QRect frame = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    painter->save();
    if (!label.isEmpty()) {
      // The caption interrupts the frame's line.
      painter->setClipRegion(QRegion(option->rect).subtracted(QRegion(label)));
    }
    // An etched line, drawn here: the base style's group box frame makes room for a caption
    // above itself.
    qDrawShadeRect(painter, frame, box->palette, true, 1, 0);
    painter->restore();
    if (!label.isEmpty()) {
      proxy()->drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                            (box->state & State_Enabled) != 0, box->text, QPalette::WindowText);
    }
  }
};

// The one group box style of the application, made on first use and gone with the application.
GroupBoxStyle* SharedGroupBoxStyle() {
  static QPointer<GroupBoxStyle> style;
  if (style == nullptr) {
    style = new GroupBoxStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

}  // namespace

TGroupBox::TGroupBox(TComponent* owner) : WidgetControl(owner) {
  // The style comes when the group box is polished (placed and about to show): given now, it
  // would measure the caption in the default font, loading that font for nothing.
}

bool TGroupBox::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
      // Shared by every group box: each style of its own would make a base style of its own.
      if (style() != SharedGroupBoxStyle()) {
        setStyle(SharedGroupBoxStyle());
      }
      break;
    case QEvent::ChildAdded:
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
        child->installEventFilter(this);
        ClipChild(child);
      }
      break;
    case QEvent::ChildRemoved:
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
        child->removeEventFilter(this);
        child->clearMask();
      }
      break;
    case QEvent::Resize:
    case QEvent::FontChange:
    case QEvent::StyleChange:
      ClipChildren();
      break;
    default:
      break;
  }
  return WidgetControl::event(event);
}

bool TGroupBox::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      watched->isWidgetType() && watched->parent() == this) {
    ClipChild(static_cast<QWidget*>(watched));
  }
  return QGroupBox::eventFilter(watched, event);
}

QRect TGroupBox::InsideFrame() const {
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect frame =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
  // The etched frame is two lines wide.
  return frame.adjusted(2, 2, -2, -2);
}

void TGroupBox::ClipChild(QWidget* child) const {
  if (child->isWindow()) {
    return;
  }
  const QRect inside = InsideFrame();
  if (inside.contains(child->geometry())) {
    child->clearMask();
    return;
  }
  const QRect visible = inside.translated(-child->pos()).intersected(child->rect());
  // An empty mask would mean no mask at all: a child wholly on the frame keeps a mask that
  // shows none of it.
  child->setMask(visible.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(visible));
}

void TGroupBox::ClipChildren() const {
  for (QObject* object : children()) {
    if (auto* child = qobject_cast<QWidget*>(object)) {
      ClipChild(child);
    }
  }
}

void TGroupBox::CaptionChanged() {
  setTitle(forms::ToQString(Caption()));
}

// ---- TComboBox ----------------------------------------------------------------------------

int TComboBoxStrings::Add(const UnicodeString& text) {
  const int selected = combo_->currentIndex();
  combo_->addItem(forms::ToQString(text));
  // Qt selects the first item put into an empty list; the framework leaves the selection alone.
  if (combo_->currentIndex() != selected) {
    combo_->setCurrentIndex(selected);
  }
  return combo_->count() - 1;
}

int TComboBoxStrings::Count() const {
  return combo_->count();
}

UnicodeString TComboBoxStrings::operator[](int index) const {
  assert(index >= 0 && index < Count());
  return forms::FromQString(combo_->itemText(index));
}

void TComboBoxStrings::Clear() {
  combo_->clear();
}

TComboBox::TComboBox(TComponent* owner) : WidgetControl(owner), items_(this) {
  // The edit field of csDropDown is made when the combo box first shows, not here: a combo box
  // given another style after it is made (as forms do) never pays for an edit field (and the
  // drop-down list that making one brings) that it does not keep.
}

bool TComboBox::event(QEvent* event) {
  if (event->type() == QEvent::Show && !style_applied_) {
    ApplyStyle();
  }
  return WidgetControl::event(event);
}

void TComboBox::changeEvent(QEvent* event) {
  // QComboBox makes its whole drop-down list (view, delegate, popup window) only to hand it a
  // new font. Until the list exists, the font reaches it when it is made (showPopup).
  if (event->type() == QEvent::FontChange && findChild<QAbstractItemView*>() == nullptr) {
    updateGeometry();
    // Past QComboBox's handler on purpose.
    QWidget::changeEvent(event);  // NOLINT(bugprone-parent-virtual-call)
    return;
  }
  QComboBox::changeEvent(event);
}

void TComboBox::showPopup() {
  QWidget* list = view()->window();  // made here at the latest
  if (list != this && list->font() != font()) {
    list->setFont(font());
    view()->doItemsLayout();
  }
  QComboBox::showPopup();
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  if (style_applied_) {
    ApplyStyle();
  }
}

void TComboBox::ApplyStyle() {
  style_applied_ = true;
  const int selected = currentIndex();
  setEditable(style_ == csDropDown);
  setCurrentIndex(selected);
  if (style_ == csDropDown && selected < 0 && lineEdit() != nullptr) {
    lineEdit()->clear();
  }
}

int TComboBox::ItemIndex() const {
  return currentIndex();
}

void TComboBox::SetItemIndex(int index) {
  setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

UnicodeString TComboBox::Text() const {
  return forms::FromQString(currentText());
}
