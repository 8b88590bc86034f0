// TMemIniFile: an INI file held in memory, read whole on construction and written back whole by
// UpdateFile.
//
// Reading: a leading FF FE mark is skipped and the rest decoded as UTF-16 LE (also without the
// mark); lines end at CR LF, CR or LF and a zero character ends the text; each line loses the
// characters below U+0021 at both ends; empty lines and ";" comments are skipped; "[name]" starts a
// section; "key=value" lines (split at the first "=") belong to the current section, and lines
// before the first section are ignored. Section names and keys match without regard to case.
//
// Writing: the mark, then every section as its "[name]" line, its lines and one empty line, each
// line ended by CR LF. Sections and keys keep their order; comments, blank lines and lines before
// the first section are gone.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/runtime/encoding.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

class TMemIniFile {
 public:
  // Reads the file. A missing or unreadable file gives an empty object; one that exists but could
  // not be read (no permission, an I/O error, not a regular file) is never written back. With
  // hand_edited_utf8 (the settings file), a UTF-16 file that has become plain UTF-8 in an editor
  // is read as such (forms::DecodeHandEditedText) and written back in the given encoding.
  explicit TMemIniFile(UnicodeString file_name, TEncoding encoding = TEncoding::Unicode,
                       bool hand_edited_utf8 = false);

  const UnicodeString& FileName() const { return file_name_; }

  // The value, or def when the section or the key is missing.
  UnicodeString ReadString(const UnicodeString& section, const UnicodeString& key,
                           const UnicodeString& def) const;
  // The value as an integer (see TryStrToInt), or def when missing or not a valid number.
  int ReadInteger(const UnicodeString& section, const UnicodeString& key, int def) const;
  bool SectionExists(const UnicodeString& section) const;
  bool ValueExists(const UnicodeString& section, const UnicodeString& key) const;

  // Sets a value; a new section goes at the end of the file, a new key at the end of its section.
  void WriteString(const UnicodeString& section, const UnicodeString& key,
                   const UnicodeString& value);
  void WriteInteger(const UnicodeString& section, const UnicodeString& key, int value);

  // Writes the whole file back atomically. Throws EFCreateError when it cannot be written, or was
  // there but could not be read (writing would lose what it holds; the file on disk is then
  // untouched), and EEncodingError when a text does not fit the 8-bit charset.
  void UpdateFile() const;

  // The text that UpdateFile writes, before encoding.
  UnicodeString Text() const;

  // Replaces the whole content by the parse of text (the layout above).
  void SetText(const UnicodeString& text);

 private:
  struct Line {
    UnicodeString key;    // empty for a line without "=", kept as it stands
    UnicodeString value;  // the whole line when it has no "="
    bool has_key = false;
  };
  struct Section {
    UnicodeString name;
    std::vector<Line> lines;
  };

  const Section* FindSection(const UnicodeString& name) const;
  static const Line* FindKey(const Section& section, const UnicodeString& key);

  UnicodeString file_name_;
  TEncoding encoding_;
  DWORD read_error_ = 0;  // why a file that is there could not be read, or 0
  std::vector<Section> sections_;
};
