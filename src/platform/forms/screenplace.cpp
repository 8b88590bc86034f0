#include "screenplace.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "forms.h"

namespace forms {

namespace {

// The smallest piece of a title bar that a user can still take hold of.
constexpr int kGripWidth = 32;
constexpr int kGripHeight = 8;

// Moves [start, start + extent) into [low, high) as little as it takes; to low when it is longer.
int Into(int start, int extent, int low, int high) {
  return std::max(low, std::min(start, high - extent));
}

}  // namespace

QPoint ReachablePosition(const QRect& frame, int title_height, const std::vector<QRect>& work_areas,
                         const QRect& primary_work_area) {
  const QRect title_bar(frame.topLeft(), QSize(frame.width(), std::max(1, title_height)));
  const int grip_width = std::min(kGripWidth, title_bar.width());
  const int grip_height = std::min(kGripHeight, title_bar.height());
  for (const QRect& area : work_areas) {
    const QRect piece = title_bar.intersected(area);
    if (piece.width() >= grip_width && piece.height() >= grip_height) {
      return frame.topLeft();
    }
  }
  if (primary_work_area.isEmpty()) {
    return frame.topLeft();
  }
  return QPoint(Into(frame.x(), frame.width(), primary_work_area.left(),
                     primary_work_area.left() + primary_work_area.width()),
                Into(frame.y(), frame.height(), primary_work_area.top(),
                     primary_work_area.top() + primary_work_area.height()));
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
  const int title_height = framed ? form.geometry().top() - frame.top() : kAssumedTitleBarHeight;
  const QSize size = framed ? frame.size()
                            : frame.size() + QSize(2 * kAssumedBorderWidth,
                                                   kAssumedTitleBarHeight + kAssumedBorderWidth);
  const QRect whole(QPoint(form.Left(), form.Top()), size);
  const QPoint at =
      ReachablePosition(whole, title_height, work_areas, primary->availableGeometry());
  if (at != whole.topLeft()) {
    form.SetBounds(at.x(), at.y(), form.Width(), form.Height());
  }
}

}  // namespace forms
