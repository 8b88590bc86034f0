// A drawing surface over a window's client area: text measured and drawn in the canvas's font,
// areas filled with its brush.
//
// Qt draws a widget only when it paints itself. Outside painting, what the canvas draws is kept in
// an image of its own that the window paints over its background; it stays until Clear (a form
// clears it when it is hidden, as a hidden window loses what was drawn on it). While a control
// paints (between BeginPaint and EndPaint, as it does around an owner-drawn item), the canvas
// draws straight onto the control.
#pragma once

#include <QFontMetrics>
#include <QImage>

#include <memory>
#include <optional>

#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/graphics.h"
#include "platform/forms/controls/textwidthcache.h"

class QPainter;
class QWidget;

class TCanvas : public TPersistent {
 public:
  // Draws on surface's client area; surface must outlive the canvas (its owner holds both).
  explicit TCanvas(QWidget* surface);

  // The font that text is measured and drawn in; its colour is the text's colour.
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  // The colour that FillRect fills with.
  TBrush* Brush() { return &brush_; }
  const TBrush* Brush() const { return &brush_; }

  // The advance width of text in pixels as it is drawn, right-to-left runs and combining marks
  // included (0 for an empty text), and the height of a line of it (the font's line height, also
  // for an empty text).
  int TextWidth(const UnicodeString& text) const;
  int TextHeight(const UnicodeString& text) const;
  // Draws text once with its top-left corner at x, y, without a background box. What falls
  // outside the client area is cut off.
  void TextOut(int x, int y, const UnicodeString& text);
  // Fills the rectangle with the brush's colour.
  void FillRect(const TRect& rect);

  // For the surface's paint handler: paints what was drawn, at the client area's origin.
  void Paint(QPainter& painter) const;
  // Forgets what was drawn.
  void Clear();
  // Whether anything was drawn since the last Clear.
  bool Drawn() const { return !drawn_.isNull(); }

  // From BeginPaint to EndPaint the canvas draws with painter, which the caller keeps alive in
  // between (a paint handler's own painter), and keeps nothing.
  void BeginPaint(QPainter& painter);
  void EndPaint();

 private:
  const QFontMetrics& Metrics() const;
  // The painter to draw with now: the one of BeginPaint, or one on the kept image, grown to the
  // client area first. Null when the client area is empty.
  template <class Draw>
  void DrawWith(Draw&& draw);

  QWidget* surface_;
  TFont font_;
  TBrush brush_;
  QImage drawn_;
  QPainter* painting_ = nullptr;
  // The metrics and the widths of font_, made on first use after a change of it.
  mutable std::optional<QFontMetrics> metrics_;
  mutable std::shared_ptr<TextWidthCache> widths_;
};
