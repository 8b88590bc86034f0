// The main window: its design, its lifecycle, dropped files and the settings file.
#include "VXFL_MAIN.h"

#include <clocale>
#include <cstdio>
#include <vector>

#include "platform/forms/application/application.h"
#include "platform/forms/application/screenplace.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/forms/winapi/shellapi.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/pathbytes.h"

TVXFL_MAIN* VXFL_MAIN = nullptr;
HANDLE InstanceMutex = nullptr;

namespace {

constexpr char16_t kMutexName[] = u"SorixUpdater";
constexpr char16_t kSettingsSection[] = u"Main";

}  // namespace

UnicodeString SettingsFileName() {
  return ChangeFileExt(Application->ExeName(), u".ini");
}

TVXFL_MAIN::TVXFL_MAIN(TComponent* Owner) : TForm(Owner) {
  SetName(u"VXFL_MAIN");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetClientWidth(312);
  SetClientHeight(143);
  SetColor(clBtnFace);
  Font()->SetCharset(DEFAULT_CHARSET);
  Font()->SetColor(clWindowText);
  Font()->SetHeight(-11);
  Font()->SetName(u"Tahoma");
  Font()->SetStyle(0);
  SetScreenSnap(true);
  SetSnapBuffer(10);
  OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
  OnShow = [this](TObject* Sender) { FormShow(Sender); };

  // The controls, in the order of the design; the captions here are replaced from the language
  // file on the first showing.
  B_About = new TButton(this);
  B_About->SetName(u"B_About");
  B_About->SetParent(this);
  B_About->SetBounds(240, 112, 65, 25);
  B_About->SetCaption(u"About");
  B_About->OnClick = [this](TObject* Sender) { B_AboutClick(Sender); };

  B_Open = new TButton(this);
  B_Open->SetName(u"B_Open");
  B_Open->SetParent(this);
  B_Open->SetBounds(8, 112, 137, 25);
  B_Open->SetCaption(u"Update");
  B_Open->OnClick = [this](TObject* Sender) { B_OpenClick(Sender); };

  GB1 = new TGroupBox(this);
  GB1->SetName(u"GB1");
  GB1->SetParent(this);
  GB1->SetBounds(8, 8, 297, 49);
  GB1->SetCaption(u"COM Port");

  CB_COM = new TComboBox(this);
  CB_COM->SetName(u"CB_COM");
  CB_COM->SetParent(GB1);
  CB_COM->SetBounds(16, 20, 65, 21);
  CB_COM->SetStyle(csDropDownList);
  for (int n = 1; n <= 20; ++n) {
    CB_COM->Items().Add(u"COM" + IntToStr(n));
  }

  B_SearchSorux = new TButton(this);
  B_SearchSorux->SetName(u"B_SearchSorux");
  B_SearchSorux->SetParent(GB1);
  B_SearchSorux->SetBounds(88, 20, 73, 21);
  B_SearchSorux->SetCaption(u"Search");
  B_SearchSorux->OnClick = [this](TObject* Sender) { B_SearchSoruxClick(Sender); };

  OpenDialog = new TOpenDialog(this);
  OpenDialog->SetName(u"OpenDialog");
  OpenDialog->SetDefaultExt(u"hex");

  GB2 = new TGroupBox(this);
  GB2->SetName(u"GB2");
  GB2->SetParent(this);
  GB2->SetBounds(8, 64, 297, 41);
  GB2->SetCaption(u"Firmware");

  L_FileName = new TLabel(this);
  L_FileName->SetName(u"L_FileName");
  L_FileName->SetParent(GB2);
  L_FileName->SetLeft(16);
  L_FileName->SetTop(18);
  L_FileName->SetCaption(u"        ");

  // Keyboard focus: B_Open, B_About, then CB_COM and B_SearchSorux inside GB1.
  B_Open->SetTabOrder(0);
  B_About->SetTabOrder(1);
  GB1->SetTabOrder(2);
  GB2->SetTabOrder(3);
  CB_COM->SetTabOrder(0);
  B_SearchSorux->SetTabOrder(1);

  std::setlocale(LC_CTYPE, "");
  DragAcceptFiles(Handle(), TRUE);
  SetCaption(Application->Title());
}

void TVXFL_MAIN::FormShow(TObject* /*Sender*/) {
  LoadSettings();
  ApplyLangCaptions();
}

void TVXFL_MAIN::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  SaveSettings();
}

void TVXFL_MAIN::B_OpenClick(TObject* /*Sender*/) {
  StartUpdate(u"");
}

void TVXFL_MAIN::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_DROPFILES) {
    WMDropFiles(Message);
    return;
  }
  TForm::Dispatch(Message);
}

void TVXFL_MAIN::WMDropFiles(TMessage& Message) {
  const auto drop = reinterpret_cast<HDROP>(Message.WParam);
  // The drop handle is freed after the update, also when the update fails with an exception.
  struct Finish {
    HDROP drop;
    ~Finish() { DragFinish(drop); }
  } finish{drop};
  // The first path whole, however long: its length is asked for first.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::vector<WCHAR> buffer(static_cast<std::size_t>(length) + 1, u'\0');
  const UINT copied = DragQueryFileW(drop, 0, buffer.data(), length + 1);
  StartUpdate(UnicodeString(buffer.data(), copied));
}

void TVXFL_MAIN::LoadSettings() {
  UnicodeString port;
  {
    const TMemIniFile settings(SettingsFileName(), TEncoding::Unicode, /*hand_edited_utf8=*/true);
    SetLeft(settings.ReadInteger(kSettingsSection, u"X", 100));
    SetTop(settings.ReadInteger(kSettingsSection, u"Y", 100));
    // A saved position that leaves part of the window off the screens now is moved onto one.
    forms::KeepWithinReach(*this);
    port = settings.ReadString(kSettingsSection, u"ComPort", u"COM1");
  }
  SelectComPort(port);
  const UnicodeString lang_file = LangFileName();
  if (!FileExists(lang_file)) {
    // The window stays usable without texts; the user learns why once, where a start from a
    // terminal shows it.
    std::fprintf(stderr, "SorixUpdater: no language file %s; the window shows no texts.\n",
                 os::PathToBytes(lang_file).value_or(os::ToUtf8(lang_file)).c_str());
  }
  LangIni = std::make_unique<TMemIniFile>(lang_file, TEncoding::Unicode);
  InstanceMutex = CreateMutexW(nullptr, TRUE, kMutexName);
}

void TVXFL_MAIN::SelectComPort(const UnicodeString& name) {
  // Every item is compared, exactly and with case counting; the walk does not stop at a match, so
  // with several matches the last one stays selected. No match leaves the selection as it was.
  for (int i = 0; i < CB_COM->Items().Count(); ++i) {
    if (CB_COM->Items()[i] == name) {
      CB_COM->SetItemIndex(i);
    }
  }
}

void TVXFL_MAIN::SaveSettings() {
  try {
    TMemIniFile settings(SettingsFileName(), TEncoding::Unicode, /*hand_edited_utf8=*/true);
    // Where the window system keeps the window's position to itself (Wayland), Left and Top say
    // nothing: the position saved before stays.
    if (PositionReported()) {
      settings.WriteInteger(kSettingsSection, u"X", Left());
      settings.WriteInteger(kSettingsSection, u"Y", Top());
    }
    settings.WriteString(kSettingsSection, u"ComPort", CB_COM->Text());
    settings.UpdateFile();
  } catch (const Exception&) {
    // Settings that cannot be saved are left as they were, silently.
  }
  LangIni.reset();
  ReleaseMutex(InstanceMutex);
}
