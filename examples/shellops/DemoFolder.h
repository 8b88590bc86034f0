// A fresh folder under the temporary folder with a few entries to try the file operations on:
// two subfolders, small text files, a name with a space and two larger files (64 KiB and 1 MiB).
// The folder belongs to the object: it is removed, with whatever it holds then, when the object
// goes.
#pragma once

#include <string>

class DemoFolder {
 public:
  // Makes the folder and its entries; Path() is empty when it could not be made.
  DemoFolder();
  ~DemoFolder();
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;

  // The folder's absolute path; empty when none was made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
