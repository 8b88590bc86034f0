// INI files from raw bytes, read as the settings file is (UTF-16 behind its mark, or hand-edited
// UTF-8 when the first byte of the input is odd). Checked: the text written back reads back to
// the same object, so one re-save gives the same text, also through the encoded bytes; a value
// written reads back as written.
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/forms/encoding.h"
#include "platform/forms/inifiles.h"

namespace {

// A file name that is never read: the object is filled from text.
TMemIniFile Parsed(const UnicodeString& text) {
  TMemIniFile ini(u"/nonexistent/sorix-fuzz.ini");
  ini.SetText(text);
  return ini;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string bytes(fuzzing::AsView(data + 1, size - 1));
  std::optional<UnicodeString> text;
  if ((data[0] & 1) != 0) {
    text = forms::DecodeHandEditedText(bytes);
  }
  if (!text) {
    text = forms::DecodeText(bytes, TEncoding::Unicode);
  }

  TMemIniFile ini = Parsed(*text);
  const UnicodeString saved = ini.Text();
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
