/*
 * Checks how colours and fonts turn into their Qt counterparts. Colours are compared after
 * forms::ToQColor, system colours against the running palette. Fonts are checked on TFont itself
 * and again after forms::ToQFont, including the font that Qt finally picks on this machine. The
 * last test covers the change notification, on which anything that follows a font depends.
 */
#include "platform/forms/controls/graphics.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

namespace {

TEST(Colors, RgbValuesKeepRedInTheLowByte) {
  struct Case {
    TColor color;
    QColor expected;
  };
  // The last case has three different bytes, so a swap shows: 0x123456 is blue 0x12, green 0x34
  // and red 0x56.
  const Case cases[] = {
      {clBlack, QColor(0, 0, 0)},    {clWhite, QColor(255, 255, 255)},
      {clRed, QColor(255, 0, 0)},    {clBlue, QColor(0, 0, 255)},
      {0x00FF00, QColor(0, 255, 0)}, {0x123456, QColor(0x56, 0x34, 0x12)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::ToQColor(c.color), c.expected) << std::hex << c.color;
  }
}

TEST(Colors, SystemColorsComeFromThePalette) {
  // Read from the palette, not written as numbers, because these colours differ with the
  // platform's theme.
  const QPalette palette = QGuiApplication::palette();
  EXPECT_EQ(forms::ToQColor(clBtnFace), palette.color(QPalette::Button));
  EXPECT_EQ(forms::ToQColor(clWindow), palette.color(QPalette::Base));
  EXPECT_EQ(forms::ToQColor(clWindowText), palette.color(QPalette::WindowText));
  EXPECT_EQ(forms::ToQColor(clInfoBk), palette.color(QPalette::ToolTipBase));
}

TEST(Fonts, HeightAndPointSizeConvertAt96DotsPerInch) {
  struct Case {
    int height;
    int size;
  };
  // Points are pixels times 72 / 96, rounded: 11 gives 8.25, so 8, and 13 gives 9.75, so 10. The
  // way back rounds too: 8 points are 10.67 pixels, so 11.
  const Case cases[] = {{-11, 8}, {-13, 10}, {-16, 12}, {-12, 9}, {-8, 6}};
  for (const Case& c : cases) {
    TFont by_height;
    by_height.SetHeight(c.height);
    EXPECT_EQ(by_height.Size(), c.size) << c.height;
    TFont by_size;
    by_size.SetSize(c.size);
    EXPECT_EQ(by_size.Height(), c.height) << c.size;
  }
}

TEST(Fonts, DefaultIsTahomaElevenPixelsFallingBackToASansFont) {
  const TFont font;
  EXPECT_EQ(font.Name(), u"Tahoma");
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Size(), 8);
  EXPECT_EQ(font.Color(), clWindowText);
  const QFont qt_font = forms::ToQFont(font);
  EXPECT_EQ(qt_font.pixelSize(), 11);
  EXPECT_EQ(qt_font.families().value(0), QStringLiteral("Tahoma"));
  EXPECT_EQ(qt_font.styleHint(), QFont::SansSerif);
  // Whatever font the machine has for it, it is drawn at 11 pixels and is not a fixed-pitch one.
  const QFontInfo resolved(qt_font);
  EXPECT_FALSE(resolved.family().isEmpty());
  EXPECT_EQ(resolved.pixelSize(), 11);
  EXPECT_FALSE(resolved.fixedPitch());
}

TEST(Fonts, StylesMapOntoTheQtFont) {
  TFont font;
  font.SetStyle(fsBold | fsUnderline);
  const QFont qt_font = forms::ToQFont(font);
  EXPECT_TRUE(qt_font.bold());
  EXPECT_TRUE(qt_font.underline());
  EXPECT_FALSE(qt_font.italic());
  EXPECT_FALSE(qt_font.strikeOut());
}

TEST(Fonts, OnChangeFiresOncePerRealChange) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &font);
    ++changes;
  };
  // Setting a value the font already has must stay silent, or followers would repeat their work
  // for nothing.
  font.SetHeight(-11);  // unchanged
  font.SetName(u"Tahoma");
  EXPECT_EQ(changes, 0);
  font.SetHeight(-13);
  font.SetColor(clRed);
  EXPECT_EQ(changes, 2);
  TFont other;
  other.SetName(u"DejaVu Sans");
  other.SetStyle(fsItalic);
  // Name, style, height and colour all differ here, yet Assign reports them as one change. The
  // height returns from -13 to the other font's default of -11.
  font.Assign(other);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(font.Name(), u"DejaVu Sans");
  EXPECT_EQ(font.Style(), static_cast<TFontStyles>(fsItalic));
  EXPECT_EQ(font.Height(), -11);
}

}  // namespace
