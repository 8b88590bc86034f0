// Keeping a window within reach: a window that lies partly off the screens (a position saved on
// a monitor that has since gone, on a larger screen or at another scale, or a setting edited by
// hand) may have its title bar or its buttons where nobody can reach them.
#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

class TForm;

namespace forms {

// The frame assumed around a window that the window manager has not framed yet: a title bar on
// top and a border on the other sides, on the generous side of what window managers draw.
inline constexpr int kAssumedTitleBarHeight = 24;
inline constexpr int kAssumedBorderWidth = 4;

// Where a window whose frame lies at `frame` should go so that all of it can be reached. A window
// that lies wholly on the screens' work areas (on one, or across screens side by side) stays
// where it is. Otherwise it is moved onto one work area, as little as it takes to lie wholly
// within it (its top-left corner on the work area's when it is larger than that): the work area
// that holds the largest part of it, or the primary screen's when it lies on none. Pure.
QPoint ReachablePosition(const QRect& frame, const std::vector<QRect>& work_areas,
                         const QRect& primary_work_area);

// Moves the form as ReachablePosition says for the screens there are now; a form wholly on them
// is left alone. Call on the user-interface thread, before or after the form is shown.
void KeepWithinReach(TForm& form);

}  // namespace forms
