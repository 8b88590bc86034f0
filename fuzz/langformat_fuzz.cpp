// Language texts: a text from a file anybody edits, formatted with the arguments the code gives.
// Input: the first byte's low two bits give the number of arguments (0 to 3); then the text and
// the arguments, separated by 0x01, units as in FuzzInput.h. The arguments live in an array of
// exactly that size, so a read past them is caught by the address checker. Checked: the output
// is exactly what a plain reference formatter gives (the text read as a sequence of tokens: "%%"
// is one percent sign, "%s" the next argument while one is left, and every other unit, a percent
// sign that starts neither of these included, stands for itself), and it is never longer than the
// text and the arguments together.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "app/LangFormat.h"

namespace {

// The reference, written as a recursion over what is left of the text and of the arguments.
void Reference(std::u16string_view text, std::span<const UnicodeString> args, UnicodeString* out) {
  if (text.empty()) {
    return;
  }
  if (text.starts_with(u"%%")) {
    *out += u'%';
    Reference(text.substr(2), args, out);
  } else if (text.starts_with(u"%s") && !args.empty()) {
    *out += args.front();
    Reference(text.substr(2), args.subspan(1), out);
  } else {
    *out += text.front();
    Reference(text.substr(1), args, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reference recurses once per unit: a bound on the text keeps its stack small.
  if (size == 0 || size > 4096) {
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
  const std::span<const UnicodeString> arg_span(args.get(), given.size());

  const UnicodeString out = LangFormat(text, arg_span);
  UnicodeString expected;
  Reference(text, arg_span, &expected);
  if (out != expected) {
    std::abort();
  }
  if (out.size() > text.size() + args_size) {
    std::abort();
  }
  return 0;
}
