/*
 * Wraps Qt widgets as a tree of controls with bounds, fonts, colours, tab order and event
 * handlers. Qt events enter through HandleEvent: TWinControl deals with keys, focus and file drops
 * and passes the rest to TControl. Both turn them into virtual calls or messages run under
 * forms::CallProtected, whose default ends are the handlers such as OnClick. A handler may free
 * the control, so code that goes on after one first checks a QPointer to the widget. Font changes
 * travel down the tree through the children that follow their parent's font.
 */
#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/controls_testing.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/forms/messaging/droplist.h"
#include "platform/forms/qt/qtpath.h"
#include "platform/forms/qt/qtstring.h"

namespace {

// Carries a drop handle to a control's widget as a posted event. A handle never taken (the widget
// or the event loop gone first) is freed with the event.
class DropFilesEvent final : public QEvent {
 public:
  explicit DropFilesEvent(HDROP drop) : QEvent(EventType()), drop_(drop) {}
  DropFilesEvent(const DropFilesEvent&) = delete;
  DropFilesEvent& operator=(const DropFilesEvent&) = delete;
  ~DropFilesEvent() override {
    if (drop_ != nullptr) {
      DragFinish(drop_);
    }
  }

  // Passes ownership of the handle to the caller; the null left behind keeps the destructor from
  // freeing it as well.
  HDROP Take() { return std::exchange(drop_, nullptr); }

  // The number is registered with Qt on first use and then kept, so the posting and the receiving
  // side compare the same value.
  static QEvent::Type EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

 private:
  HDROP drop_;
};

// The client extent of a control whose outer extent, frame included, is outer: never below 0,
// and without overflow for any outer.
int ClientExtent(int outer, int frame) {
  // Comparing first avoids the subtraction for small values: with a frame of 8, outer 108 gives
  // 100, while 5 or INT_MIN gives 0.
  return outer > frame ? outer - frame : 0;
}

// Returns false and leaves button untouched for other buttons (a back button, for instance);
// HandleEvent then raises no mouse handler.
bool ToMouseButton(Qt::MouseButton qt_button, TMouseButton& button) {
  switch (qt_button) {
    case Qt::LeftButton:
      button = mbLeft;
      return true;
    case Qt::RightButton:
      button = mbRight;
      return true;
    case Qt::MiddleButton:
      button = mbMiddle;
      return true;
    default:
      return false;
  }
}

// Builds a bit set: Shift held with the left button gives ssShift | ssLeft. Key events pass
// Qt::NoButton and so report modifiers alone.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) {
    shift |= ssShift;
  }
  if (modifiers & Qt::AltModifier) {
    shift |= ssAlt;
  }
  if (modifiers & Qt::ControlModifier) {
    shift |= ssCtrl;
  }
  if (buttons & Qt::LeftButton) {
    shift |= ssLeft;
  }
  if (buttons & Qt::RightButton) {
    shift |= ssRight;
  }
  if (buttons & Qt::MiddleButton) {
    shift |= ssMiddle;
  }
  return shift;
}

// Keeps the URLs that convert to a local path, in their order, and skips the others. A drop of web
// links alone gives an empty list, which HandleEvent takes as nothing to accept.
std::vector<UnicodeString> LocalFiles(const QMimeData* mime) {
  std::vector<UnicodeString> paths;
  if (mime == nullptr || !mime->hasUrls()) {
    return paths;
  }
  for (const QUrl& url : mime->urls()) {
    if (std::optional<UnicodeString> path = forms::FromLocalFileUrl(url)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

// When set, replaces the platform's answer; an empty optional goes back to asking Qt.
std::optional<bool> g_positions_reported_for_testing;

}  // namespace

namespace forms {

bool PlatformReportsWindowPositions(std::u16string_view platform_name) {
  constexpr std::u16string_view kWayland = u"wayland";
  // Compares a prefix, so "wayland-egl" counts as Wayland too. substr stops at the end of a
  // shorter name: "xcb" is compared whole and gives true.
  return !os::SameTextIgnoringCase(platform_name.substr(0, kWayland.size()), kWayland);
}

bool WindowPositionsReported() {
  if (g_positions_reported_for_testing) {
    return *g_positions_reported_for_testing;
  }
  return PlatformReportsWindowPositions(FromQString(QGuiApplication::platformName()));
}

void SetWindowPositionsReportedForTesting(std::optional<bool> reported) {
  g_positions_reported_for_testing = reported;
}

}  // namespace forms

// ---- TControl -----------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
  assert(widget_ != nullptr);
  widget_->setMouseTracking(true);  // MouseMove is raised without a button held, too
  // A change made directly to the font ends the following of the parent's font. applying_font_
  // marks copies taken from the parent, which must not have that effect; FontObjectChanged runs in
  // both cases.
  font_.OnChange = [this](TObject*) {
    if (!applying_font_) {
      parent_font_ = false;
      ApplyFont();
    }
    FontObjectChanged();
  };
}

TControl::~TControl() {
  // Leaving the parent's lists here keeps the parent from later reaching a destroyed child.
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
    parent_ = nullptr;
  }
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) {
    return;
  }
  assert(parent != this);
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
  }
  parent_ = parent;
  widget_->setParent(parent != nullptr ? parent->Widget() : nullptr);
  if (parent != nullptr) {
    parent->InsertControl(this);
    // The flag must be up during Assign, or the font's change handler would take the copy for a
    // font of the control's own and clear parent_font_.
    if (parent_font_) {
      applying_font_ = true;
      font_.Assign(parent->font_);
      applying_font_ = false;
    }
  }
  // Qt hides a widget that changes parents; a control shows as its Visible setting says. It keeps
  // the size it is given: Qt must not size it to its contents when it shows.
  widget_->setAttribute(Qt::WA_Resized);
  widget_->setVisible(visible_ && parent != nullptr);
}

int TControl::FrameExtraWidth() const {
  // Only a top-level window has a window manager's frame: a client width of 400 within a frame of
  // 408 gives 8, and a child control gives 0.
  return widget_->isWindow() ? widget_->frameGeometry().width() - widget_->width() : 0;
}

int TControl::FrameExtraHeight() const {
  return widget_->isWindow() ? widget_->frameGeometry().height() - widget_->height() : 0;
}

int TControl::Left() const {
  // For a window, Qt's x() and y() give the corner of the frame, which matches Width and Height
  // counting the frame in.
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width() + FrameExtraWidth();
}
int TControl::Height() const {
  return widget_->height() + FrameExtraHeight();
}
bool TControl::PositionReported() const {
  // A child's place within its parent is known on every platform; only a window's own position
  // depends on what the platform reports.
  return !widget_->isWindow() || forms::WindowPositionsReported();
}
int TControl::ClientWidth() const {
  return widget_->width();
}
int TControl::ClientHeight() const {
  return widget_->height();
}

void TControl::SetLeft(int left) {
  // The single-value setters pass the other three values through SetBounds, which keeps the
  // clamping and the frame arithmetic in one place.
  SetBounds(left, Top(), Width(), Height());
}
void TControl::SetTop(int top) {
  SetBounds(Left(), top, Width(), Height());
}
void TControl::SetWidth(int width) {
  SetBounds(Left(), Top(), width, Height());
}
void TControl::SetHeight(int height) {
  SetBounds(Left(), Top(), Width(), height);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Qt keeps a widget's right and bottom edges as ints: a position near the end of the int range
  // (a settings file can hold any) would overflow them.
  left = forms::ClampWindowPosition(left);
  top = forms::ClampWindowPosition(top);
  if (left != Left() || top != Top()) {
    widget_->move(left, top);
  }
  // The sizes given are outer ones but Qt resizes the client area: with a frame 8 wide, a width of
  // 408 becomes a client width of 400.
  ResizeClient(ClientExtent(width, FrameExtraWidth()), ClientExtent(height, FrameExtraHeight()));
}

void TControl::SetClientWidth(int width) {
  // This is a client extent already, so no frame is taken off; a negative value becomes 0.
  ResizeClient(std::max(0, width), ClientHeight());
}
void TControl::SetClientHeight(int height) {
  ResizeClient(ClientWidth(), std::max(0, height));
}

void TControl::ResizeClient(int width, int height) {
  if (width != widget_->width() || height != widget_->height()) {
    widget_->resize(width, height);
  }
}

void TControl::SetCaption(const UnicodeString& caption) {
  // CaptionChanged is thus called only when the text really differs.
  if (caption == caption_) {
    return;
  }
  caption_ = caption;
  CaptionChanged();
}

void TControl::SetVisible(bool visible) {
  // The setting is remembered even without a parent, and SetParent applies it once there is one.
  visible_ = visible;
  // A control without a parent is not on any form, so it shows nowhere.
  widget_->setVisible(visible && parent_ != nullptr);
}

bool TControl::Enabled() const {
  // Also false when an ancestor within the window is disabled, so it can stay false after
  // SetEnabled(true).
  return widget_->isEnabledTo(nullptr);
}
void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}

void TControl::SetParentFont(bool parent_font) {
  if (parent_font == parent_font_) {
    return;
  }
  parent_font_ = parent_font;
  if (parent_font) {
    // Qt's inheritance takes over again: forget what was set on the widget.
    widget_->setFont(QFont());
    widget_->setPalette(QPalette());
    if (parent_ != nullptr) {
      applying_font_ = true;
      font_.Assign(parent_->font_);
      applying_font_ = false;
    }
  } else {
    // parent_font_ is already false here, so ApplyFont sets the font last copied from the parent
    // on the widget, which from now on keeps it.
    ApplyFont();
  }
}

void TControl::ApplyFont() {
  // A control that follows its parent gets nothing set on its widget: an explicit font or palette
  // there would override what Qt passes down.
  if (!parent_font_) {
    widget_->setFont(forms::ToQFont(font_));
    QPalette palette = widget_->palette();
    const QColor text = forms::ToQColor(font_.Color());
    // Qt widgets take their text colour from different roles: labels from WindowText, buttons from
    // ButtonText, edit fields from Text.
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    widget_->setPalette(palette);
  }
  // Children that follow this font keep their copy of it in step; Qt repaints them in it.
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : self->controls_) {
      // The walk stops at a child with a font of its own; the controls below that child follow the
      // child's font, not this one.
      if (child->parent_font_) {
        child->applying_font_ = true;
        child->font_.Assign(font_);
        child->applying_font_ = false;
        // While the flag is up the child's change handler skips ApplyFont, so it is called here to
        // carry the font on to the grandchildren.
        child->ApplyFont();
      }
    }
  }
}

void TControl::SetColor(TColor color) {
  color_ = color;
  // Choosing a colour ends the following of the parent's, even when the colour equals the
  // parent's.
  parent_color_ = false;
  ApplyColor();
}

void TControl::SetParentColor(bool parent_color) {
  parent_color_ = parent_color;
  ApplyColor();
}

void TControl::ApplyColor() {
  if (parent_color_) {
    // Without its own fill the widget lets the parent's background show through. color_ is kept,
    // so SetParentColor(false) brings the earlier colour back.
    widget_->setAutoFillBackground(false);
    ColorChanged();
    return;
  }
  // Starting from the current palette preserves the text colours that ApplyFont may have set.
  QPalette palette = widget_->palette();
  palette.setColor(QPalette::Window, forms::ToQColor(color_));
  widget_->setPalette(palette);
  // The palette entry alone does not make a plain widget paint its background; this makes Qt fill
  // it before the paint event.
  widget_->setAutoFillBackground(true);
  ColorChanged();
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  switch (cursor) {
    case crArrow:
      widget_->setCursor(Qt::ArrowCursor);
      break;
    case crIBeam:
      widget_->setCursor(Qt::IBeamCursor);
      break;
    case crHourGlass:
      widget_->setCursor(Qt::WaitCursor);
      break;
    case crHandPoint:
      widget_->setCursor(Qt::PointingHandCursor);
      break;
    default:
      // Other values drop the widget's own cursor, so the parent's shows, while cursor_ still
      // remembers the value asked for.
      widget_->unsetCursor();
      break;
  }
}

void TControl::Invalidate() {
  // Queues a paint and lets Qt merge repeated calls, whereas Repaint paints before it returns.
  widget_->update();
}
void TControl::Repaint() {
  widget_->repaint();
}

// Goes straight to WndProc without a queue, so handling is over when this returns. Result starts
// at 0, which is the answer when no handler sets one.
LRESULT TControl::Perform(UINT msg, WPARAM wparam, LPARAM lparam) {
  TMessage message{msg, wparam, lparam, 0};
  WndProc(message);
  return message.Result;
}

void TControl::DefaultHandler(TMessage& message) {
  switch (message.Msg) {
    case CM_MOUSEENTER:
      if (OnMouseEnter) {
        OnMouseEnter(this);
      }
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) {
        OnMouseLeave(this);
      }
      break;
    default:
      break;
  }
}

void TControl::Click() {
  if (OnClick) {
    OnClick(this);
  }
}

void TControl::DblClick() {
  if (OnDblClick) {
    OnDblClick(this);
  }
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) {
    OnMouseDown(this, button, shift, x, y);
  }
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) {
    OnMouseMove(this, shift, x, y);
  }
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) {
    OnMouseUp(this, button, shift, x, y);
  }
}

bool TControl::HandleEvent(QEvent* event) {
  // A handler may free the control; the event must then go no further.
  const QPointer<QWidget> alive(widget_);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      TMouseButton button{};
      if (!ToMouseButton(mouse->button(), button)) {
        break;
      }
      TShiftState shift = ShiftOf(mouse->modifiers(), mouse->buttons());
      // Qt sends this event in place of the second press. With clicks on release, a double click
      // therefore gives MouseDown, MouseUp, Click, MouseDown with ssDouble, DblClick, MouseUp,
      // Click.
      if (event->type() == QEvent::MouseButtonDblClick) {
        shift |= ssDouble;
      }
      // Recorded before MouseDown runs, because the control's members may be gone afterwards.
      if (button == mbLeft) {
        left_pressed_ = true;
      }
      const QPoint at = mouse->position().toPoint();
      forms::CallProtected(this, [&] { MouseDown(button, shift, at.x(), at.y()); });
      if (button == mbLeft && (shift & ssDouble) != 0 && alive) {
        forms::CallProtected(this, [&] { DblClick(); });
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      TMouseButton button{};
      if (!ToMouseButton(mouse->button(), button)) {
        break;
      }
      const QPoint at = mouse->position().toPoint();
      // Decided before MouseUp runs, which may free or resize the control. A press that began here
      // but is released outside gives MouseUp without Click.
      const bool click =
          button == mbLeft && left_pressed_ && ClicksOnRelease() && widget_->rect().contains(at);
      if (button == mbLeft) {
        left_pressed_ = false;
      }
      forms::CallProtected(this, [&] {
        MouseUp(button, ShiftOf(mouse->modifiers(), mouse->buttons()), at.x(), at.y());
      });
      if (click && alive) {
        forms::CallProtected(this, [&] { Click(); });
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      forms::CallProtected(
          this, [&] { MouseMove(ShiftOf(mouse->modifiers(), mouse->buttons()), at.x(), at.y()); });
      break;
    }
    case QEvent::Enter:
      // Qt may repeat an enter (a modal window closing over the control); the notification
      // comes once per stay.
      if (!mouse_inside_) {
        mouse_inside_ = true;
        forms::CallProtected(this, [&] { Perform(CM_MOUSEENTER, 0, 0); });
      }
      break;
    case QEvent::Leave:
      if (mouse_inside_) {
        mouse_inside_ = false;
        forms::CallProtected(this, [&] { Perform(CM_MOUSELEAVE, 0, 0); });
      }
      break;
    case QEvent::FontChange:
      // Qt sends this for an inherited font as well, so it also reaches controls whose own font
      // was not set.
      FontChanged();
      break;
    default:
      break;
  }
  // True means that the widget is gone and its event must go no further; otherwise the event is
  // left for Qt's own handling.
  return !alive;
}

// ---- TWinControl --------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
  // Withdrawn first, so that a lookup by handle no longer leads to an object being destroyed.
  if (handle_ != nullptr) {
    forms::RemoveWindowHandle(handle_);
  }
  // The children outlive this part of the object (Qt frees their widgets later); they must not
  // reach back into it.
  for (TControl* child : controls_) {
    // With a null parent the child's destructor skips RemoveControl, which would otherwise work on
    // lists that no longer exist.
    child->parent_ = nullptr;
  }
  controls_.clear();
  tab_list_.clear();
}

HWND TWinControl::Handle() {
  // Made on the first request and kept until destruction, so later calls return the same handle.
  if (handle_ == nullptr) {
    handle_ = forms::AddWindowHandle(this);
  }
  return handle_;
}

TWinControl* FindControl(HWND handle) {
  // The cast yields null for a receiver that is not a TWinControl, so callers have to check the
  // result.
  return dynamic_cast<TWinControl*>(forms::FindWindowReceiver(handle));
}

TControl* TWinControl::Controls(int index) const {
  assert(index >= 0 && index < ControlCount());
  // Indexes follow the order of insertion; SetTabOrder rearranges a separate list and leaves this
  // one as it is.
  return controls_[static_cast<std::size_t>(index)];
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  // Only a TWinControl joins the tab order, at its end; other controls are listed as children
  // alone.
  if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
    tab_list_.push_back(windowed);
    UpdateFocusChain();
  }
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  // Compared as plain TControl pointers: ~TControl calls this when the TWinControl part is already
  // destroyed, and a dynamic_cast to it would then fail.
  tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), control), tab_list_.end());
}

int TWinControl::TabOrder() const {
  if (Parent() == nullptr) {
    return -1;
  }
  const auto& list = Parent()->tab_list_;
  const auto it = std::find(list.begin(), list.end(), this);
  // The position counts all windowed siblings, including those that are not tab stops.
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  TWinControl* parent = Parent();
  if (parent == nullptr) {
    return;
  }
  auto& list = parent->tab_list_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Clamped after the control was taken out, so order is its final index: of 4 siblings 3 remain,
  // 10 becomes 3 (the end) and -1 becomes 0.
  const auto at = static_cast<std::size_t>(std::clamp(order, 0, static_cast<int>(list.size())));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
  UpdateFocusChain();
}

void TWinControl::UpdateFocusChain() {
  TWinControl* root = this;
  // Goes up to the topmost control because Qt keeps one focus chain for a whole window, not one
  // per parent.
  while (root->Parent() != nullptr) {
    root = root->Parent();
  }
  std::vector<QWidget*> chain;
  // Depth first, each control before its children: A holding A1, followed by B, gives A, A1, B. It
  // is a std::function because the lambda calls itself by name.
  const std::function<void(const TWinControl*)> collect = [&](const TWinControl* control) {
    for (TWinControl* child : control->tab_list_) {
      chain.push_back(child->Widget());
      collect(child);
    }
  };
  collect(root);
  // Linked from front to back, as each call puts the second widget right after the first; a
  // reversed run would undo earlier links.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
}

bool TWinControl::TabStop() const {
  return (Widget()->focusPolicy() & Qt::TabFocus) != 0;
}

void TWinControl::SetTabStop(bool tab_stop) {
  // A policy that already agrees is left alone, so a widget with Qt::WheelFocus keeps it. Without
  // a tab stop the control can still be focused by a click.
  if (tab_stop != TabStop()) {
    Widget()->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

bool TWinControl::Focused() const {
  return Widget()->hasFocus();
}
void TWinControl::SetFocus() {
  // HandleEvent does not filter this reason out, so focus set by code raises DoEnter and DoExit as
  // a click does.
  Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetAcceptsFiles(bool accept) {
  // Both settings are needed: Qt delivers drag events only to widgets that accept drops, and
  // HandleEvent looks at accepts_files_ before it treats them as files.
  accepts_files_ = accept;
  Widget()->setAcceptDrops(accept);
}

void TWinControl::PostDropFiles(HDROP drop) {
  // The drop itself ends at once, so the source is not kept waiting while the window works (and
  // asks questions) on the files; WM_DROPFILES follows as a posted message. Qt deletes an event
  // whose widget goes first, and with it frees the drop handle it carries.
  QCoreApplication::postEvent(Widget(), new DropFilesEvent(drop));
}

void TWinControl::DefaultHandler(TMessage& message) {
  if (message.Msg == WM_DROPFILES) {
    // Frees the handle of a drop that nobody took. Code that handles WM_DROPFILES without passing
    // it on here must call DragFinish itself, since the event has given the handle up.
    DragFinish(reinterpret_cast<HDROP>(message.WParam));
    return;
  }
  TControl::DefaultHandler(message);
}

// key is a reference so that a handler can set it to 0; HandleKey then treats the key as used up
// and raises no KeyPress for it.
void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) {
    OnKeyDown(this, key, shift);
  }
}

void TWinControl::KeyPress(WCHAR& key) {
  if (OnKeyPress) {
    OnKeyPress(this, key);
  }
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) {
    OnKeyUp(this, key, shift);
  }
}

void TWinControl::DoEnter() {
  if (OnEnter) {
    OnEnter(this);
  }
}

void TWinControl::DoExit() {
  if (OnExit) {
    OnExit(this);
  }
}

bool TWinControl::HandleKey(QEvent* event) {
  // Qt hands a key that a child let go on to its parents; only the focused control sees its keys.
  if (!Widget()->hasFocus()) {
    return false;
  }
  const QPointer<QWidget> alive(Widget());
  auto* key_event = static_cast<QKeyEvent*>(event);
  const bool keypad = (key_event->modifiers() & Qt::KeypadModifier) != 0;
  const TShiftState shift = ShiftOf(key_event->modifiers(), Qt::NoButton);
  const bool down = event->type() == QEvent::KeyPress;
  WORD key = forms::VirtualKeyOf(key_event->key(), keypad);
  bool stopped = false;
  // A key without a virtual code skips KeyDown and KeyUp, but the text it types still reaches
  // KeyPress below.
  if (key != 0) {
    forms::CallProtected(this, [&] { down ? KeyDown(key, shift) : KeyUp(key, shift); });
    stopped = key == 0;
  }
  if (down && !stopped && alive) {
    // One call per UTF-16 unit: a key without text gives none, and a character beyond the basic
    // plane gives two. A handler that sets its unit to 0 stops the rest.
    for (const QChar unit : key_event->text()) {
      WCHAR typed = unit.unicode();
      forms::CallProtected(this, [&] { KeyPress(typed); });
      if (typed == 0 || !alive) {
        stopped = true;
        break;
      }
    }
  }
  if (stopped || !alive) {
    // An accepted key is not offered to the parent widgets.
    event->accept();
    return true;
  }
  return false;
}

bool TWinControl::HandleEvent(QEvent* event) {
  // The type number is known only at run time, so it cannot be a case label in the switch below.
  if (event->type() == DropFilesEvent::EventType()) {
    TMessage message{WM_DROPFILES,
                     reinterpret_cast<WPARAM>(static_cast<DropFilesEvent*>(event)->Take()), 0, 0};
    // The message now carries the handle, which Take removed from the event. Nothing of the
    // control is touched afterwards, as a handler may have freed it.
    forms::CallProtected(this, [&] { WndProc(message); });
    return true;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (HandleKey(event)) {
        return true;
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      // Focus that moves with the active window (or into a popup) stays with the control.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        break;
      }
      const QPointer<QWidget> alive(Widget());
      forms::CallProtected(this, [&] { event->type() == QEvent::FocusIn ? DoEnter() : DoExit(); });
      if (!alive) {
        return true;
      }
      break;
    }
    default:
      break;
  }
  if (accepts_files_) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Dropped files are always copied: the source keeps them, whatever keys are held.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Needs a source that allows copying and at least one local file; otherwise the event goes
        // on to TControl::HandleEvent without being accepted here.
        if (!(drag->possibleActions() & Qt::CopyAction) || LocalFiles(drag->mimeData()).empty()) {
          break;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Read during the event, because the mime data belongs to the drag and cannot be relied on
        // when the posted WM_DROPFILES arrives.
        std::vector<UnicodeString> paths = LocalFiles(drop->mimeData());
        if (!(drop->possibleActions() & Qt::CopyAction) || paths.empty()) {
          break;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        PostDropFiles(forms::CreateDropHandle(std::move(paths)));
        return true;
      }
      default:
        break;
    }
  }
  return TControl::HandleEvent(event);
}
