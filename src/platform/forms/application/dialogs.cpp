/*
 * Fills a request from the dialog's properties, hands it to the dialog host in force and keeps the
 * chosen name.
 */
#include "platform/forms/application/dialogs.h"

#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/os/shell/dialoghost.h"

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
  os::DialogHost* host = os::CurrentDialogHost();
  if (host == nullptr) {
    return false;
  }
  HWND owner = nullptr;
  // The nearest owning form wins, even when it is not visible; the main form is only the fallback.
  for (TComponent* component = Owner(); component != nullptr; component = component->Owner()) {
    if (auto* form = dynamic_cast<TForm*>(component)) {
      owner = form->Handle();
      break;
    }
  }
  if (owner == nullptr && Application != nullptr && Application->MainForm() != nullptr) {
    owner = Application->MainForm()->Handle();
  }
  os::OpenFileRequest request;
  request.owner = owner;
  request.title = title_;
  request.filter = filter_;
  request.default_ext = default_ext_;
  request.file_name = file_name_;
  request.initial_dir = initial_dir_;
  if (!host->OpenFile(request)) {
    return false;
  }
  // Reached only after a choice, so a cancelled dialog leaves the earlier name in place.
  file_name_ = request.file_name;
  return true;
}
