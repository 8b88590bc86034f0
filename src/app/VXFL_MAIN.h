// The tool's main window: the port list with its search button, the name of the chosen firmware
// file, the update and About buttons. It loads the settings and the language file when it is
// first shown, takes the single-instance mutex, accepts dropped firmware files, and saves the
// settings when it closes.
//
// Its members are implemented by unit: this window, its settings and drops (VXFL_MAIN.cpp), the
// language file (LangFile.cpp), the serial port and the device search (src/device), the update
// (src/update) and the About window (src/about).
#pragma once

#include <initializer_list>
#include <memory>

#include "platform/forms/application/dialogs.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/forms/runtime/inifiles.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

class TVXFL_MAIN : public TForm {
 public:
  // The controls, in the order of the window's design.
  TButton* B_About;
  TButton* B_Open;
  TGroupBox* GB1;
  TComboBox* CB_COM;
  TButton* B_SearchSorux;
  TOpenDialog* OpenDialog;
  TGroupBox* GB2;
  TLabel* L_FileName;

  void B_OpenClick(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  // The device search (src/device).
  void B_SearchSoruxClick(TObject* Sender);
  // The About window (src/about).
  void B_AboutClick(TObject* Sender);

  // The language file, from the first showing to the closing; null before and after.
  std::unique_ptr<TMemIniFile> LangIni;

  explicit TVXFL_MAIN(TComponent* Owner);

  // The update procedure (src/update): path is the firmware file, empty to ask for it with
  // OpenDialog. Virtual so that a test can watch what reaches it.
  virtual void StartUpdate(const UnicodeString& path);

  // The serial port operations on ComHandle (src/device).
  bool OpenComPort(const UnicodeString& name);
  void SendComText(const RawByteString& text);
  RawByteString ReceiveComText();
  bool CloseComPort();

  // The settings file beside the executable: the window's position and the port.
  void LoadSettings();
  void SaveSettings();
  // Selects each item of CB_COM whose text equals name exactly (case counts).
  void SelectComPort(const UnicodeString& name);

  // Sets the captions, the dialog's title and its filter from the language file.
  void ApplyLangCaptions();
  // Shows a message box modal to this window: the text and title from the language file's
  // section "Message" under textKey and titleKey, the text formatted with args (LangFormat) and
  // every backslash-n pair turned into a line feed. Returns the button pressed (IDYES, ...).
  int LangMessageBox(const UnicodeString& textKey, const UnicodeString& titleKey, UINT type,
                     std::initializer_list<UnicodeString> args = {});

 protected:
  // Handles WM_DROPFILES; every other message goes to the inherited dispatch.
  void Dispatch(TMessage& Message) override;

 private:
  void WMDropFiles(TMessage& Message);
};

extern TVXFL_MAIN* VXFL_MAIN;

// The handle of the open serial port, or none (src/device).
extern HANDLE ComHandle;
// The single-instance mutex, held from the first showing of the main window to its closing.
extern HANDLE InstanceMutex;

// The settings file: the executable's path with the extension ".ini".
UnicodeString SettingsFileName();
// The language file for the system's ANSI code page: Lang/932.ini or Lang/1252.ini beside the
// executable.
UnicodeString LangFileName();
