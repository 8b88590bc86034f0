#include "platform/forms/runtime/stringlist.h"

#include "platform/forms/runtime/sysutils.h"

int TStringList::Add(const UnicodeString& text) {
  strings_.push_back(text);
  return Count() - 1;
}

UnicodeString TStringList::Text() const {
  UnicodeString text;
  for (const auto& s : strings_) {
    text += s;
    text += u"\r\n";
  }
  return text;
}

void TStringList::SaveToFile(const UnicodeString& file_name, TEncoding encoding) const {
  forms::SaveBytesToFile(file_name, forms::EncodeText(Text(), encoding));
}
