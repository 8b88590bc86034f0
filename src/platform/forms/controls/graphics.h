// Colours and fonts.
//
// TColor holds an RGB value with red in the low byte, or a system colour: 0xFF000000 plus the
// index of the system's colour (COLOR_BTNFACE, ...), taken from the Qt palette in force.
#pragma once

#include <cstdint>
#include <functional>

#include <QColor>
#include <QFont>

#include "platform/forms/runtime/classes.h"

using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// A rectangle in pixels; Right and Bottom lie just outside it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

namespace forms {
// The colour as Qt paints it (needs the GUI application for system colours).
QColor ToQColor(TColor color);
}  // namespace forms

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;  // a set of TFontStyle bits

// Character sets as fonts name them; only the default is in use.
inline constexpr BYTE DEFAULT_CHARSET = 1;

// A font description. Height below zero is the character height in pixels (without the internal
// leading); above zero the cell height, which Qt cannot ask for and which is taken as the
// character height too. Size is in points at 96 dots per inch.
class TFont : public TPersistent {
 public:
  TFont() = default;

  const UnicodeString& Name() const { return name_; }
  void SetName(const UnicodeString& name);
  int Height() const { return height_; }
  void SetHeight(int height);
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  BYTE Charset() const { return charset_; }
  void SetCharset(BYTE charset);

  // Copies every attribute of source (not OnChange); one change notification.
  void Assign(const TFont& source);

  // Called after every change.
  TNotifyEvent OnChange;

 private:
  void Changed();

  UnicodeString name_ = u"Tahoma";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  BYTE charset_ = DEFAULT_CHARSET;
};

// How a canvas fills areas: solid, in Color.
class TBrush : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }

 private:
  TColor color_ = clWhite;
};

namespace forms {
// The Qt font for a description; a family the machine lacks falls back to the system's sans.
QFont ToQFont(const TFont& font);
}  // namespace forms
