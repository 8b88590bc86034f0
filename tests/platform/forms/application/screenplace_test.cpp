/*
 * Checks where a window must end up so that the user can reach it. A table feeds
 * forms::ReachablePosition made-up work areas, so that half depends on no real screen. The other
 * half puts a real form through forms::KeepWithinReach against the primary screen's available
 * geometry. The table works on whole frames, while the form starts from a client size, so the
 * assumed title bar and borders enter its expected numbers.
 */
#include "platform/forms/application/screenplace.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>

#include <iterator>
#include <vector>

#include "platform/forms/application/forms.h"

namespace {

TEST(ReachablePosition, AWindowNotWhollyOnTheScreensMovesOntoTheOneHoldingMostOfIt) {
  const QRect laptop_work(0, 0, 1280, 770);  // a panel along the bottom
  const QRect right(1280, 0, 1920, 1080);
  const QRect left(-1920, 200, 1920, 1080);
  struct Case {
    const char* name;
    QPoint at;
    QSize frame;
    std::vector<QRect> work_areas;  // the primary's first
    QPoint expected;
  };
  // In the 1280 x 770 work area a frame of this size fits up to x = 1280 - 314 = 966 and y = 770 -
  // 165 = 605, which is where those two numbers in the table come from.
  const QSize main(314, 165);
  // Where a frame lies across two screens, the larger visible area decides. At (1130, 700) it
  // covers 150 x 70 = 10500 pixels of the laptop's area and 164 x 165 = 27060 of the right one, so
  // it goes to x = 1280. At (1030, 700) it is 250 x 70 = 17500 against 64 x 165 = 10560, so the
  // laptop's area takes it.
  const Case cases[] = {
      {"on the screen", {100, 100}, main, {laptop_work}, {100, 100}},
      {"against the bottom right corner", {966, 605}, main, {laptop_work}, {966, 605}},
      {"far off the only screen", {3000, 2000}, main, {laptop_work}, {1280 - 314, 770 - 165}},
      {"far off to the upper left", {-3000, -2000}, main, {laptop_work}, {0, 0}},
      {"on the second screen", {1500, 300}, main, {laptop_work, right}, {1500, 300}},
      {"on a screen left of the primary", {-1000, 500}, main, {laptop_work, left}, {-1000, 500}},
      {"where a screen has gone", {1500, 300}, main, {laptop_work}, {1280 - 314, 300}},
      {"one pixel off the right edge", {967, 100}, main, {laptop_work}, {966, 100}},
      {"mostly off the right edge, the title bar in reach",
       {1280 - 32, 100},
       main,
       {laptop_work},
       {966, 100}},
      {"one pixel above the top", {200, -1}, main, {laptop_work}, {200, 0}},
      {"one pixel into the panel", {200, 606}, main, {laptop_work}, {200, 605}},
      {"title bar under the panel", {200, 765}, main, {laptop_work}, {200, 605}},
      {"across two screens, wholly on them",
       {1280 - 150, 100},
       main,
       {laptop_work, right},
       {1130, 100}},
      {"across two screens, below the shorter, more on the taller",
       {1280 - 150, 700},
       main,
       {laptop_work, right},
       {1280, 700}},
      {"across two screens, below the shorter, more on the shorter",
       {1280 - 250, 700},
       main,
       {laptop_work, right},
       {966, 605}},
      {"off the bottom of the second screen",
       {1500, 1000},
       main,
       {laptop_work, right},
       {1500, 1080 - 165}},
      {"larger than the work area", {5000, 5000}, {1500, 900}, {laptop_work}, {0, 0}},
      {"wider than the second screen, on it",
       {1400, 100},
       {2000, 900},
       {laptop_work, right},
       {1280, 100}},
      {"narrow, wholly on the screen", {1270, 100}, {10, 40}, {laptop_work}, {1270, 100}},
      {"at the end of X11's coordinates",
       {32767, -32768},
       main,
       {laptop_work, right},
       {1280 - 314, 0}},
      {"no screens known", {3000, 2000}, main, {}, {3000, 2000}},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the case without screens passes a null rectangle
    // and expects its position back unchanged.
    const QRect primary = c.work_areas.empty() ? QRect() : c.work_areas.front();
    EXPECT_EQ(forms::ReachablePosition(QRect(c.at, c.frame), c.work_areas, primary), c.expected)
        << c.name;
  }
}

TEST(KeepWithinReach, MovesAFormOffEveryScreenAndLeavesOneOnAScreen) {
  TApplication app;
  app.Initialize();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  TForm form(nullptr);
  form.SetBorderStyle(bsSingle);
  form.SetClientWidth(312);
  form.SetClientHeight(143);

  // Wholly inside the work area, so the call must not move it by a pixel.
  form.SetBounds(work.left() + 40, work.top() + 30, form.Width(), form.Height());
  forms::KeepWithinReach(form);
  EXPECT_EQ(form.Left(), work.left() + 40);
  EXPECT_EQ(form.Top(), work.top() + 30);

  // Off every screen, and with the title bar in reach but the rest cut off at the right edge;
  // not framed yet, so a title bar and borders are allowed for around the client area.
  const int right_most = work.left() + work.width() - 312 - 2 * forms::kAssumedBorderWidth;
  // The title bar counts once above the client area and the border once below it, whereas the
  // width above takes a border on both sides.
  const int bottom_most =
      work.top() + work.height() - 143 - forms::kAssumedTitleBarHeight - forms::kAssumedBorderWidth;
  // The second place has a good top and a bad left, so only its x may change.
  const QPoint away[] = {{work.right() + 3000, work.bottom() + 2000},
                         {work.right() - 100, work.top() + 30}};
  const QPoint brought[] = {{right_most, bottom_most}, {right_most, work.top() + 30}};
  for (std::size_t i = 0; i < std::size(away); ++i) {
    form.SetBounds(away[i].x(), away[i].y(), form.Width(), form.Height());
    forms::KeepWithinReach(form);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), brought[i]) << i;
    // Bringing a form back is a move: the client size set above must survive it.
    EXPECT_EQ(form.ClientWidth(), 312);
    EXPECT_EQ(form.ClientHeight(), 143);
  }
}

}  // namespace
