/*
 * Lists one folder and runs file operations on the selected entries. A button calls its method,
 * which collects full paths with Selection, hands them to the shared shell_ and passes the result
 * to Done, which reports it and lists the folder again. names_ and the rows of list_ are filled
 * together in ShowFolder and must stay in step, as Selection finds names by row number.
 */
#include "ShellOpsWindow.h"

#include <QDir>
#include <QLineEdit>

#include "platform/forms/qt/qtstring.h"
#include "platform/os/shell/dialoghost.h"

namespace {

// The list starts at 8 and ends at 428, which leaves 12 before the buttons; these end at 590 in a
// window 600 wide.
constexpr int kListWidth = 420;
constexpr int kButtonLeft = 440;
constexpr int kButtonWidth = 150;

UnicodeString Count(int n) {
  return forms::FromQString(QString::number(n)) + (n == 1 ? u" entry" : u" entries");
}

}  // namespace

TShellOpsWindow::TShellOpsWindow(TComponent* owner)
    : TForm(owner),
      shell_(new TSHOperation(this)),
      folder_label_(new TLabel(this)),
      status_(new TLabel(this)),
      list_(new TListBox(this)),
      new_name_(new QLineEdit(this)) {
  SetCaption(u"Shell file operations");
  SetClientWidth(600);
  SetClientHeight(440);
  folder_label_->SetParent(this);
  folder_label_->SetBounds(8, 8, 584, 20);
  // The entries, several selectable at once with Shift and Ctrl.
  list_->SetParent(this);
  list_->SetBounds(8, 32, kListWidth, 368);
  list_->SetMultiSelect(true);
  list_->setAccessibleName(QStringLiteral("Entries"));
  status_->SetParent(this);
  status_->SetBounds(8, 410, 584, 20);

  // Tops 32 apart keep related buttons together, and a step of 48 starts a new group.
  AddButton(u"Pick folder...", 32, &TShellOpsWindow::PickFolder);
  AddButton(u"Refresh", 64, &TShellOpsWindow::Refresh);
  AddButton(u"Move to trash", 112, &TShellOpsWindow::Trash);
  AddButton(u"Delete for good...", 144, &TShellOpsWindow::DeleteForGood);
  AddButton(u"Copy to...", 192, &TShellOpsWindow::CopyTo);
  AddButton(u"Move to...", 224, &TShellOpsWindow::MoveTo);
  new_name_->setGeometry(kButtonLeft, 272, kButtonWidth, 24);
  new_name_->setPlaceholderText(QStringLiteral("New name"));
  new_name_->setAccessibleName(QStringLiteral("New name"));
  AddButton(u"Rename", 300, &TShellOpsWindow::RenameSelected);
}

// The handler is a member function pointer, called on this window at each click, so all buttons
// share one lambda.
TButton* TShellOpsWindow::AddButton(const char16_t* caption, int top,
                                    void (TShellOpsWindow::*handler)()) {
  auto* button = new TButton(this);
  button->SetParent(this);
  button->SetBounds(kButtonLeft, top, kButtonWidth, 26);
  button->SetCaption(caption);
  button->OnClick = [this, handler](TObject*) { (this->*handler)(); };
  return button;
}

// Reads the folder anew, which also drops the selection. A folder that does not exist or can't be
// read shows as an empty list.
void TShellOpsWindow::ShowFolder(const UnicodeString& folder) {
  folder_ = folder;
  folder_label_->SetCaption(u"Folder: " + folder);
  list_->Items()->Clear();
  names_.clear();
  const QDir dir(forms::ToQString(folder));
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDir::DirsFirst | QDir::Name);
  for (const QFileInfo& entry : entries) {
    const UnicodeString name = forms::FromQString(entry.fileName());
    // The slash marks a folder in the list only; names_ keeps the bare name, from which Selection
    // builds paths.
    list_->Items()->Add(entry.isDir() ? name + u"/" : name);
    names_.push_back(name);
  }
}

TStringList TShellOpsWindow::Selection() const {
  TStringList names;
  for (std::size_t row = 0; row < names_.size(); ++row) {
    if (list_->Selected(static_cast<int>(row))) {
      names.Add(folder_ + u"/" + names_[row]);
    }
  }
  return names;
}

void TShellOpsWindow::Done(bool ok, const UnicodeString& what) {
  status_->SetCaption(ok ? what : what + u": did not complete");
  // Lists again after a failure too, since an operation may have changed some entries before it
  // stopped.
  ShowFolder(folder_);
}

void TShellOpsWindow::PickFolder() {
  // shell_ is shared by all operations, so root, title and start folder are set before every
  // dialog.
  shell_->SetRoot(u"");
  shell_->SetTitle(u"Show which folder?");
  shell_->SetFolderName(folder_);
  if (shell_->BrowseFolder()) {
    ShowFolder(shell_->FolderName());
    status_->SetCaption(u"");
  }
}

void TShellOpsWindow::Refresh() {
  ShowFolder(folder_);
}

void TShellOpsWindow::Trash() {
  TStringList names = Selection();
  Done(shell_->Delete(&names), u"Moved " + Count(names.Count()) + u" to the trash");
}

void TShellOpsWindow::DeleteForGood() {
  TStringList names = Selection();
  if (names.Count() == 0) {
    return;
  }
  // DeleteNoUndo itself asks nothing; a person trying the example is asked first.
  if (MessageBoxW(Handle(), (u"Delete " + Count(names.Count()) + u" for good?").c_str(), u"Delete",
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  Done(shell_->DeleteNoUndo(&names), u"Deleted " + Count(names.Count()));
}

// Writes *folder only when it returns true.
bool TShellOpsWindow::PickDestination(const UnicodeString& title, UnicodeString* folder) {
  shell_->SetRoot(u"");
  shell_->SetTitle(title);
  shell_->SetFolderName(folder_);
  if (!shell_->BrowseFolder()) {
    return false;
  }
  *folder = shell_->FolderName();
  return true;
}

void TShellOpsWindow::CopyTo() {
  Transfer(false);
}

void TShellOpsWindow::MoveTo() {
  Transfer(true);
}

void TShellOpsWindow::Transfer(bool move) {
  TStringList names = Selection();
  UnicodeString destination;
  // The count is tested first, so with nothing selected no dialog opens.
  if (names.Count() == 0 || !PickDestination(move ? u"Move the selection to which folder?"
                                                  : u"Copy the selection to which folder?",
                                             &destination)) {
    return;
  }
  const bool ok = move ? shell_->Move(destination, &names) : shell_->Copy(destination, &names);
  Done(ok, (move ? u"Moved " : u"Copied ") + Count(names.Count()) + u" to " + destination);
}

void TShellOpsWindow::RenameSelected() {
  const TStringList names = Selection();
  const UnicodeString new_name = forms::FromQString(new_name_->text().trimmed());
  // The name is already trimmed, so one made of spaces counts as empty; nothing is renamed unless
  // exactly one entry is selected.
  if (names.Count() != 1 || new_name.empty()) {
    status_->SetCaption(u"Select one entry and type its new name");
    return;
  }
  // The new path comes first, then the old one. Both lie in folder_, so the entry stays in its
  // folder.
  Done(shell_->Rename(folder_ + u"/" + new_name, names[0]), u"Renamed to " + new_name);
}
