// Whether the active console list names a device: whatever the list and the name, the answer agrees
// with reading the list as words between white space (the C locale's), so that a part of a name,
// an empty name or a name with a blank in it never counts as a console.
//
// Input: the device's name, a 0x01 byte, then the list (which may hold further 0x01 bytes).
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzInput.h"
#include "platform/os/serial/portclaim_parse.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool Reference(const std::string& list, const std::string& name) {
  std::istringstream words(list);
  words.imbue(std::locale::classic());
  std::string word;
  while (words >> word) {
    if (word == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzzing::AsView(data, size);
  const std::size_t cut = input.find('\x01');
  const std::string name(input.substr(0, cut));
  const std::string list(cut == std::string_view::npos ? std::string_view()
                                                       : input.substr(cut + 1));
  const bool named = os::ConsoleListNames(list, name);
  Check(named == Reference(list, name));
  Check(!named || list.find(name) != std::string::npos);
  return 0;
}
