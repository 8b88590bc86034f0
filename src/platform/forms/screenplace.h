// Keeping a window within reach: a window whose title bar lies on no screen (a position saved on
// a monitor that has since gone, or a setting edited by hand) cannot be grabbed and moved back.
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

// Where a window whose frame lies at `frame`, with a title bar `title_height` pixels high along
// its top, should go. A window is within reach when a piece of its title bar at least 32 pixels
// wide and 8 high (or the whole bar, when it is smaller) lies on one of the screens' work areas;
// it then stays where it is, on whichever screen. Otherwise it is moved onto the primary
// screen's work area, as little as it takes to lie wholly within it (its top-left corner on the
// work area's when it is larger than that). Pure.
QPoint ReachablePosition(const QRect& frame, int title_height, const std::vector<QRect>& work_areas,
                         const QRect& primary_work_area);

// Moves the form onto the primary screen's work area when its title bar would be on no screen
// (ReachablePosition with the screens there are now); a form within reach is left alone. Call on
// the user-interface thread, before or after the form is shown.
void KeepWithinReach(TForm& form);

}  // namespace forms
