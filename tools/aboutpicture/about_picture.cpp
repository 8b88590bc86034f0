#include "about_picture.h"

#include <array>
#include <cmath>
#include <string_view>

namespace about_picture {

namespace {

using Pixels = std::array<std::array<std::uint8_t, kWidth>, kHeight>;

struct Rgb {
  int r;
  int g;
  int b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  const auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b)};
}

// Index 0 is the black of the window. 1 to 127 run from deep blue through cyan to nearly white
// (the bars, dark at the bottom); 128 to 255 from orange to yellow (the name).
std::array<Rgb, 256> Palette() {
  std::array<Rgb, 256> palette{};
  palette[0] = {0, 0, 0};
  const Rgb deep{24, 36, 150};
  const Rgb cyan{0, 196, 255};
  const Rgb light{224, 248, 255};
  for (int i = 1; i < 128; ++i) {
    const double t = (i - 1) / 126.0;
    palette[static_cast<std::size_t>(i)] =
        t < 0.6 ? Mix(deep, cyan, t / 0.6) : Mix(cyan, light, (t - 0.6) / 0.4);
  }
  const Rgb orange{255, 112, 0};
  const Rgb yellow{255, 232, 96};
  for (int i = 128; i < 256; ++i) {
    palette[static_cast<std::size_t>(i)] = Mix(orange, yellow, (i - 128) / 127.0);
  }
  return palette;
}

// Letters of 5 x 7 cells, a row a string, "#" set.
struct Glyph {
  char letter;
  std::array<std::string_view, 7> rows;
};

constexpr std::array<Glyph, 10> kGlyphs{{
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
}};

const Glyph* Find(char letter) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.letter == letter) {
      return &glyph;
    }
  }
  return nullptr;  // a space
}

// Writes text from left, top with cells of scale x scale pixels and one empty column of cells
// between letters; colour gives the index for a pixel row.
template <class Colour>
void DrawText(Pixels& pixels, std::string_view text, int left, int top, int scale, Colour colour) {
  int x0 = left;
  for (const char letter : text) {
    if (const Glyph* glyph = Find(letter)) {
      for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 5; ++column) {
          if (glyph->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != '#') {
            continue;
          }
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              const int x = x0 + column * scale + dx;
              const int y = top + row * scale + dy;
              if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
                pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = colour(y);
              }
            }
          }
        }
      }
    }
    x0 += 6 * scale;
  }
}

int TextWidth(std::string_view text, int scale) {
  return static_cast<int>(text.size()) * 6 * scale - scale;
}

// Fifteen level bars on the left, 5 pixels wide and 1 apart, rising from a floor at row 35, with a
// peak mark above each and a dim reflection below the floor.
void DrawBars(Pixels& pixels) {
  constexpr int kFloor = 35;  // the lowest row of a bar
  constexpr int kTallest = 30;
  for (int bar = 0; bar < 15; ++bar) {
    const double swing = 0.5 + 0.5 * std::sin(bar * 0.83 + 0.6) * std::cos(bar * 0.29);
    const int height = 6 + static_cast<int>(std::lround(swing * (kTallest - 6)));
    const int left = 4 + bar * 6;
    for (int x = left; x < left + 5; ++x) {
      for (int h = 0; h < height; ++h) {
        const int y = kFloor - h;
        // Brighter with height: 1 at the floor up to 127 at the tallest possible bar.
        pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(1 + h * 126 / (kTallest - 1));
      }
      const int peak = kFloor - height - 2;
      if (peak >= 0) {
        pixels[static_cast<std::size_t>(peak)][static_cast<std::size_t>(x)] = 127;
      }
      for (int r = 1; r <= 3; ++r) {
        const int y = kFloor + r;
        if (y < kHeight && r <= height) {
          pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
              static_cast<std::uint8_t>(1 + (3 - r) * 12);
        }
      }
    }
  }
}

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, unsigned value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> BmpFile() {
  Pixels pixels{};  // all black (index 0)
  DrawBars(pixels);
  // The name in cells of 3 x 3 pixels, orange at the top to yellow at the bottom, and the rest of
  // it small and light below.
  constexpr std::string_view kName = "SORIX";
  constexpr std::string_view kWorks = "AUDIO WORKS";
  const int name_left = 100 + (kWidth - 100 - TextWidth(kName, 3)) / 2;
  constexpr int kNameTop = 4;
  DrawText(pixels, kName, name_left, kNameTop, 3,
           [](int y) { return static_cast<std::uint8_t>(128 + (y - kNameTop) * 127 / 20); });
  const int works_left = 100 + (kWidth - 100 - TextWidth(kWorks, 1)) / 2;
  DrawText(pixels, kWorks, works_left, 29, 1, [](int) { return std::uint8_t{110}; });

  constexpr unsigned kStride = (kWidth + 3) / 4 * 4;  // rows are padded to 4 bytes
  constexpr unsigned kPaletteBytes = 256 * 4;
  constexpr unsigned kPixelOffset = 14 + 40 + kPaletteBytes;
  constexpr unsigned kImageBytes = kStride * kHeight;
  std::vector<std::uint8_t> out;
  out.reserve(kPixelOffset + kImageBytes);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  Put32(out, kPixelOffset + kImageBytes);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, kPixelOffset);
  // BITMAPINFOHEADER
  Put32(out, 40);
  Put32(out, kWidth);
  Put32(out, kHeight);  // positive: bottom-up
  Put16(out, 1);        // planes
  Put16(out, 8);        // bits a pixel
  Put32(out, 0);        // BI_RGB
  Put32(out, kImageBytes);
  Put32(out, 3780);  // 96 dots per inch, in pixels a metre
  Put32(out, 3780);
  Put32(out, 256);  // colours used
  Put32(out, 0);    // all of them important
  for (const Rgb& colour : Palette()) {
    out.push_back(static_cast<std::uint8_t>(colour.b));
    out.push_back(static_cast<std::uint8_t>(colour.g));
    out.push_back(static_cast<std::uint8_t>(colour.r));
    out.push_back(0);
  }
  for (int y = kHeight - 1; y >= 0; --y) {
    const auto& row = pixels[static_cast<std::size_t>(y)];
    out.insert(out.end(), row.begin(), row.end());
    out.insert(out.end(), kStride - kWidth, 0);
  }
  return out;
}

}  // namespace about_picture
