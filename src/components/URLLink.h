// Unit URLLink: TURLLink, a label that opens its link when the left mouse button is pressed on it.
// While the mouse is over it its text takes LinkColor; it can also show the link target in a small
// floating hint window beside the cursor. Link is apart from Caption: the label shows Caption, and
// Link only ever shows in the hint window.
#pragma once

#include <memory>

#include "platform/forms/application/forms.h"
#include "platform/forms/controls/graphics.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/os/text/ustring.h"

// How Link becomes the target handed to the system.
enum TURLtype {
  tpURL,   // Link unchanged
  tpMAIL,  // "mailto:" followed by Link
};

class TURLLink : public TCustomLabel {
 public:
  // A label with the hand cursor, blue text, Link "http://", LinkColor red, the hint window on
  // with HintFormColor clInfoBk and the hint 15 pixels right of and below the cursor.
  explicit TURLLink(TComponent* AOwner);
  // Frees the hint window, then the hint font.
  ~TURLLink() override;

  // Each writer below stores a value that differs from the current one and then asks for a
  // repaint; the current value again changes nothing.
  TURLtype URLType() const { return FURLtype; }
  void SetURLType(TURLtype Value);
  // The target; writing it changes nothing that the label shows.
  const UnicodeString& Link() const { return FLink; }
  void SetLink(const UnicodeString& Value);
  // The font of the hint window's text. Writing copies the given font's attributes into the
  // label's own font (nothing when it is that font itself) and asks for a repaint.
  TFont* HintFormFont() const { return FHintFormFont.get(); }
  void SetHintFormFont(const TFont& Value);
  // Whether the hint window shows at all.
  bool EnableShowHint() const { return FEnableShowHint; }
  void SetEnableShowHint(bool Value);
  TColor HintFormColor() const { return FHintFormColor; }
  void SetHintFormColor(TColor Value);
  // Distance in pixels from the cursor to the hint window's left and top edges.
  int HintOffsetX() const { return FHintOffsetX; }
  void SetHintOffsetX(int Value);
  int HintOffsetY() const { return FHintOffsetY; }
  void SetHintOffsetY(int Value);
  // The text colour while the mouse is over the label.
  TColor LinkColor() const { return FLinkColor; }
  void SetLinkColor(TColor Value);

 protected:
  // CM_MOUSEENTER and CM_MOUSELEAVE: the hover colour and the end of the hint.
  void Dispatch(TMessage& Message) override;
  // Shows the hint window on the first move over the label; never raises OnMouseMove.
  void MouseMove(TShiftState Shift, int X, int Y) override;
  // Opens the target on a press of the left button, before its release.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  // The floating hint window (owned, with no owner component) and whether it is shown.
  std::unique_ptr<TForm> HintForm;
  bool ShowHintForm = false;

 private:
  void CMMouseEnter(TMessage& Message);
  void CMMouseLeave(TMessage& Message);
  void HideHintForm();

  TURLtype FURLtype = tpURL;
  UnicodeString FLink;
  // The font colour saved on mouse enter and given back on mouse leave.
  TColor FFontColor = clBlue;
  TColor FLinkColor = clRed;
  TColor FHintFormColor = clInfoBk;
  int FHintOffsetX = 15;
  int FHintOffsetY = 15;
  bool FEnableShowHint = true;
  std::unique_ptr<TFont> FHintFormFont;
};
