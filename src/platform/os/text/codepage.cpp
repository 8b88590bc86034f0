#include "platform/os/text/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/text/iconvcache.h"

namespace os {

namespace {

std::mutex g_hook_lock;
std::optional<unsigned int> g_acp_override;
std::optional<std::string> g_charset_override;

struct LanguageCodePage {
  const char* language;
  unsigned int code_page;
};

// The first match wins, so zh_TW and zh_HK must stand before zh: zh_TW gives 950, while zh_CN
// falls through to zh and gives 936.
constexpr std::array<LanguageCodePage, 37> kCodePages{{
    {"ja", 932},  {"zh_TW", 950}, {"zh_HK", 950}, {"zh", 936},  {"ko", 949},  {"th", 874},
    {"ru", 1251}, {"uk", 1251},   {"be", 1251},   {"bg", 1251}, {"mk", 1251}, {"sr", 1251},
    {"kk", 1251}, {"ky", 1251},   {"mn", 1251},   {"el", 1253}, {"tr", 1254}, {"az", 1254},
    {"he", 1255}, {"yi", 1255},   {"ar", 1256},   {"fa", 1256}, {"ur", 1256}, {"lt", 1257},
    {"lv", 1257}, {"et", 1257},   {"vi", 1258},   {"cs", 1250}, {"sk", 1250}, {"pl", 1250},
    {"hu", 1250}, {"sl", 1250},   {"hr", 1250},   {"ro", 1250}, {"sq", 1250}, {"bs", 1250},
    {"sh", 1250},
}};

}  // namespace

std::string UserLocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    // A variable set to an empty string counts as unset: with LC_ALL empty and LANG=ru_RU.UTF-8,
    // the result is ru_RU.UTF-8.
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return "C";
}

unsigned int CodePageForLocale(std::string_view name) {
  // Strip ".charset" and "@modifier": only language and territory matter.
  const auto cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) {
    name = name.substr(0, cut);
  }
  if (name.empty() || name == "C" || name == "POSIX") {
    return 1252;
  }
  for (const auto& entry : kCodePages) {
    const std::string_view lang(entry.language);
    if (name == lang || (name.starts_with(lang) && name.size() > lang.size() &&
                         (name[lang.size()] == '_' || name[lang.size()] == '-'))) {
      return entry.code_page;
    }
  }
  return 1252;
}

std::string AnsiCharset() {
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    if (g_charset_override) {
      return *g_charset_override;
    }
  }
  // nl_langinfo reads the process's LC_CTYPE, which the main window sets from the user's locale.
  std::string codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") {
    return "UTF-8";  // the C and POSIX locales: treat as UTF-8, what the system really stores
  }
  return codeset;
}

namespace {

// Runs iconv over the whole input. Returns nothing when a sequence cannot be converted.
std::optional<std::string> Convert(const std::string& to, const std::string& from,
                                   std::string_view input) {
  // The descriptor stays with the thread's cache. Leaving early below may abandon it in the middle
  // of a conversion, which the cache undoes by resetting it at the next request.
  iconv_t cd = CachedIconv(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::string out;
  // iconv takes a pointer to non-const input, hence the copy.
  std::vector<char> in(input.begin(), input.end());
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  std::array<char, 4096> chunk{};
  bool ok = true;
  while (in_left > 0) {
    char* out_ptr = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(chunk.data(), chunk.size() - out_left);
    // E2BIG only means that chunk is full: its content is already in out, and the next round goes
    // on from in_ptr. Any other error is an invalid sequence or one cut off at the end, and fails
    // the whole conversion.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
    if (rc != static_cast<std::size_t>(-1) && rc > 0) {
      ok = false;  // iconv made irreversible (replacement) conversions
      break;
    }
  }
  if (ok) {
    char* out_ptr = chunk.data();
    std::size_t out_left = chunk.size();
    // Charsets with shift states, such as ISO-2022-JP, need a closing sequence to return to the
    // initial state; without it, text appended later would be misread.
    iconv(cd, nullptr, nullptr, &out_ptr, &out_left);  // flush shift state
    out.append(chunk.data(), chunk.size() - out_left);
  }
  if (!ok) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> UnicodeToAnsi(std::u16string_view text) {
  const std::string charset = AnsiCharset();
  // Lone surrogates cannot be represented in any charset.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate must be followed by a low one, and both are then skipped: U+1F600 is D83D
    // DE00. A low surrogate met by the loop itself thus has no partner. The check comes before the
    // charset is looked at because the UTF-8 path returns without Convert, which could otherwise
    // refuse the text.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  const std::string utf8 = ToUtf8(text);
  if (charset == "UTF-8" || charset == "utf8" || charset == "UTF8") {
    return utf8;
  }
  return Convert(charset, "UTF-8", utf8);
}

std::u16string AnsiToUnicode(std::string_view bytes) {
  const std::string charset = AnsiCharset();
  if (charset == "UTF-8" || charset == "utf8" || charset == "UTF8") {
    return FromUtf8(bytes);
  }
  if (auto utf8 = Convert("UTF-8", charset, bytes)) {
    return FromUtf8(*utf8);
  }
  // Undecodable input: convert byte by byte so that the readable part survives.
  std::u16string out;
  for (char b : bytes) {
    // Each byte is converted alone, so in a multibyte charset only single-byte characters survive.
    // In EUC-JP, an "a" followed by a stray 0xA4 becomes "a" and U+FFFD. When iconv does not know
    // the charset, every byte becomes U+FFFD.
    auto one = Convert("UTF-8", charset, std::string_view(&b, 1));
    out += one ? FromUtf8(*one) : std::u16string(1, u'\uFFFD');
  }
  return out;
}

std::size_t AnsiUnfinishedCharacterBytes(std::string_view bytes) {
  iconv_t cd = CachedIconv("UTF-8", AnsiCharset());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return 0;
  }
  // iconv takes a writable input pointer but does not write through it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::array<char, 4096> sink{};  // the decoded text is not needed, only where the decode stops
  while (in_left > 0) {
    char* out = sink.data();
    std::size_t out_left = sink.size();
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno == EINVAL) {
      return in_left;  // a character begun at the end
    }
    if (errno == EILSEQ) {
      ++in;  // a byte that begins no character here
      --in_left;
    } else if (errno != E2BIG) {
      return 0;
    }
  }
  return 0;
}

void SetAcpForTesting(std::optional<unsigned int> acp) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_acp_override = acp;
}

void SetAnsiCharsetForTesting(std::optional<std::string> charset) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_charset_override = std::move(charset);
}

}  // namespace os

unsigned int GetACP() {
  {
    std::lock_guard<std::mutex> guard(os::g_hook_lock);
    if (os::g_acp_override) {
      return *os::g_acp_override;
    }
  }
  return os::CodePageForLocale(os::UserLocaleName());
}
