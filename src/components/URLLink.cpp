#include "URLLink.h"

#include "platform/forms/winapi/winuser.h"
#include "platform/os/shell/dialoghost.h"

TURLLink::TURLLink(TComponent* AOwner)
    : TCustomLabel(AOwner),
      HintForm(std::make_unique<TForm>(nullptr)),
      FLink(u"http://"),
      FHintFormFont(std::make_unique<TFont>()) {
  SetCursor(crHandPoint);
  Font()->SetColor(clBlue);
  FFontColor = Font()->Color();
}

TURLLink::~TURLLink() {
  HintForm.reset();
  FHintFormFont.reset();
}

void TURLLink::SetURLType(TURLtype Value) {
  if (Value != FURLtype) {
    FURLtype = Value;
    Invalidate();
  }
}

void TURLLink::SetLink(const UnicodeString& Value) {
  if (Value != FLink) {
    FLink = Value;
    Invalidate();
  }
}

void TURLLink::SetHintFormFont(const TFont& Value) {
  if (&Value != FHintFormFont.get()) {
    FHintFormFont->Assign(Value);
    Invalidate();
  }
}

void TURLLink::SetEnableShowHint(bool Value) {
  if (Value != FEnableShowHint) {
    FEnableShowHint = Value;
    Invalidate();
  }
}

void TURLLink::SetHintFormColor(TColor Value) {
  if (Value != FHintFormColor) {
    FHintFormColor = Value;
    Invalidate();
  }
}

void TURLLink::SetHintOffsetX(int Value) {
  if (Value != FHintOffsetX) {
    FHintOffsetX = Value;
    Invalidate();
  }
}

void TURLLink::SetHintOffsetY(int Value) {
  if (Value != FHintOffsetY) {
    FHintOffsetY = Value;
    Invalidate();
  }
}

void TURLLink::SetLinkColor(TColor Value) {
  if (Value != FLinkColor) {
    FLinkColor = Value;
    Invalidate();
  }
}

void TURLLink::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      CMMouseEnter(Message);
      break;
    case CM_MOUSELEAVE:
      CMMouseLeave(Message);
      break;
    default:
      TCustomLabel::Dispatch(Message);
      break;
  }
}

void TURLLink::CMMouseEnter(TMessage& Message) {
  TCustomLabel::Dispatch(Message);
  FFontColor = Font()->Color();
  Font()->SetColor(FLinkColor);
  Repaint();
}

void TURLLink::CMMouseLeave(TMessage& Message) {
  TCustomLabel::Dispatch(Message);
  Font()->SetColor(FFontColor);
  Repaint();
  if (ShowHintForm) {
    HideHintForm();
  }
}

void TURLLink::MouseMove(TShiftState /*Shift*/, int /*X*/, int /*Y*/) {
  if (!FEnableShowHint || ShowHintForm) {
    return;
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  HintForm->SetColor(FHintFormColor);
  HintForm->SetFormStyle(fsStayOnTop);
  HintForm->SetBorderStyle(bsNone);
  HintForm->Font()->Assign(*FHintFormFont);
  TCanvas* canvas = HintForm->Canvas();
  HintForm->SetClientWidth(canvas->TextWidth(FLink) + 6);
  HintForm->SetClientHeight(canvas->TextHeight(FLink) + 3);
  HintForm->SetTop(cursor.y + FHintOffsetY);
  HintForm->SetLeft(cursor.x + FHintOffsetX);
  ShowWindow(HintForm->Handle(), SW_SHOWNA);
  canvas->TextOut(2, 2, FLink);
  ShowHintForm = true;
}

void TURLLink::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Repaint();
  TCustomLabel::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) {
    return;
  }
  const UnicodeString target = FURLtype == tpMAIL ? u"mailto:" + FLink : FLink;
  // The result is not used: a target that nothing opens is ignored.
  ShellExecuteW(nullptr, u"OPEN", target.c_str(), u"", u"", SW_SHOW);
  if (ShowHintForm) {
    HideHintForm();
  }
}

void TURLLink::HideHintForm() {
  ShowWindow(HintForm->Handle(), SW_HIDE);
  ShowHintForm = false;
}
