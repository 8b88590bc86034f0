// The About window: the application's title, the maker's name from the language file, the maker's
// web and mail links and a picture, on black. The main window's About button opens a fresh one
// modally at the main window's place and frees it when it is closed (TVXFL_MAIN::B_AboutClick).
#pragma once

#include "components/URLLink.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/extctrls.h"
#include "platform/forms/controls/stdctrls.h"

class TVXFL_ABOUT : public TForm {
 public:
  // The controls, in the order of the window's design.
  TLabel* L_AppName;
  TLabel* L_02;
  TURLLink* L_URL01;
  TURLLink* L_URL02;
  TImage* Image1;

  // Reads the caption and L_02 from the section "VXFL_ABOUT" of the language file of the main
  // window that owns this one; a missing section, key or file gives empty texts.
  void FormShow(TObject* Sender);

  // Builds the window; L_AppName shows the application's title.
  explicit TVXFL_ABOUT(TComponent* Owner);
};

// The maker's addresses that the two links show and open.
inline constexpr char16_t kMakerWebAddress[] = u"https://www.example.com/sorix/";
inline constexpr char16_t kMakerMailAddress[] = u"sorix-support@example.com";
// The picture, a 200 x 40 bitmap with 8 bits a pixel, laid beside the executable by the build.
inline constexpr char16_t kAboutPictureName[] = u"About.bmp";
