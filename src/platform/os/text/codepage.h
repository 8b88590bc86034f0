// Code pages and the 8-bit charset.
//
// GetACP answers the Windows code page of the user's locale language (ja gives 932, ru 1251, ...;
// C, POSIX and unknown languages give 1252). It only chooses files, such as the language file.
// 8-bit text that crosses into files and processes uses the locale's own charset (the
// CODESET of LC_CTYPE; C and POSIX count as UTF-8), since that is what file names and console
// programs here really use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/text/ustring.h"

// Code pages are spelt unsigned int, which is what UINT (core/wintypes.h) names: the text folder
// stands below core and includes nothing of it.
unsigned int GetACP();

namespace os {

// The locale that decides the user's language: LC_ALL, then LC_CTYPE, then LANG, as
// setlocale(LC_CTYPE, "") would resolve it, without touching the process's locale; "C" when none
// is set. GetACP answers for it.
std::string UserLocaleName();

// The code page for a locale name such as "ja_JP.UTF-8" or "ru_RU"; pure, for tests and GetACP.
unsigned int CodePageForLocale(std::string_view locale_name);

// The charset that 8-bit text is converted with, as an iconv name ("UTF-8", "EUC-JP", ...).
std::string AnsiCharset();

// UTF-16 to the 8-bit charset. Returns nothing when a character cannot be represented: a path or a
// command must never be silently changed by a replacement character.
std::optional<std::string> UnicodeToAnsi(std::u16string_view text);
// The 8-bit charset to UTF-16, for display: undecodable bytes become U+FFFD.
std::u16string AnsiToUnicode(std::string_view bytes);
// How many bytes at the end of `bytes` (8-bit text that starts at a character) begin a character
// whose other bytes have not come yet, as the charset's decoder reads them from the start: the
// text may be cut before them without splitting a character. In charsets such as Shift_JIS a
// trail byte can look like a lead byte or like ASCII, so only a decode from a known boundary tells
// where characters end. Bytes the decoder refuses count as characters of their own (AnsiToUnicode
// turns each into U+FFFD). 0 when the text ends with a whole character, or when the charset
// cannot be decoded at all.
std::size_t AnsiUnfinishedCharacterBytes(std::string_view bytes);

// Test hooks. An empty optional returns to the machine's own answer.
void SetAcpForTesting(std::optional<unsigned int> acp);
void SetAnsiCharsetForTesting(std::optional<std::string> charset);

}  // namespace os
