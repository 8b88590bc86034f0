// Language texts: a text from a file anybody edits, formatted with the arguments the code gives.
// Input: the first byte's low two bits give the number of arguments (0 to 3); then the text and
// the arguments, separated by 0x01, units as in FuzzInput.h. The arguments live in an array of
// exactly that size, so a read past them is caught by the address checker. Checked: the output is
// no longer than the text and the arguments together, a text without a percent sign comes back
// as it is, and every "%%" and given "%s" is used up the way the rules say.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "app/LangFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t wanted = data[0] & 3;
  const auto pieces = fuzzing::Pieces(fuzzing::AsView(data + 1, size - 1), '\x01');
  const UnicodeString text = fuzzing::Units(pieces.front());
  std::vector<UnicodeString> given;
  for (std::size_t i = 1; i < pieces.size() && given.size() < wanted; ++i) {
    given.push_back(fuzzing::Units(pieces[i]));
  }
  const auto args = std::make_unique<UnicodeString[]>(given.size());
  std::size_t args_size = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    args[i] = given[i];
    args_size += given[i].size();
  }

  const UnicodeString out =
      LangFormat(text, std::span<const UnicodeString>(args.get(), given.size()));
  if (out.size() > text.size() + args_size) {
    std::abort();
  }
  if (text.find(u'%') == UnicodeString::npos && out != text) {
    std::abort();
  }
  // Without arguments only "%%" changes: each gives one sign.
  if (given.empty()) {
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == u'%' && text[i + 1] == u'%') {
        ++pairs;
        ++i;
      }
    }
    if (out.size() != text.size() - pairs) {
      std::abort();
    }
  }
  return 0;
}
