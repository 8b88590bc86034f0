// TStringList: an ordered list of strings that can be saved as lines of a text file.
#pragma once

#include <vector>

#include "platform/forms/runtime/encoding.h"
#include "platform/os/text/ustring.h"

class TStringList {
 public:
  int Add(const UnicodeString& text);
  int Count() const { return static_cast<int>(strings_.size()); }
  const UnicodeString& operator[](int index) const {
    return strings_.at(static_cast<std::size_t>(index));
  }
  void Clear() { strings_.clear(); }

  // The strings, each followed by CR LF.
  UnicodeString Text() const;

  // Writes Text() to the file, replacing it atomically: in the 8-bit charset without a mark
  // (Default), or UTF-16 LE with the FF FE mark (Unicode). Throws EEncodingError when a character
  // has no form in the charset, EFCreateError when the file cannot be written; the file on disk
  // is then untouched.
  void SaveToFile(const UnicodeString& file_name, TEncoding encoding = TEncoding::Default) const;

 private:
  std::vector<UnicodeString> strings_;
};
