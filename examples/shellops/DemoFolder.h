// A fresh folder under the temporary folder with a few entries to try the file operations on:
// two subfolders, small text files, a name with a space and two large files (4 MiB and 64 MiB,
// so that a copy shows its progress). Its absolute path, or empty when it could not be made.
#pragma once

#include <string>

std::string MakeDemoFolder();
