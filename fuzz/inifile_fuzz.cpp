// INI files from raw bytes, read as the settings file is: UTF-16 LE (behind its FF FE mark or
// without it), or, when the first byte of the input is odd, a file edited by hand into plain
// UTF-8 (no mark FF FE, no zero byte, valid throughout; a leading UTF-8 mark skipped), falling
// back to UTF-16 LE otherwise.
//
// Checked against a reference model of the format written here from the bytes up (its own
// decoding, line cutting, stripping and lookup):
//  - what is read: the sections with their lines, in order, are the model's, shown through the
//    text a save writes; every key of the model reads back its value (the first line of that key
//    in the first section of that name, names and keys matched with only A-Z/a-z folded), also
//    asked in other letter case; names the model lacks read as missing;
//  - the text written back reads back to the same object, also through the encoded bytes;
//  - the settings the tool writes go in and read back as written.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "ReferenceUtf8.h"
#include "platform/forms/runtime/encoding.h"
#include "platform/forms/runtime/inifiles.h"

namespace {

// ---- The reference model ---------------------------------------------------------------------

struct RefLine {
  std::u16string key;  // meaningful only with has_key
  std::u16string value;
  bool has_key;
};
struct RefSection {
  std::u16string name;
  std::vector<RefLine> lines;
};

// The text of the file's bytes, as the model reads them.
std::u16string RefDecode(std::string_view bytes, bool hand_edited) {
  const bool utf16_mark = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (hand_edited && !utf16_mark && !bytes.empty() && bytes.find('\0') == std::string_view::npos &&
      fuzzing::IsWellFormedUtf8(bytes)) {
    std::u16string text;
    char32_t code = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t length = fuzzing::Utf8SequenceAt(bytes, i, &code);
      if (i != 0 || code != 0xFEFF) {  // a leading UTF-8 mark is no text
        fuzzing::AppendUtf16(code, &text);
      }
      i += length;
    }
    return text;
  }
  if (utf16_mark) {
    bytes.remove_prefix(2);
  }
  std::u16string text;
  for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) +
                                  256 * static_cast<unsigned char>(bytes[i + 1]));
  }
  return text;
}

bool IsBlank(char16_t c) {
  return c <= 0x20;
}

std::u16string RefStrip(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return std::u16string(s);
}

// The lines of the text: it ends at its first zero; CR LF, CR and LF each end a line, and what
// follows the last line end is one more line (empty ones are skipped later anyway).
std::vector<std::u16string> RefLines(std::u16string_view text) {
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i < text.size() && text[i] != u'\0'; ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

std::vector<RefSection> RefParse(std::u16string_view text) {
  std::vector<RefSection> sections;
  for (const std::u16string& raw : RefLines(text)) {
    const std::u16string line = RefStrip(raw);
    if (line.empty() || line[0] == u';') {
      continue;
    }
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      sections.push_back({RefStrip(std::u16string_view(line).substr(1, line.size() - 2)), {}});
    } else if (!sections.empty()) {
      const std::size_t eq = line.find(u'=');
      if (eq == std::u16string::npos) {
        sections.back().lines.push_back({u"", line, false});
      } else {
        sections.back().lines.push_back({RefStrip(std::u16string_view(line).substr(0, eq)),
                                         RefStrip(std::u16string_view(line).substr(eq + 1)), true});
      }
    }
  }
  return sections;
}

char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// The name in other letter case: each ASCII letter flipped.
std::u16string FlipCase(std::u16string name) {
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    } else if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c + 32);
    }
  }
  return name;
}

const RefSection* RefFindSection(const std::vector<RefSection>& sections,
                                 std::u16string_view name) {
  for (const RefSection& section : sections) {
    if (SameName(section.name, name)) {
      return &section;
    }
  }
  return nullptr;
}

std::optional<std::u16string> RefRead(const std::vector<RefSection>& sections,
                                      std::u16string_view name, std::u16string_view key) {
  if (const RefSection* section = RefFindSection(sections, name)) {
    for (const RefLine& line : section->lines) {
      if (line.has_key && SameName(line.key, key)) {
        return line.value;
      }
    }
  }
  return std::nullopt;
}

// The text a save writes for the model.
std::u16string RefSaved(const std::vector<RefSection>& sections) {
  std::u16string text;
  for (const RefSection& section : sections) {
    text += u"[" + section.name + u"]\r\n";
    for (const RefLine& line : section.lines) {
      text += (line.has_key ? line.key + u"=" : u"") + line.value + u"\r\n";
    }
    text += u"\r\n";
  }
  return text;
}

// ---- The object under test -------------------------------------------------------------------

// A file name that is never read: the object is filled from text.
TMemIniFile Parsed(const UnicodeString& text) {
  TMemIniFile ini(u"/nonexistent/sorix-fuzz.ini");
  ini.SetText(text);
  return ini;
}

// A name that the model does not hold: blanks never end a stripped name.
constexpr char16_t kAbsent[] = u"\x01";

void CheckReads(const TMemIniFile& ini, const std::vector<RefSection>& model) {
  if (ini.SectionExists(kAbsent) || ini.ReadString(kAbsent, kAbsent, u"dflt") != u"dflt") {
    std::abort();
  }
  for (const RefSection& section : model) {
    for (const std::u16string& name : {section.name, FlipCase(section.name)}) {
      if (!ini.SectionExists(name) || ini.ValueExists(name, kAbsent)) {
        std::abort();
      }
      for (const RefLine& line : section.lines) {
        // A line without "=" is no key; its text may still be the key of another line.
        const std::u16string key = line.has_key ? line.key : line.value;
        for (const std::u16string& asked : {key, FlipCase(key)}) {
          const std::optional<std::u16string> expected = RefRead(model, name, asked);
          if (ini.ValueExists(name, asked) != expected.has_value() ||
              ini.ReadString(name, asked, kAbsent) != expected.value_or(kAbsent)) {
            std::abort();
          }
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool hand_edited = (data[0] & 1) != 0;
  const std::string bytes(fuzzing::AsView(data + 1, size - 1));
  std::optional<UnicodeString> text;
  if (hand_edited) {
    text = forms::DecodeHandEditedText(bytes);
  }
  if (!text) {
    text = forms::DecodeText(bytes, TEncoding::Unicode);
  }
  if (*text != RefDecode(bytes, hand_edited)) {
    std::abort();
  }

  TMemIniFile ini = Parsed(*text);
  const std::vector<RefSection> model = RefParse(*text);
  const UnicodeString saved = ini.Text();
  if (saved != RefSaved(model)) {
    std::abort();
  }
  CheckReads(ini, model);

  if (Parsed(saved).Text() != saved) {
    std::abort();
  }
  const std::string file = forms::EncodeText(saved, TEncoding::Unicode);
  if (Parsed(forms::DecodeText(file, TEncoding::Unicode)).Text() != saved) {
    std::abort();
  }
  // The settings the tool writes, into whatever the file held.
  ini.WriteString(u"Main", u"ComPort", u"COM7");
  ini.WriteInteger(u"Main", u"X", -12);
  const TMemIniFile again = Parsed(ini.Text());
  if (again.ReadString(u"Main", u"ComPort", u"") != u"COM7" ||
      again.ReadInteger(u"Main", u"X", 0) != -12 || again.Text() != ini.Text()) {
    std::abort();
  }
  return 0;
}
