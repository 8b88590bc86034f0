// Forms and the screen. The application object (application.h) shows and ends them.
//
// TForm is a top-level Qt window. Its Left and Top are the frame's top-left corner on the screen;
// its controls sit at fixed pixel positions in its client area. Everything here runs on the
// user-interface thread.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/controls/canvas.h"
#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/widgetcontrol.h"
#include "platform/forms/runtime/sysutils.h"

class QCloseEvent;
class QEventLoop;
class QHideEvent;
class QMoveEvent;
class QPaintEvent;

// An operation that the object's state does not allow (showing a visible form modally).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

enum TBorderStyle {
  bsNone,         // no frame, no title bar; the user cannot resize it
  bsSingle,       // a fixed frame: the user cannot resize the window
  bsSizeable,     // a resizable frame
  bsDialog,       // fixed, without minimise and maximise buttons
  bsToolWindow,   // fixed, with a small title bar
  bsSizeToolWin,  // resizable, with a small title bar
};

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;  // a set of TBorderIcon bits

enum TFormStyle { fsNormal, fsStayOnTop };

// What closing a form does, as OnClose may change it.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

namespace forms {

// Screen snap: the window's new top-left corner when its frame lies at frame inside the screen's
// work area. Each edge that lies within buffer pixels (inclusive) of the same edge of the work
// area, inside or outside, is moved onto it; the left and top edges win over the right and bottom.
QPoint SnapToWorkArea(const QRect& frame, const QRect& work_area, int buffer);

}  // namespace forms

class TForm : public forms::WidgetControl<QWidget, TWinControl> {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle style);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons icons);
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle style);
  // Screen snap: a window the user moves to within SnapBuffer pixels of an edge of the screen's
  // work area is put onto that edge. Positions set by the program are kept as they are.
  bool ScreenSnap() const { return screen_snap_; }
  void SetScreenSnap(bool snap) { screen_snap_ = snap; }
  int SnapBuffer() const { return snap_buffer_; }
  void SetSnapBuffer(int pixels) { snap_buffer_ = pixels; }

  bool Visible() const override { return isVisible(); }
  // Showing runs OnShow first, before the window becomes visible.
  void SetVisible(bool visible) override;
  void SetBounds(int left, int top, int width, int height) override;

  // Asks the form to close: OnCloseQuery may refuse, OnClose may change the action (hide by
  // default). Closing the main form ends Application->Run. On a modal form: ModalResult mrCancel.
  void Close();
  // Frees the form once the event being handled is done.
  void Release();
  // Shows the form and handles events until it closes; returns its ModalResult. The other
  // windows take no input meanwhile. Throws EInvalidOperation when the form is already visible.
  // While it shows, the form is a dialog that belongs to ModalOwner (transient for its window).
  TModalResult ShowModal();
  // The shown window a modal showing of this form belongs to: the nearest form among its owners
  // that is visible, else the form with the focus, else the main form when it is visible; null
  // when none is.
  TForm* ModalOwner() const;
  TModalResult ModalResult() const { return modal_result_; }
  // Setting a result other than mrNone on a modal form closes it.
  void SetModalResult(TModalResult result);

  // Qt's own way to show and hide a widget also runs OnShow.
  void setVisible(bool visible) override;

  // Drawing on the client area, in a copy of the form's font (kept in step with it). What is
  // drawn shows over the background until the form is hidden.
  TCanvas* Canvas();

  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  virtual void DoShow();
  virtual void DoClose(TCloseAction& action);
  virtual bool CloseQuery();

  void CaptionChanged() override;
  void ResizeClient(int width, int height) override;
  bool ClicksOnRelease() const override { return true; }

  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void FontObjectChanged() override;

 private:
  friend class TApplication;
  bool FixedSize() const;
  void ApplyWindowFlags();
  void CloseModal();

  TBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TFormStyle form_style_ = fsNormal;
  bool screen_snap_ = false;
  int snap_buffer_ = 10;
  TModalResult modal_result_ = mrNone;
  QEventLoop* modal_loop_ = nullptr;
  bool showing_ = false;
  bool show_from_api_ = false;
  bool has_placed_position_ = false;
  QPoint placed_position_;
  std::unique_ptr<TCanvas> canvas_;
};

class TScreen : public TComponent {
 public:
  TScreen() : TComponent(nullptr) {}

  // The forms that exist, in the order they were made.
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int index) const;
  // The form that has the keyboard focus, or null.
  TForm* ActiveForm() const;
  // The primary screen's size and the part of it that windows may use, in pixels.
  int Width() const;
  int Height() const;
  QRect WorkAreaRect() const;

 private:
  friend class TForm;
  friend class TApplication;
  std::vector<TForm*> forms_;
};

// The screen of the process.
extern TScreen* Screen;
