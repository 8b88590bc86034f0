/*
 * Works out where a window must go to be wholly reachable, and moves a form there. KeepWithinReach
 * gathers the screens' work areas and the form's outer rectangle, then asks ReachablePosition,
 * which works on rectangles alone. The form is moved only when the answer differs from its present
 * corner.
 */
#include "platform/forms/application/screenplace.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#include <algorithm>

#include "platform/forms/application/forms.h"

namespace forms {

namespace {

// Moves [start, start + extent) into [low, high) as little as it takes; to low when it is longer.
int Into(int start, int extent, int low, int high) {
  // The max is applied last so that low wins for a long extent: start 50, extent 300 in [0, 200)
  // gives min(50, -100) = -100, then 0.
  return std::max(low, std::min(start, high - extent));
}

long long AreaOf(const QRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

}  // namespace

QPoint ReachablePosition(const QRect& frame, const std::vector<QRect>& work_areas,
                         const QRect& primary_work_area) {
  if (frame.isEmpty()) {
    return frame.topLeft();
  }
  // What remains after all subtractions is covered by no work area, so a frame spread over two
  // adjoining areas leaves nothing and stays.
  QRegion off_screen(frame);
  for (const QRect& area : work_areas) {
    off_screen -= QRegion(area);
  }
  if (off_screen.isEmpty()) {
    return frame.topLeft();
  }
  QRect target = primary_work_area;
  long long largest = 0;
  for (const QRect& area : work_areas) {
    const long long part = AreaOf(frame.intersected(area));
    // The strict comparison keeps the earlier area on a tie, and the primary one when no area
    // overlaps.
    if (part > largest) {
      largest = part;
      target = area;
    }
  }
  if (target.isEmpty()) {
    return frame.topLeft();
  }
  // QRect::right() is left + width - 1, so the exclusive ends are computed from the width and
  // height.
  return QPoint(Into(frame.x(), frame.width(), target.left(), target.left() + target.width()),
                Into(frame.y(), frame.height(), target.top(), target.top() + target.height()));
}

void KeepWithinReach(TForm& form) {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) {
    return;
  }
  std::vector<QRect> work_areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    work_areas.push_back(screen->availableGeometry());
  }
  // Until the window manager has framed the window, a frame of its usual size is allowed for.
  const QRect frame = form.frameGeometry();
  const bool framed = frame.height() > form.height();
  // An unframed window of 400 by 300 counts as 408 by 328.
  const QSize size = framed ? frame.size()
                            : frame.size() + QSize(2 * kAssumedBorderWidth,
                                                   kAssumedTitleBarHeight + kAssumedBorderWidth);
  const QRect whole(QPoint(form.Left(), form.Top()), size);
  const QPoint at = ReachablePosition(whole, work_areas, primary->availableGeometry());
  if (at != whole.topLeft()) {
    form.SetBounds(at.x(), at.y(), form.Width(), form.Height());
  }
}

}  // namespace forms
