// Common dialogs: the open-file dialog, shown through the dialog host in force.
#pragma once

#include "platform/forms/runtime/classes.h"
#include "platform/os/text/ustring.h"

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);

  // Appended (with a dot) to a typed file name that has no extension; without the dot.
  const UnicodeString& DefaultExt() const { return default_ext_; }
  void SetDefaultExt(const UnicodeString& ext) { default_ext_ = ext; }
  const UnicodeString& Title() const { return title_; }
  void SetTitle(const UnicodeString& title) { title_ = title; }
  // Pairs of a description and a pattern, all separated by "|": "Hex files|*.hex|All|*.*". A
  // pattern may list several, separated by ";".
  const UnicodeString& Filter() const { return filter_; }
  void SetFilter(const UnicodeString& filter) { filter_ = filter; }
  // The file shown at first; after Execute returned true, the chosen file's full path.
  const UnicodeString& FileName() const { return file_name_; }
  void SetFileName(const UnicodeString& file_name) { file_name_ = file_name; }
  const UnicodeString& InitialDir() const { return initial_dir_; }
  void SetInitialDir(const UnicodeString& dir) { initial_dir_ = dir; }

  // Shows the dialog modal to the form that owns it (or to the main form) and waits for the user.
  // True when a file was chosen; false when cancelled or when no dialog can be shown.
  bool Execute();

 private:
  UnicodeString default_ext_;
  UnicodeString title_;
  UnicodeString filter_;
  UnicodeString file_name_;
  UnicodeString initial_dir_;
};
