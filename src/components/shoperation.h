// TSHOperation: the shell's file operations and folder picker for a program, one call each.
// Delete sends files to the trash, DeleteNoUndo deletes them for good (both without asking and
// without a progress window); Move, Copy and Rename let the shell ask its usual questions and
// show its usual progress; BrowseFolder lets the user pick a folder below Root, starting at
// FolderName, and writes the choice back into FolderName.
//
// Every call runs on the user-interface thread and returns when the shell is done, including
// any dialog it shows; the dialogs are modal to the window of the component's owner (no parent
// when the owner is not a windowed control). Results are true exactly when the shell reported
// success; nothing is raised and nothing shown by the component itself. Paths of any length
// work.
#pragma once

#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/stringlist.h"
#include "platform/os/core/wintypes.h"

class TSHOperation : public TComponent {
 public:
  // BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE.
  static constexpr unsigned int kDefaultFlags = 65;

  explicit TSHOperation(TComponent* AOwner);
  ~TSHOperation() override;

  // The top of the folder tree BrowseFolder shows; empty: the whole tree.
  const UnicodeString& Root() const { return FRoot; }
  void SetRoot(const UnicodeString& value) { FRoot = value; }
  // The folder BrowseFolder selects first, and afterwards the one chosen there.
  const UnicodeString& FolderName() const { return FFolderName; }
  void SetFolderName(const UnicodeString& value) { FFolderName = value; }
  // The text above the tree.
  const UnicodeString& Title() const { return FTitle; }
  void SetTitle(const UnicodeString& value) { FTitle = value; }
  // The folder dialog's BIF_* flags.
  unsigned int Flags() const { return FFlags; }
  void SetFlags(unsigned int value) { FFlags = value; }
  // Whether a form file records Flags (only when it is not the default).
  bool FlagsStored() const { return FFlags != kDefaultFlags; }

  // Each builds the name lists and calls the shell once; an empty list (on either side) gives
  // false without calling it. An empty string inside a list ends that list.
  bool Delete(TStringList* Names);        // into the trash, no questions, no progress
  bool DeleteNoUndo(TStringList* Names);  // for good, no questions, no progress
  // Destination first, sources second. One destination: the folder that receives every source
  // (or the new name of a single source); several: paired with the sources in order.
  bool Move(TStringList* Dest, TStringList* Source);
  bool Copy(TStringList* Dest, TStringList* Source);
  bool Rename(TStringList* Dest, TStringList* Source);  // new names in the same folders
  bool Move(const UnicodeString& Dest, TStringList* Source);
  bool Copy(const UnicodeString& Dest, TStringList* Source);
  // Goes through Move: the new name may lie in another folder, and the file moves there.
  bool Rename(const UnicodeString& Dest, const UnicodeString& Source);

  // The double-NUL name list of List's strings (each followed by a NUL, one more NUL at the
  // end), allocated with new[]: the caller frees it with delete[]. Null for an empty or null
  // list.
  WCHAR* CreateNameList(TStringList* List);

  // Shows the folder dialog; true when the user chose a folder (now in FolderName). False,
  // without a dialog, when Root or FolderName does not name an existing item or the shell's
  // objects cannot be had; false when the user cancelled (FolderName unchanged).
  bool BrowseFolder();

 private:
  HWND ParentWindow() const;
  // One SHFileOperationW over the owner's window; true when it returned 0.
  bool CallShell(UINT func, const WCHAR* from, const WCHAR* to, WORD flags);
  bool DeleteNames(TStringList* Names, WORD flags);
  bool Transfer(UINT func, TStringList* Dest, TStringList* Source);

  UnicodeString FRoot;
  UnicodeString FFolderName;
  UnicodeString FTitle;
  unsigned int FFlags = kDefaultFlags;
};

namespace shoperation {

// Registers TSHOperation on the palette page "Samples".
void Register();

}  // namespace shoperation
