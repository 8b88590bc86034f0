/*
 * Walks a double-NUL list in place, copying out each name and stepping over its NUL to the next.
 */
#include "platform/os/shell/fileop/namelist.h"

namespace os {

std::vector<UnicodeString> ParseNameList(const WCHAR* list) {
  std::vector<UnicodeString> names;
  if (list == nullptr) {
    return names;
  }
  while (*list != u'\0') {
    UnicodeString name(list);
    list += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace os
