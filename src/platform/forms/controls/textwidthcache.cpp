#include "platform/forms/controls/textwidthcache.h"

#include <QChar>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <unordered_map>

#include <cmath>

namespace {

// The layout rounds its sum of 1/64 pixels as its fixed-point type does: half a pixel goes up.
int RoundUnits(std::int64_t units) {
  return static_cast<int>((units + 32) >> 6);
}

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Texts whose layout the sum must reproduce for a font to be taken as simple: ligatures of two
// and three, kerned pairs in a row, repeated letters.
constexpr std::u16string_view kProbes[] = {
    u"ffi ffl fff fi fl ff ft fj Th st ct",
    u"office affluent waffle stiff",
    u"AVAVAV To Ty Yo We Wa LT PA F. V, r. y.",
    u"www mmm iii lll ... --- ===",
    u"0123456789 +-*/ <= >= != == -> <- ::",
    u"\u00c5ngstr\u00f6m na\u00efve \u00e9t\u00e9 \u0393\u03b5\u03b9\u03ac \u041f\u0440\u0438",
};

}  // namespace

std::shared_ptr<TextWidthCache> TextWidthCache::Shared(const QFont& font) {
  // How many fonts are kept: more than a program's forms use at once.
  constexpr std::size_t kKeptFonts = 32;
  // Never destroyed: font metrics must not outlive the application object, which static
  // destruction would follow.
  static auto& kept = *new std::unordered_map<QString, std::shared_ptr<TextWidthCache>>;
  const QString key = font.key();
  const auto it = kept.find(key);
  if (it != kept.end()) {
    return it->second;
  }
  if (kept.size() >= kKeptFonts) {
    kept.clear();  // fonts of endless variety; canvases keep the caches they hold
  }
  auto made = std::make_shared<TextWidthCache>(font);
  kept.emplace(key, made);
  return made;
}

TextWidthCache::TextWidthCache(const QFont& font)
    : font_(font), metrics_(font), rounded_metrics_(font) {
  advances_.fill(kUnknown);
  ascii_pairs_.fill(kUnknown);
  // Spacing the layout adds between letters or words, or a change of case, is beyond the sum.
  simple_ = font_.letterSpacing() == 0 && font_.wordSpacing() == 0 &&
            font_.capitalization() == QFont::MixedCase && SumMatchesLayout();
}

std::int32_t TextWidthCache::LayoutUnits(std::u16string_view text) const {
  // QFontMetricsF gives the layout's fixed-point sum unrounded, so it is a whole number of 1/64.
  return static_cast<std::int32_t>(std::lround(metrics_.horizontalAdvance(ToQString(text)) * 64));
}

int TextWidthCache::GlyphCount(std::u16string_view text) const {
  QTextLayout layout(ToQString(text), font_);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int count = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    count += static_cast<int>(run.glyphIndexes().size());
  }
  return count;
}

std::int32_t TextWidthCache::MeasureAdvance(char16_t ch) {
  if (ch >= kTableEnd) {
    return kComplex;
  }
  std::int32_t& advance = advances_[ch];
  if (advance == kUnknown) {
    const QChar qch(ch);
    // Controls (a tab's width depends on where it stands), combining marks, and characters the
    // font lacks (a fallback font draws them) take the layout.
    const bool plain = ch >= 0x20 && !(ch >= 0x7F && ch < 0xA0) && ch != 0xAD && !qch.isMark() &&
                       qch.category() != QChar::Other_Format && metrics_.inFont(qch);
    advance = plain ? LayoutUnits(std::u16string_view(&ch, 1)) : kComplex;
  }
  return advance;
}

std::int32_t TextWidthCache::MeasurePair(char16_t a, char16_t b) {
  std::int32_t* slot = nullptr;
  if (a < 128 && b < 128) {
    slot = &ascii_pairs_[static_cast<std::size_t>(a) * 128 + b];
  } else {
    const auto key = (static_cast<std::uint32_t>(a) << 16) | b;
    const auto it = other_pairs_.find(key);
    if (it != other_pairs_.end()) {
      return it->second;
    }
    slot = &other_pairs_.emplace(key, kUnknown).first->second;
  }
  if (*slot == kUnknown) {
    const char16_t pair[2] = {a, b};
    const std::u16string_view text(pair, 2);
    // Two characters drawn as one glyph are a ligature, which may be part of a longer one ("ff"
    // of "ffi"), and whose glyph kerns with its neighbours as it does: measured as a cluster.
    *slot = GlyphCount(text) == 2 ? LayoutUnits(text) - Advance(a) - Advance(b) : kLigature;
  }
  return *slot;
}

std::int32_t TextWidthCache::ClusterAdjustment(std::u16string_view cluster) {
  // A short cluster's key is its code units (all below kTableEnd, 11 bits) packed with its
  // length, so that finding it costs no allocation.
  static_assert(kTableEnd <= (1u << 11));
  std::uint64_t packed = cluster.size();
  if (cluster.size() <= kShortCluster) {
    for (const char16_t ch : cluster) {
      packed = (packed << 11) | ch;
    }
    const auto it = short_clusters_.find(packed);
    if (it != short_clusters_.end()) {
      return it->second;
    }
  } else {
    const auto it = clusters_.find(std::u16string(cluster));
    if (it != clusters_.end()) {
      return it->second;
    }
  }
  std::int64_t advances = 0;
  for (const char16_t ch : cluster) {
    advances += Advance(ch);
  }
  const auto adjustment = static_cast<std::int32_t>(LayoutUnits(cluster) - advances);
  if (short_clusters_.size() + clusters_.size() >= kMaxClusters) {
    // Texts of endless variety: start again rather than grow without bound.
    short_clusters_.clear();
    clusters_.clear();
  }
  if (cluster.size() <= kShortCluster) {
    short_clusters_.emplace(packed, adjustment);
  } else {
    clusters_.emplace(std::u16string(cluster), adjustment);
  }
  return adjustment;
}

std::int64_t TextWidthCache::SumUnits(std::u16string_view text) {
  std::int64_t units = 0;
  for (const char16_t ch : text) {
    const std::int32_t advance = Advance(ch);
    if (advance == kComplex) {
      return kComplex;
    }
    units += advance;
  }
  const std::size_t n = text.size();
  std::size_t cluster_end = std::u16string_view::npos;  // the last character of the last cluster
  std::size_t i = 0;
  while (i + 1 < n) {
    const std::int32_t adjustment = PairAdjustment(text[i], text[i + 1]);
    if (adjustment != kLigature) {
      units += adjustment;
      ++i;
      continue;
    }
    // Characters joined by ligature pairs, measured through the layout with one neighbour on
    // each side, in place of their pairs' adjustments.
    std::size_t last = i + 1;
    while (last + 1 < n && PairAdjustment(text[last], text[last + 1]) == kLigature) {
      ++last;
    }
    const std::size_t from = i > 0 ? i - 1 : i;
    const std::size_t to = last + 1 < n ? last + 1 : last;
    if (from < i) {
      if (cluster_end == i) {
        return kComplex;  // two clusters share a neighbour: beyond what the sum can split
      }
      units -= PairAdjustment(text[from], text[i]);  // added above, and within the cluster
    }
    units += ClusterAdjustment(text.substr(from, to - from + 1));
    cluster_end = to;
    i = to;
  }
  return units;
}

bool TextWidthCache::SumMatchesLayout() {
  for (const std::u16string_view probe : kProbes) {
    // Probes that would take the layout anyway prove nothing either way.
    const std::int64_t units = SumUnits(probe);
    if (units != kComplex && units != LayoutUnits(probe)) {
      return false;
    }
  }
  return true;
}

int TextWidthCache::Width(std::u16string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (simple_) {
    const std::int64_t units = SumUnits(text);
    if (units != kComplex) {
      return RoundUnits(units);
    }
  }
  return rounded_metrics_.horizontalAdvance(ToQString(text));
}
