// A drawing surface over a window's client area: text measured and drawn in the canvas's font.
//
// Qt draws a widget only when it paints itself, so what the canvas draws is kept in an image of
// its own that the window paints over its background. It stays until Clear: a form clears it when
// it is hidden, as a hidden window loses what was drawn on it.
#pragma once

#include <QImage>

#include "controls.h"
#include "graphics.h"

class QPainter;
class QWidget;

class TCanvas : public TPersistent {
 public:
  // Draws on surface's client area; surface must outlive the canvas (its owner holds both).
  explicit TCanvas(QWidget* surface);

  // The font that text is measured and drawn in; its colour is the text's colour.
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }

  // The advance width of text in pixels (0 for an empty text), and the height of a line of it
  // (the font's line height, also for an empty text).
  int TextWidth(const UnicodeString& text) const;
  int TextHeight(const UnicodeString& text) const;
  // Draws text once with its top-left corner at x, y, without a background box. What falls
  // outside the client area is cut off.
  void TextOut(int x, int y, const UnicodeString& text);

  // For the surface's paint handler: paints what was drawn, at the client area's origin.
  void Paint(QPainter& painter) const;
  // Forgets what was drawn.
  void Clear();
  // Whether anything was drawn since the last Clear.
  bool Drawn() const { return !drawn_.isNull(); }

 private:
  QWidget* surface_;
  TFont font_;
  QImage drawn_;
};
