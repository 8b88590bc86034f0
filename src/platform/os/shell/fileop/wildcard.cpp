#include "platform/os/shell/fileop/wildcard.h"

#include <cstddef>

namespace os {

namespace {

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Length in units of the character that starts at i.
std::size_t CharLength(std::u16string_view text, std::size_t i) {
  return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
}

// Whether the characters that start at a[i] and b[j] are the same: a whole pair, or a lone unit,
// never half a pair against a lone half.
bool SameCharacter(std::u16string_view a, std::size_t i, std::u16string_view b, std::size_t j) {
  const std::size_t length = CharLength(a, i);
  return length == CharLength(b, j) && a.substr(i, length) == b.substr(j, length);
}

}  // namespace

bool HasWildcard(std::u16string_view name) {
  return name.find_first_of(u"*?") != std::u16string_view::npos;
}

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*") {
    return true;
  }
  // Greedy matching with one point to return to after the last star: linear in practice and
  // never worse than pattern length times name length.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == u'?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && SameCharacter(pattern, p, name, n)) {
      p += CharLength(pattern, p);
      n += CharLength(name, n);
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      star_name += CharLength(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace os
