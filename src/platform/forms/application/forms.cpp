#include "platform/forms/application/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "platform/forms/application/mainform.h"
#include "platform/forms/qt/qtstring.h"

namespace {

// Made before main; a failure to make it ends the start, which is all there is to do about it.
TScreen g_screen;  // NOLINT(cert-err58-cpp)

}  // namespace

TScreen* Screen = &g_screen;

namespace forms {

QPoint SnapToWorkArea(const QRect& frame, const QRect& work_area, int buffer) {
  const auto near = [buffer](int a, int b) { return std::abs(a - b) <= buffer; };
  const int left = work_area.x();
  const int top = work_area.y();
  const int right = work_area.x() + work_area.width();
  const int bottom = work_area.y() + work_area.height();
  QPoint result = frame.topLeft();
  if (near(frame.x(), left)) {
    result.setX(left);
  } else if (near(frame.x() + frame.width(), right)) {
    result.setX(right - frame.width());
  }
  if (near(frame.y(), top)) {
    result.setY(top);
  } else if (near(frame.y() + frame.height(), bottom)) {
    result.setY(bottom - frame.height());
  }
  return result;
}

}  // namespace forms

// ---- TForm --------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : WidgetControl(owner, Qt::Window) {
  g_screen.forms_.push_back(this);
  SetParentFont(false);  // a form has its own font (Tahoma, 11 pixels); its controls follow it
  SetColor(clBtnFace);
  ApplyWindowFlags();
}

TForm::~TForm() {
  // The controls go while the whole form still answers the events their going sends it.
  DestroyComponents();
  auto& forms = g_screen.forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (forms::MainForm() == this) {
    forms::SetMainForm(nullptr);
  }
  if (modal_loop_ != nullptr) {
    modal_loop_->quit();
  }
}

bool TForm::FixedSize() const {
  return border_style_ != bsSizeable && border_style_ != bsSizeToolWin;
}

void TForm::SetBorderStyle(TBorderStyle style) {
  border_style_ = style;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle style) {
  form_style_ = style;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  // While it shows modally a form is a dialog of the window it belongs to: window managers keep
  // it above that window and give it no taskbar entry of its own.
  Qt::WindowFlags flags = modal_loop_ != nullptr ? Qt::Dialog : Qt::Window;
  if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) {
    flags = Qt::Tool;
  }
  if (border_style_ == bsNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    // Only the buttons asked for: the window manager adds none of its own.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (border_icons_ & biSystemMenu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      const bool dialog_like = border_style_ == bsDialog || border_style_ == bsToolWindow ||
                               border_style_ == bsSizeToolWin;
      if ((border_icons_ & biMinimize) && !dialog_like) {
        flags |= Qt::WindowMinimizeButtonHint;
      }
      if ((border_icons_ & biMaximize) && !dialog_like) {
        flags |= Qt::WindowMaximizeButtonHint;
      }
    }
  }
  if (form_style_ == fsStayOnTop) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  if (flags != windowFlags()) {
    const bool was_visible = isVisible();
    setWindowFlags(flags);  // hides the window
    if (was_visible) {
      QWidget::setVisible(true);
    }
  }
  if (FixedSize()) {
    setFixedSize(size());
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::ResizeClient(int width, int height) {
  // No window can be larger than X11 allows; a larger size asked for is cut to it.
  width = std::min(width, forms::kMaxWindowExtent);
  height = std::min(height, forms::kMaxWindowExtent);
  if (FixedSize()) {
    setFixedSize(width, height);
  } else if (width != this->width() || height != this->height()) {
    resize(width, height);
  }
}

void TForm::SetBounds(int left, int top, int width, int height) {
  // A position the program sets is kept as it is; only the user's moves snap.
  placed_position_ = QPoint(left, top);
  has_placed_position_ = true;
  TWinControl::SetBounds(left, top, width, height);
}

void TForm::CaptionChanged() {
  setWindowTitle(forms::ToWindowTitle(Caption()));
}

void TForm::SetVisible(bool visible) {
  show_from_api_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{show_from_api_};
  setVisible(visible);
}

void TForm::setVisible(bool visible) {
  if (visible && !isVisible() && !showing_) {
    showing_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{showing_};
    if (show_from_api_) {
      DoShow();  // an exception goes to the caller of Show, as the framework does it
    } else {
      forms::CallProtected(this, [this] { DoShow(); });
    }
  }
  QWidget::setVisible(visible);
}

void TForm::DoShow() {
  if (OnShow) {
    OnShow(this);
  }
}

void TForm::DoClose(TCloseAction& action) {
  if (OnClose) {
    OnClose(this, action);
  }
}

bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) {
    OnCloseQuery(this, can_close);
  }
  return can_close;
}

void TForm::Close() {
  if (modal_loop_ != nullptr) {
    SetModalResult(mrCancel);
    return;
  }
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) {
    return;
  }
  if (forms::MainForm() == this) {
    QWidget::setVisible(false);
    forms::MainFormClosed();
    return;
  }
  switch (action) {
    case caHide:
      QWidget::setVisible(false);
      break;
    case caMinimize:
      showMinimized();
      break;
    case caFree:
      QWidget::setVisible(false);
      Release();
      break;
    case caNone:
      break;
  }
}

void TForm::Release() {
  deleteLater();
}

TModalResult TForm::ShowModal() {
  if (isVisible() || modal_loop_ != nullptr) {
    throw EInvalidOperation(u"Cannot make a visible window modal");
  }
  QEventLoop loop;
  modal_loop_ = &loop;
  modal_result_ = mrNone;
  struct Restore {
    TForm* form;
    ~Restore() {
      form->modal_loop_ = nullptr;
      form->QWidget::setVisible(false);
      form->setWindowModality(Qt::NonModal);
      if (QWindow* window = form->windowHandle()) {
        window->setTransientParent(nullptr);
      }
      form->ApplyWindowFlags();  // an ordinary window again
    }
  } restore{this};
  ApplyWindowFlags();
  setWindowModality(Qt::ApplicationModal);
  if (TForm* owner = ModalOwner()) {
    // Both native windows exist from here on; the window manager learns the tie when this one
    // is mapped.
    owner->winId();
    winId();
    windowHandle()->setTransientParent(owner->windowHandle());
  }
  Show();
  // OnShow may already have closed it; quitting a loop that has not started would be lost.
  if (modal_result_ == mrNone) {
    loop.exec(QEventLoop::DialogExec);
  }
  return modal_result_;
}

TForm* TForm::ModalOwner() const {
  const auto shown_form = [this](TForm* form) {
    return form != nullptr && form != this && form->isVisible() ? form : nullptr;
  };
  for (TComponent* owner = Owner(); owner != nullptr; owner = owner->Owner()) {
    if (TForm* form = shown_form(dynamic_cast<TForm*>(owner))) {
      return form;
    }
  }
  if (TForm* active = shown_form(Screen->ActiveForm())) {
    return active;
  }
  return shown_form(forms::MainForm());
}

void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  if (modal_loop_ != nullptr && result != mrNone) {
    CloseModal();
  }
}

void TForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) {
    modal_result_ = mrNone;
    return;
  }
  if (action == caFree) {
    Release();
  }
  modal_loop_->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
  // The framework decides what closing does (hide, free, refuse), not Qt.
  event->ignore();
  forms::CallProtected(this, [this] { Close(); });
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!screen_snap_ || !isVisible()) {
    return;
  }
  const QPoint position = pos();
  if (has_placed_position_ && position == placed_position_) {
    return;
  }
  const QScreen* screen = this->screen();
  if (screen == nullptr) {
    return;
  }
  const QPoint snapped =
      forms::SnapToWorkArea(frameGeometry(), screen->availableGeometry(), snap_buffer_);
  if (snapped != position) {
    placed_position_ = snapped;
    has_placed_position_ = true;
    move(snapped);
  }
}

TCanvas* TForm::Canvas() {
  if (canvas_ == nullptr) {
    canvas_ = std::make_unique<TCanvas>(this);
    canvas_->Font()->Assign(*Font());
  }
  return canvas_.get();
}

void TForm::FontObjectChanged() {
  if (canvas_ != nullptr) {
    canvas_->Font()->Assign(*Font());
  }
}

void TForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (canvas_ != nullptr && canvas_->Drawn()) {
    QPainter painter(this);
    canvas_->Paint(painter);
  }
}

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (canvas_ != nullptr) {
    canvas_->Clear();
  }
}

// ---- TScreen ------------------------------------------------------------------------------

TForm* TScreen::Forms(int index) const {
  assert(index >= 0 && index < FormCount());
  return forms_[static_cast<std::size_t>(index)];
}

TForm* TScreen::ActiveForm() const {
  QWidget* active = QApplication::activeWindow();
  for (TForm* form : forms_) {
    if (form == active) {
      return form;
    }
  }
  return nullptr;
}

int TScreen::Width() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size().width() : 0;
}

int TScreen::Height() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size().height() : 0;
}

QRect TScreen::WorkAreaRect() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}
