#include "platform/forms/runtime/inifiles.h"

#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/filestore.h"
#include "platform/os/text/ustring.h"

namespace {

UnicodeString Strip(const UnicodeString& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] < u'\x21') {
    ++begin;
  }
  while (end > begin && text[end - 1] < u'\x21') {
    --end;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

TMemIniFile::TMemIniFile(UnicodeString file_name, TEncoding encoding, bool hand_edited_utf8)
    : file_name_(std::move(file_name)), encoding_(encoding) {
  // A file that is missing or cannot be read makes an empty object.
  std::string bytes;
  if (const DWORD error = os::ReadWholeFile(file_name_, &bytes); error != ERROR_SUCCESS) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      read_error_ = error;
    }
    return;
  }
  if (hand_edited_utf8 && encoding_ == TEncoding::Unicode) {
    if (std::optional<UnicodeString> text = forms::DecodeHandEditedText(bytes)) {
      SetText(*text);
      return;
    }
  }
  SetText(forms::DecodeText(bytes, encoding_));
}

void TMemIniFile::SetText(const UnicodeString& whole) {
  sections_.clear();
  const UnicodeString text = whole.substr(0, whole.find(u'\0'));
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == UnicodeString::npos) {
      end = text.size();
    }
    const UnicodeString line = Strip(text.substr(pos, end - pos));
    pos = end + 1;
    if (end < text.size() && text[end] == u'\r' && pos < text.size() && text[pos] == u'\n') {
      ++pos;
    }
    if (line.empty() || line[0] == u';') {
      continue;
    }
    if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
      sections_.push_back(Section{Strip(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    if (sections_.empty()) {
      continue;
    }
    const auto eq = line.find(u'=');
    if (eq == UnicodeString::npos) {
      sections_.back().lines.push_back(Line{{}, line, false});
    } else {
      sections_.back().lines.push_back(
          Line{Strip(line.substr(0, eq)), Strip(line.substr(eq + 1)), true});
    }
  }
}

const TMemIniFile::Section* TMemIniFile::FindSection(const UnicodeString& name) const {
  for (const auto& section : sections_) {
    if (os::SameTextIgnoringCase(section.name, name)) {
      return &section;
    }
  }
  return nullptr;
}

const TMemIniFile::Line* TMemIniFile::FindKey(const Section& section, const UnicodeString& key) {
  for (const auto& line : section.lines) {
    if (line.has_key && os::SameTextIgnoringCase(line.key, key)) {
      return &line;
    }
  }
  return nullptr;
}

UnicodeString TMemIniFile::ReadString(const UnicodeString& section, const UnicodeString& key,
                                      const UnicodeString& def) const {
  const Section* s = FindSection(section);
  const Line* line = s != nullptr ? FindKey(*s, key) : nullptr;
  return line != nullptr ? line->value : def;
}

int TMemIniFile::ReadInteger(const UnicodeString& section, const UnicodeString& key,
                             int def) const {
  return StrToIntDef(ReadString(section, key, UnicodeString()), def);
}

bool TMemIniFile::SectionExists(const UnicodeString& section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const UnicodeString& section, const UnicodeString& key) const {
  const Section* s = FindSection(section);
  return s != nullptr && FindKey(*s, key) != nullptr;
}

void TMemIniFile::WriteString(const UnicodeString& section, const UnicodeString& key,
                              const UnicodeString& value) {
  auto* s = const_cast<Section*>(FindSection(section));
  if (s == nullptr) {
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  if (auto* line = const_cast<Line*>(FindKey(*s, key))) {
    line->value = value;
  } else {
    s->lines.push_back(Line{key, value, true});
  }
}

void TMemIniFile::WriteInteger(const UnicodeString& section, const UnicodeString& key, int value) {
  WriteString(section, key, IntToStr(value));
}

UnicodeString TMemIniFile::Text() const {
  UnicodeString text;
  for (const auto& section : sections_) {
    text += u"[" + section.name + u"]\r\n";
    for (const auto& line : section.lines) {
      text += line.has_key ? line.key + u"=" + line.value : line.value;
      text += u"\r\n";
    }
    text += u"\r\n";
  }
  return text;
}

void TMemIniFile::UpdateFile() const {
  if (read_error_ != ERROR_SUCCESS) {
    throw EFCreateError(u"Cannot create file \"" + file_name_ +
                        u"\". It is there but could not be read: " + SysErrorMessage(read_error_));
  }
  forms::SaveBytesToFile(file_name_, forms::EncodeText(Text(), encoding_));
}
