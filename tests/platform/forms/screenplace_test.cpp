/*
 * Checks the rule that keeps a window's title bar where the user can grab it. The first test runs
 * the pure geometry on invented screens; the second applies it to a real form on the primary
 * screen and reads back its position and size.
 */
#include "platform/forms/screenplace.h"
#include "platform/forms/application.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

#include "platform/forms/forms.h"

namespace {

TEST(ReachablePosition, AWindowWhoseTitleBarIsOnNoScreenMovesOntoThePrimaryWorkArea) {
  const QRect laptop(0, 0, 1280, 800);
  const QRect laptop_work(0, 0, 1280, 770);  // a panel along the bottom
  const QRect right(1280, 0, 1920, 1080);
  const QRect left(-1920, 200, 1920, 1080);
  const int title = 21;
  struct Case {
    const char* name;
    QPoint at;
    QSize frame;
    std::vector<QRect> work_areas;  // the primary's first
    QPoint expected;
  };
  const QSize main(314, 165);
  // The rows pin the limits from both sides. A grip is 32 pixels wide: at x = 1248 exactly 32
  // remain and the window stays, while at 1249 only 31 remain and it moves to 1280 - 314 = 966.
  // Vertically, 8 of the 21 title pixels must show: a top of -13 leaves 8, and -14 leaves 7.
  const Case cases[] = {
      {"on the screen", {100, 100}, main, {laptop_work}, {100, 100}},
      {"far off the only screen", {3000, 2000}, main, {laptop_work}, {1280 - 314, 770 - 165}},
      {"far off to the upper left", {-3000, -2000}, main, {laptop_work}, {0, 0}},
      {"on the second screen", {1500, 300}, main, {laptop_work, right}, {1500, 300}},
      {"on a screen left of the primary", {-1000, 500}, main, {laptop_work, left}, {-1000, 500}},
      {"where a screen has gone", {1500, 300}, main, {laptop_work}, {1280 - 314, 300}},
      {"mostly off the right edge, a grip left",
       {1280 - 32, 100},
       main,
       {laptop_work},
       {1248, 100}},
      {"off the right edge but for a sliver", {1280 - 31, 100}, main, {laptop_work}, {966, 100}},
      {"title bar partly above the top", {200, -13}, main, {laptop_work}, {200, -13}},
      {"title bar above the top", {200, -14}, main, {laptop_work}, {200, 0}},
      {"title bar under the panel", {200, 765}, main, {laptop_work}, {200, 770 - 165}},
      {"title bar across two screens, a grip on the taller",
       {1280 - 282, 900},
       main,
       {laptop_work, right},
       {998, 900}},
      {"title bar below the shorter screen, a sliver on the taller",
       {1280 - 283, 900},
       main,
       {laptop_work, right},
       {966, 770 - 165}},
      {"larger than the work area", {5000, 5000}, {1500, 900}, {laptop_work}, {0, 0}},
      {"narrower than a grip, wholly on the screen",
       {1270, 100},
       {10, 40},
       {laptop_work},
       {1270, 100}},
      {"no screens known", {3000, 2000}, main, {}, {3000, 2000}},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the row without screens passes an empty
    // rectangle.
    const QRect primary = c.work_areas.empty() ? QRect() : c.work_areas.front();
    EXPECT_EQ(forms::ReachablePosition(QRect(c.at, c.frame), title, c.work_areas, primary),
              c.expected)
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

  form.SetBounds(work.left() + 40, work.top() + 30, form.Width(), form.Height());
  forms::KeepWithinReach(form);
  EXPECT_EQ(form.Left(), work.left() + 40);
  EXPECT_EQ(form.Top(), work.top() + 30);

  form.SetBounds(work.right() + 3000, work.bottom() + 2000, form.Width(), form.Height());
  forms::KeepWithinReach(form);
  // Not framed yet: a title bar and borders are allowed for around the client area.
  EXPECT_EQ(form.Left(), work.left() + work.width() - 312 - 2 * forms::kAssumedBorderWidth);
  EXPECT_EQ(form.Top(), work.top() + work.height() - 143 - forms::kAssumedTitleBarHeight -
                            forms::kAssumedBorderWidth);
  // The form is moved, not resized.
  EXPECT_EQ(form.ClientWidth(), 312);
  EXPECT_EQ(form.ClientHeight(), 143);
}

}  // namespace
