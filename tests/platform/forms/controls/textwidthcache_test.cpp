// Widths from the per-font tables against the full text layout, to the pixel.
#include "platform/forms/controls/textwidthcache.h"

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <string>

#include "platform/os/text/codepage.h"

namespace {

QFont FontOf(const char* family, int pixels, bool bold = false) {
  QFont font;
  font.setFamilies(QStringList{QString::fromUtf8(family)});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

int LayoutWidth(const QFont& font, const std::u16string& text) {
  return QFontMetrics(font).horizontalAdvance(
      QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
}

// Plain text of simple scripts (the short way), and texts that must take the full layout.
const std::u16string kTexts[] = {
    u"",
    u"i",
    u" ",
    u"W",
    u"https://www.example.com/",
    u"WWWW mmmm iiii llll",
    u"AVAVAVAV To Ty Yo We Wa LT PA F. V, r. y. AWAY TAVERN",
    u"office affluent waffle stiff fjord ffi ffl fff",
    u"fi fl ffi Tfi Vffl (fi) \"fl\" fifl flfi fifi fffi firmware-\u00e9fi",
    u"fi",
    u"ffi",
    u"C:\\Program Files (x86)\\Sorix\\Updater\\firmware-v2.13.bin",
    u"The quick brown fox jumps over the lazy dog 0123456789",
    u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    u"\u00c5ngstr\u00f6m na\u00efve caf\u00e9 \u00df \u00e6\u00f8\u00e5 \u00bf\u00a1 "
    u"\u00a9\u00ae\u00b1",
    u"\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5 \u041f\u0440\u0438\u0432\u0435\u0442 "
    u"\u043c\u0438\u0440",
    u"non\u00a0breaking\u00a0spaces and a soft\u00adhyphen",
    u"tab\tin\tthe\tmiddle",
    u"e\u0301 a\u0308 combining marks",
    u"\u0645\u0631\u062d\u0628\u0627 right to left \u05e9\u05dc\u05d5\u05dd",
    u"\u4f60\u597d CJK from a fallback font",
    u"\U0001F600 beyond the basic plane",
    u"zero\u200bwidth\u200djoiner",
    u"\u0009\u000a\u000d\u007f\u0085\u009c controls",
    std::u16string(300, u'x') + u"AV",
};

// Each font the tests draw list boxes in, at two sizes, plain and bold.
struct FontCase {
  const char* family;
  int pixels;
  bool bold;
};
constexpr FontCase kFonts[] = {
    {"DejaVu Sans Mono", 16, false}, {"DejaVu Sans Mono", 32, true}, {"DejaVu Sans", 13, false},
    {"DejaVu Sans", 16, false},      {"DejaVu Sans", 32, true},
};

TEST(TextWidthCache, GivesTheLayoutsWidthToThePixel) {
  for (const FontCase& f : kFonts) {
    const QFont font = FontOf(f.family, f.pixels, f.bold);
    TextWidthCache cache(font);
    // The fonts the tests use are ones the short way serves; otherwise this would prove nothing.
    EXPECT_TRUE(cache.Simple()) << f.family << " " << f.pixels;
    for (int round = 0; round < 2; ++round) {  // once filling the tables, once reading them
      for (const std::u16string& text : kTexts) {
        EXPECT_EQ(cache.Width(text), LayoutWidth(font, text))
            << f.family << " " << f.pixels << (f.bold ? " bold: " : ": ") << os::ToUtf8(text);
      }
    }
  }
}

// Every pair of printable ASCII characters and the texts of three that come of them: kerning
// and ligatures between any two letters are where a sum of advances could go wrong.
TEST(TextWidthCache, EveryPairOfPrintableCharactersMatches) {
  for (const FontCase& f : kFonts) {
    const QFont font = FontOf(f.family, f.pixels, f.bold);
    TextWidthCache cache(font);
    int mismatches = 0;
    for (char16_t a = 0x20; a < 0x7F; ++a) {
      for (char16_t b = 0x20; b < 0x7F; ++b) {
        const std::u16string text = {a, b, a};
        if (cache.Width(text) != LayoutWidth(font, text)) {
          ++mismatches;
          ADD_FAILURE() << f.family << " " << f.pixels << ": " << os::ToUtf8(text);
        }
        if (mismatches > 10) {
          return;
        }
      }
    }
  }
}

TEST(TextWidthCache, SpacingOrACaseChangeTakesTheLayout) {
  QFont spaced = FontOf("DejaVu Sans", 16);
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  QFont words = FontOf("DejaVu Sans", 16);
  words.setWordSpacing(4);
  QFont capitals = FontOf("DejaVu Sans", 16);
  capitals.setCapitalization(QFont::SmallCaps);
  for (const QFont& font : {spaced, words, capitals}) {
    TextWidthCache cache(font);
    EXPECT_FALSE(cache.Simple());
    for (const std::u16string& text : kTexts) {
      EXPECT_EQ(cache.Width(text), LayoutWidth(font, text)) << os::ToUtf8(text);
    }
  }
}

TEST(TextWidthCache, CanvasesInOneFontShareOneCache) {
  const auto mono = TextWidthCache::Shared(FontOf("DejaVu Sans Mono", 16));
  EXPECT_EQ(TextWidthCache::Shared(FontOf("DejaVu Sans Mono", 16)), mono);
  for (const QFont& other : {FontOf("DejaVu Sans Mono", 17), FontOf("DejaVu Sans Mono", 16, true),
                             FontOf("DejaVu Sans", 16)}) {
    const auto cache = TextWidthCache::Shared(other);
    EXPECT_NE(cache, mono);
    EXPECT_EQ(cache->Width(u"AVAV office"), LayoutWidth(other, u"AVAV office"));
  }
}

}  // namespace
