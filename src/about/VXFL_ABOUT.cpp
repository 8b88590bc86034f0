/*
 * Builds a fixed-size window in the constructor and leaves its translated texts to the OnShow
 * handler. The constructor creates the controls, styles them through the two helpers and takes the
 * title and picture from the running application. FormShow then borrows the language file held by
 * the owning main window, so the owner passed to the constructor decides whether any translated
 * text appears.
 */
#include "VXFL_ABOUT.h"

#include "app/VXFL_MAIN.h"
#include "platform/forms/application/application.h"
#include "platform/forms/runtime/sysutils.h"

namespace {

constexpr char16_t kLangSection[] = u"VXFL_ABOUT";

// A white label in the window's font on the window's black, at left, top; it sizes itself to its
// text.
void PlaceLabel(TCustomLabel* label, int left, int top, int width, int height) {
  label->SetBounds(left, top, width, height);
  label->Font()->SetCharset(DEFAULT_CHARSET);
  label->Font()->SetColor(clWhite);
  label->Font()->SetHeight(-11);
  label->Font()->SetName(u"Tahoma");
  label->SetTransparent(true);
}

// PlaceLabel runs first for the shared look; the calls after it add what only a link has.
void PlaceLink(TURLLink* link, int left, int top, int width, int height) {
  PlaceLabel(link, left, top, width, height);
  link->SetCursor(crHandPoint);
  link->SetLinkColor(clRed);
  link->SetEnableShowHint(false);
  link->SetURLType(tpURL);
  TFont hint_font;
  hint_font.SetCharset(DEFAULT_CHARSET);
  hint_font.SetColor(clWindowText);
  hint_font.SetHeight(-11);
  hint_font.SetName(u"Tahoma");
  link->SetHintFormFont(hint_font);
}

}  // namespace

TVXFL_ABOUT::TVXFL_ABOUT(TComponent* Owner) : TForm(Owner) {
  SetName(u"VXFL_ABOUT");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu);
  SetClientWidth(215);
  SetClientHeight(153);
  SetColor(clBlack);
  Font()->SetCharset(DEFAULT_CHARSET);
  Font()->SetColor(clWindowText);
  Font()->SetHeight(-11);
  Font()->SetName(u"Tahoma");
  Font()->SetStyle(0);
  OnShow = [this](TObject* Sender) { FormShow(Sender); };
  // Replaced from the language file before the window shows.
  SetCaption(u"About");

  // Each control is created with this form as owner, which frees it, so the plain pointers are
  // never deleted here.
  L_AppName = new TLabel(this);
  L_AppName->SetName(u"L_AppName");
  L_AppName->SetParent(this);
  PlaceLabel(L_AppName, 8, 8, 46, 13);
  L_AppName->Font()->SetStyle(fsBold);
  L_AppName->SetCaption(u"AppName");

  L_02 = new TLabel(this);
  L_02->SetName(u"L_02");
  L_02->SetParent(this);
  PlaceLabel(L_02, 8, 56, 50, 13);
  L_02->SetCaption(u"Maker");

  L_URL01 = new TURLLink(this);
  L_URL01->SetName(u"L_URL01");
  L_URL01->SetParent(this);
  PlaceLink(L_URL01, 8, 72, 101, 13);
  L_URL01->SetCaption(kMakerWebAddress);
  L_URL01->SetLink(kMakerWebAddress);

  L_URL02 = new TURLLink(this);
  L_URL02->SetName(u"L_URL02");
  L_URL02->SetParent(this);
  PlaceLink(L_URL02, 8, 88, 120, 13);
  L_URL02->SetCaption(kMakerMailAddress);
  // Only the link target carries the scheme; the caption shows the bare address.
  L_URL02->SetLink(UnicodeString(u"mailto:") + kMakerMailAddress);

  Image1 = new TImage(this);
  Image1->SetName(u"Image1");
  Image1->SetParent(this);
  Image1->SetBounds(8, 104, 201, 41);
  // Built from the executable's folder, so the current directory does not matter.
  const UnicodeString picture = ExtractFilePath(Application->ExeName()) + kAboutPictureName;
  try {
    Image1->Picture()->LoadFromFile(picture);
  } catch (const Exception&) {
    // A missing or damaged picture leaves the place empty; the window works all the same.
  }

  L_AppName->SetCaption(Application->Title());
}

// The cast gives null for an owner of another type or none, and the lambda then returns empty
// texts.
void TVXFL_ABOUT::FormShow(TObject* /*Sender*/) {
  const auto* main = dynamic_cast<const TVXFL_MAIN*>(Owner());
  const TMemIniFile* lang = main != nullptr ? main->LangIni.get() : nullptr;
  const auto text = [lang](const UnicodeString& key) {
    return lang != nullptr ? lang->ReadString(kLangSection, key, u"") : UnicodeString();
  };
  // An empty result also overwrites the constructor's "About" and "Maker"; they are no fallback.
  SetCaption(text(u"Caption"));
  L_02->SetCaption(text(u"L_02"));
}
