// The language file: its choice by the ANSI code page, the captions it gives the main window and
// the message boxes of the tool.
#include "LangFormat.h"
#include "VXFL_MAIN.h"
#include "platform/forms/application/application.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/text/codepage.h"

namespace {

constexpr char16_t kCaptionSection[] = u"VXFL_MAIN";
constexpr char16_t kMessageSection[] = u"Message";

UnicodeString LangText(const TMemIniFile* lang, const UnicodeString& section,
                       const UnicodeString& key) {
  return lang != nullptr ? lang->ReadString(section, key, u"") : UnicodeString();
}

}  // namespace

UnicodeString LangFileName() {
  const UnicodeString folder = ExtractFilePath(Application->ExeName()) + u"Lang" + PathDelim;
  UnicodeString english = folder + u"1252.ini";
  if (GetACP() == 932) {
    // A Japanese user without the Japanese file gets the English texts rather than none, so that
    // no question is ever confirmed unread.
    UnicodeString japanese = folder + u"932.ini";
    if (FileExists(japanese) || !FileExists(english)) {
      return japanese;
    }
  }
  return english;
}

void TVXFL_MAIN::ApplyLangCaptions() {
  const TMemIniFile* lang = LangIni.get();
  GB1->SetCaption(LangText(lang, kCaptionSection, u"GB1"));
  GB2->SetCaption(LangText(lang, kCaptionSection, u"GB2"));
  B_SearchSorux->SetCaption(LangText(lang, kCaptionSection, u"B_SearchSorux"));
  B_Open->SetCaption(LangText(lang, kCaptionSection, u"B_Open"));
  B_About->SetCaption(LangText(lang, kCaptionSection, u"B_About"));
  OpenDialog->SetTitle(LangText(lang, kCaptionSection, u"OpenDialogTitle"));
  OpenDialog->SetFilter(LangText(lang, kCaptionSection, u"OpenDialogFilter"));
}

int TVXFL_MAIN::LangMessageBox(const UnicodeString& textKey, const UnicodeString& titleKey,
                               UINT type, std::initializer_list<UnicodeString> args) {
  const TMemIniFile* lang = LangIni.get();
  const UnicodeString text =
      StringReplaceAll(LangFormat(LangText(lang, kMessageSection, textKey), args), u"\\n", u"\n");
  const UnicodeString title = LangText(lang, kMessageSection, titleKey);
  return MessageBoxW(Handle(), text.c_str(), title.c_str(), type);
}
