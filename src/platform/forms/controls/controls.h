// Controls: TControl (anything placed on a form) and TWinControl (a control with a window handle,
// which can hold other controls, take the focus and receive messages through its HWND).
//
// A control is a Qt widget: the concrete classes derive from a Qt widget class first and from
// TControl second. Qt owns the widget memory through its parent; the framework's owner frees the
// components it owns. Both unlink on destruction, so whichever comes first, nothing is freed twice.
//
// Positions are pixels relative to the parent's client area (for a form: the screen). There are
// no layouts: a control stays where it was put.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/forms/controls/graphics.h"
#include "platform/forms/controls/virtualkeys.h"
#include "platform/forms/messaging/windowhandles.h"
#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/messages.h"
#include "platform/os/core/wintypes.h"

struct HDROP__;
class QEvent;
class QWidget;
class TWinControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Mouse pointer shapes (the framework's values).
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHandPoint = -21;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

namespace forms {
// The largest extent of a window in pixels, either way: X11's limit.
inline constexpr int kMaxWindowExtent = 32767;
// The positions a control (a form too) can take, either way: X11's coordinates. A position set
// further off is held at the nearest of them; it is off every screen all the same, and the far
// edges of any control stay far within an int.
inline constexpr int kMinWindowPosition = -32768;
inline constexpr int kMaxWindowPosition = 32767;
constexpr int ClampWindowPosition(int position) {
  return position < kMinWindowPosition   ? kMinWindowPosition
         : position > kMaxWindowPosition ? kMaxWindowPosition
                                         : position;
}

// Whether the Qt platform plugin of that name tells a program where its windows are on the
// screen. Wayland's plugins ("wayland", "wayland-egl", ...) do not: Wayland keeps window
// positions from programs, and a window's position there reads as 0, 0. Pure.
bool PlatformReportsWindowPositions(std::u16string_view platform_name);
// The same for the platform this application runs on. Call after the application object exists.
bool WindowPositionsReported();
}  // namespace forms

class TControl : public TComponent {
 public:
  ~TControl() override;

  QWidget* Widget() const { return widget_; }

  TWinControl* Parent() const { return parent_; }
  // Places the control on parent's client area (null: takes it off). The control keeps its
  // position, which is relative to the new parent from then on.
  virtual void SetParent(TWinControl* parent);

  // For a form: the frame's top-left on the screen and the frame's size; for a control: its
  // place in the parent's client area and its size. Any int may be set: a position is held
  // within ClampWindowPosition's range, a size below the frame gives an empty client area.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  virtual void SetBounds(int left, int top, int width, int height);
  // Whether Left and Top say where the control is: always for a control on a parent; for a form,
  // when the window system reports window positions (WindowPositionsReported).
  bool PositionReported() const;
  // The client area's size: for a form, without frame and title bar.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int width);
  void SetClientHeight(int height);

  const UnicodeString& Caption() const { return caption_; }
  void SetCaption(const UnicodeString& caption);

  // The control's own Visible setting; it shows only while its parent shows too.
  virtual bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool enabled);

  // The control's font. Changes through it apply at once and end ParentFont.
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont& font) { font_.Assign(font); }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool parent_font);

  // Background colour. ParentColor: the parent's background shows through.
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool parent_color);

  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // Asks for a repaint later (Invalidate) or now (Repaint).
  virtual void Invalidate();
  virtual void Repaint();

  // Sends a message to the control at once and returns its result.
  LRESULT Perform(UINT msg, WPARAM wparam, LPARAM lparam);
  // Every message of the control passes here on its way to Dispatch.
  virtual void WndProc(TMessage& message) { Dispatch(message); }
  // CM_MOUSEENTER and CM_MOUSELEAVE end here and raise OnMouseEnter and OnMouseLeave. The two
  // alternate, beginning with CM_MOUSEENTER, however Qt's enter and leave events come.
  void DefaultHandler(TMessage& message) override;

  TNotifyEvent OnClick;
  // A double click of the left button, between its second MouseDown and MouseUp.
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  // widget is the control itself seen as its Qt widget; it must outlive this base.
  TControl(TComponent* owner, QWidget* widget);

  // Raises OnClick. A button clicks by mouse or keyboard; other controls when the left button is
  // pressed and released over them.
  virtual void Click();
  // Raises OnDblClick.
  virtual void DblClick();
  // Mouse handlers; X and Y are in the control's client coordinates. They raise the events.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // Shows the caption in the widget (text, title, ...).
  virtual void CaptionChanged() {}
  // The widget's font changed (set directly or inherited).
  virtual void FontChanged() {}
  // Color or ParentColor changed; the background is already applied to the widget's window role.
  virtual void ColorChanged() {}
  // Font() itself changed, in any attribute (its colour too), however the change came.
  virtual void FontObjectChanged() {}
  // Whether a left press and release over the control raise Click.
  virtual bool ClicksOnRelease() const { return true; }
  // Resizes the widget's client area; forms keep a fixed border fixed.
  virtual void ResizeClient(int width, int height);

  // Turns a Qt event into the framework's handlers; the Qt widget classes call it first from
  // their event(). True when the event was consumed.
  virtual bool HandleEvent(QEvent* event);

 private:
  friend class TWinControl;
  void ApplyFont();
  void ApplyColor();
  int FrameExtraWidth() const;
  int FrameExtraHeight() const;

  QWidget* widget_;
  TWinControl* parent_ = nullptr;
  UnicodeString caption_;
  TFont font_;
  TColor color_ = clBtnFace;
  TCursor cursor_ = crDefault;
  bool visible_ = true;
  bool parent_font_ = true;
  bool parent_color_ = true;
  bool applying_font_ = false;
  bool left_pressed_ = false;
  bool mouse_inside_ = false;
};

class TWinControl : public TControl, public forms::WindowReceiver {
 public:
  ~TWinControl() override;

  // The window handle naming this control, made on first use and valid until it is destroyed.
  // Messages sent or posted to it (SendMessageW, PostMessageW) pass through WndProc.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

  // Child controls, in the order they were placed on this control.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;

  // Position among the parent's windowed children in the keyboard focus order (0 first). A value
  // past the end moves the control to the end.
  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const;
  void SetTabStop(bool tab_stop);
  bool Focused() const;
  void SetFocus();

  // Whether files dropped on the control reach it as WM_DROPFILES (DragAcceptFiles).
  bool AcceptsFiles() const { return accepts_files_; }
  void SetAcceptsFiles(bool accept);

  // A WM_DROPFILES nobody handled frees its drop handle, so that no drop list is left behind.
  void DefaultHandler(TMessage& message) override;

  // Keys while the control has the keyboard focus: OnKeyDown (and for a character OnKeyPress, once
  // per UTF-16 unit) when a key goes down, OnKeyUp when it comes up. A handler that sets the key
  // to 0 keeps it from the control itself.
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  // The control received or lost the keyboard focus within its window (a change of the active
  // window alone raises neither).
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  TWinControl(TComponent* owner, QWidget* widget);
  bool HandleEvent(QEvent* event) override;

  // Raise the key and focus events.
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyPress(WCHAR& key);
  virtual void KeyUp(WORD& key, TShiftState shift);
  virtual void DoEnter();
  virtual void DoExit();

  void ReceiveMessage(TMessage& message) override { WndProc(message); }
  TObject* MessageSender() override { return this; }

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Lays the Qt focus chain of this control's window out in the tab orders.
  void UpdateFocusChain();
  // Delivers WM_DROPFILES with drop to this control once the current event has been handled.
  void PostDropFiles(HDROP__* drop);
  // Runs the key events for a Qt key press or release; true when a handler stopped the key.
  bool HandleKey(QEvent* event);

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tab_list_;
  HWND handle_ = nullptr;
  bool accepts_files_ = false;
};

// The windowed control that a handle names, or null when the handle is unknown or its control is
// gone. Call on the user-interface thread.
TWinControl* FindControl(HWND handle);
