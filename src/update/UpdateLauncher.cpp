// StartUpdate: checks, the two questions, Update.bat and its start in a console of its own.
#include <optional>

#include "app/VXFL_MAIN.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/dialogs.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/runtime/stringlist.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/text/pathbytes.h"

namespace {

constexpr UINT kQuestion = MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2;

// The programmer's command line: the quoted programmer, the quoted firmware path and the port
// argument. Both paths are quoted so that the runner gives each back unchanged as one argument,
// whatever quotes, backslashes or other characters they hold. Nothing when that cannot be
// written: a programmer path holding a double quote, or a line break or zero character anywhere,
// which would split the batch line.
std::optional<UnicodeString> BuildCommandLine(const UnicodeString& programmer,
                                              const UnicodeString& firmware,
                                              const UnicodeString& port_number) {
  for (const UnicodeString* text : {&programmer, &firmware, &port_number}) {
    if (text->find_first_of(u"\r\n", 0) != UnicodeString::npos ||
        text->find(u'\0') != UnicodeString::npos) {
      return std::nullopt;
    }
  }
  const auto program = os::QuoteProgramName(programmer, os::Quoting::kAlways);
  if (!program) {
    return std::nullopt;
  }
  return *program + u" " + os::QuoteArgument(firmware, os::Quoting::kAlways) + u" -P" +
         port_number + u":230400";
}

// True for a firmware path that names no regular, readable file, so that the user is asked for
// another; false for one that does, and for one the locale's charset cannot name (refused later,
// where the batch file is written).
bool NeedsAnotherChoice(const UnicodeString& firmware) {
  return os::PathToBytes(firmware).has_value() && !forms::IsReadableFile(firmware);
}

}  // namespace

void TVXFL_MAIN::StartUpdate(const UnicodeString& path) {
  STARTUPINFOW startup_info{};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info{};

  const UnicodeString exe_dir = ExtractFilePath(Application->ExeName());
  const UnicodeString programmer = exe_dir + u"lpcsp.exe";
  const UnicodeString batch_path = exe_dir + u"Update.bat";

  // The port is fixed before any question is asked.
  const int selected = CB_COM->ItemIndex();
  const UnicodeString port_text = selected >= 0 ? CB_COM->Items()[selected] : UnicodeString();
  const UnicodeString port_number = StringReplaceAll(port_text, u"COM", u"");

  if (!FileExists(programmer)) {
    LangMessageBox(u"MesLCPSPNotFound", u"TitError", MB_ICONERROR);
    return;
  }
  if (LangMessageBox(u"MesUpdateConfirm1", u"TitConfirm", kQuestion) == IDNO) {
    return;
  }

  // Only a regular file that can be read is programmed. A dropped folder, or a name that is no
  // such file, is asked about again in the dialog, opened in that folder (or in the folder that
  // holds the name); so is a name chosen or typed in the dialog that is no such file. A path that
  // the locale's charset cannot name goes on, to be refused where the batch file is written.
  UnicodeString firmware = path;
  for (;;) {
    if (firmware.empty()) {
      if (!OpenDialog->Execute()) {
        return;
      }
      firmware = OpenDialog->FileName();
    }
    if (!NeedsAnotherChoice(firmware)) {
      break;
    }
    if (DirectoryExists(firmware)) {
      OpenDialog->SetInitialDir(firmware);
      OpenDialog->SetFileName(u"");
    } else if (DirectoryExists(ExtractFilePath(firmware))) {
      OpenDialog->SetInitialDir(ExtractFilePath(firmware));
      OpenDialog->SetFileName(firmware);
    }
    firmware.clear();
  }

  {
    TStringList batch;
    try {
      const auto command_line = BuildCommandLine(programmer, firmware, port_number);
      if (!command_line) {
        throw EEncodingError(u"The command line cannot be written as one batch line.");
      }
      batch.Add(u"@ECHO OFF");
      batch.Add(*command_line);
      batch.Add(u"PAUSE");
      batch.SaveToFile(batch_path);
    } catch (...) {
      LangMessageBox(u"MesCreateBatchFailed", u"TitError", MB_ICONERROR);
      return;
    }
  }

  if (LangMessageBox(u"MesUpdateConfirm2", u"TitConfirm", kQuestion, {firmware}) == IDNO) {
    return;
  }
  L_FileName->SetCaption(ExtractFileName(firmware));

  // The batch file is named by its short path, quoted: here a short path is the path itself and
  // may hold spaces.
  const UnicodeString short_batch = ExtractShortPathName(batch_path);
  UnicodeString command =
      short_batch.empty()
          ? UnicodeString()
          : os::QuoteProgramName(short_batch, os::Quoting::kWhenNeeded).value_or(UnicodeString());
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                     nullptr, nullptr, &startup_info, &process_info)) {
    CloseHandle(process_info.hThread);
    CloseHandle(process_info.hProcess);
  }
  // A start that fails is not reported: no console opens, and the user can try again.
}
