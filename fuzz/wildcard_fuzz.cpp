// Wildcard patterns of the shell's source names. Checked: MatchesWildcard agrees with a plain
// recursive matcher over characters (a surrogate pair is one character, a lone surrogate one of
// its own; * any run of characters, also none; ? exactly one; any other character only itself;
// "*.*" every name), HasWildcard tells whether the pattern holds * or ?, and a name taken as a
// pattern matches itself.
//
// Input: the pattern and the name, separated by 0x01, units as in FuzzInput.h.
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "platform/os/shell/fileop/wildcard.h"

namespace {

// The text cut into characters, each as its units.
std::vector<std::u16string_view> Characters(std::u16string_view text) {
  std::vector<std::u16string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const std::size_t length = pair ? 2 : 1;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

class Reference {
 public:
  Reference(std::u16string_view pattern, std::u16string_view name)
      : pattern_(Characters(pattern)), name_(Characters(name)) {}

  bool Matches() { return pattern_.size() == 3 && Whole() == u"*.*" ? true : From(0, 0); }

 private:
  std::u16string Whole() const {
    std::u16string text;
    for (const auto c : pattern_) {
      text += c;
    }
    return text;
  }

  // Whether pattern characters p.. match name characters n..; remembered, so that runs of stars
  // stay polynomial.
  bool From(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) {
      return n == name_.size();
    }
    const auto key = std::make_pair(p, n);
    if (const auto it = memo_.find(key); it != memo_.end()) {
      return it->second;
    }
    bool result = false;
    if (pattern_[p] == u"*") {
      result = From(p + 1, n) || (n < name_.size() && From(p, n + 1));
    } else if (n < name_.size() && (pattern_[p] == u"?" || pattern_[p] == name_[n])) {
      result = From(p + 1, n + 1);
    }
    memo_.emplace(key, result);
    return result;
  }

  std::vector<std::u16string_view> pattern_;
  std::vector<std::u16string_view> name_;
  std::map<std::pair<std::size_t, std::size_t>, bool> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reference recurses once per character of both: a bound keeps its stack and table small.
  if (size > 512) {
    return 0;
  }
  const auto pieces = fuzzing::Pieces(fuzzing::AsView(data, size), '\x01');
  const std::u16string pattern = fuzzing::Units(pieces[0]);
  const std::u16string name = pieces.size() > 1 ? fuzzing::Units(pieces[1]) : std::u16string();

  if (os::MatchesWildcard(pattern, name) != Reference(pattern, name).Matches()) {
    std::abort();
  }
  if (os::HasWildcard(pattern) !=
      (pattern.find(u'*') != std::u16string::npos || pattern.find(u'?') != std::u16string::npos)) {
    std::abort();
  }
  // A name taken as a pattern matches itself: its own * and ? cover the characters they stand on.
  if (!os::MatchesWildcard(name, name)) {
    std::abort();
  }
  return 0;
}
