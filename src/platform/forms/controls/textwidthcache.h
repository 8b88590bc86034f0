// The advance width of texts in one font, as QFontMetrics::horizontalAdvance gives it, at the cost
// of a table look-up per character for texts that need no shaping.
//
// The text layout adds the advances of the glyphs in 1/64 pixel and rounds the sum once; what the
// shaper changes for plain text of simple scripts is the kerning of neighbouring glyphs and the
// ligatures of some. So a width is the sum of each character's advance and each pair's kerning,
// measured once through the layout itself and kept; characters joined by a ligature are measured
// as a cluster with one neighbour on each side, also kept: the same figure to the pixel. Texts
// with a character that may take part in anything wider (combining marks, controls and tabs,
// scripts past Cyrillic, characters the font lacks), or with clusters too close to split, are
// measured through the full layout, as are all texts in fonts whose layout does not follow this
// rule (checked on a sample of texts when the cache is made).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class TextWidthCache {
 public:
  explicit TextWidthCache(const QFont& font);

  // The cache of font shared by every canvas of the user-interface thread that measures in it:
  // making one measures a few hundred probe texts (milliseconds), and its tables fill once. The
  // most recent fonts are kept; a canvas keeps the one it holds.
  static std::shared_ptr<TextWidthCache> Shared(const QFont& font);

  // The width in pixels of text, exactly QFontMetrics(font).horizontalAdvance(text).
  int Width(std::u16string_view text);
  // Whether the short way is taken for fonts like this one (false: every text takes the layout).
  bool Simple() const { return simple_; }

 private:
  // Code units below this get a table entry; all others take the full layout.
  static constexpr char16_t kTableEnd = 0x0590;
  static constexpr std::int32_t kUnknown = INT32_MIN;
  static constexpr std::int32_t kComplex = INT32_MIN + 1;
  static constexpr std::int32_t kLigature = INT32_MIN + 2;
  static constexpr std::size_t kMaxClusters = 4096;
  static constexpr std::size_t kShortCluster = 5;  // 5 x 11 bits and the length in 64

  // The layout's width of text in 1/64 pixel.
  std::int32_t LayoutUnits(std::u16string_view text) const;
  // The advance of ch alone in 1/64 pixel, or kComplex when ch must take the layout.
  std::int32_t Advance(char16_t ch) {
    if (ch < kTableEnd && advances_[ch] != kUnknown) {
      return advances_[ch];
    }
    return MeasureAdvance(ch);
  }
  std::int32_t MeasureAdvance(char16_t ch);
  // What the layout adds to the two advances when a and b stand side by side, or kLigature when
  // the pair forms a ligature.
  std::int32_t PairAdjustment(char16_t a, char16_t b) {
    if (a < 128 && b < 128) {
      const std::int32_t known = ascii_pairs_[static_cast<std::size_t>(a) * 128 + b];
      if (known != kUnknown) {
        return known;
      }
    }
    return MeasurePair(a, b);
  }
  std::int32_t MeasurePair(char16_t a, char16_t b);
  // What the layout adds to the advances of a cluster's characters.
  std::int32_t ClusterAdjustment(std::u16string_view cluster);
  // The glyphs the layout draws text with.
  int GlyphCount(std::u16string_view text) const;
  // The sum of advances and pair adjustments of text in 1/64 pixel, or kComplex when a character
  // or a pair of it must take the layout.
  std::int64_t SumUnits(std::u16string_view text);
  // Whether this font's layout is one that the sum above reproduces, on texts with ligatures of
  // three and kerned pairs in a row.
  bool SumMatchesLayout();

  QFont font_;
  QFontMetricsF metrics_;
  QFontMetrics rounded_metrics_;  // for texts that take the full layout
  bool simple_ = true;
  std::array<std::int32_t, kTableEnd> advances_;
  // Pair adjustments of ASCII in a flat table; other pairs in a map.
  std::array<std::int32_t, std::size_t{128} * 128> ascii_pairs_;
  std::unordered_map<std::uint32_t, std::int32_t> other_pairs_;
  // Characters joined by ligature pairs, with a neighbour on each side: those of up to five
  // characters under their code units packed into one number, longer ones under their text.
  std::unordered_map<std::uint64_t, std::int32_t> short_clusters_;
  std::unordered_map<std::u16string, std::int32_t> clusters_;
};
