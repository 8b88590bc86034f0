/*
 * Checks a template that joins a Qt widget class and a framework control class in one object.
 * Events sent through QApplication must reach both halves, constructor arguments after the owner
 * must reach the Qt base, and destroying the object must destroy the components it owns.
 */
#include "platform/forms/controls/widgetcontrol.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QResizeEvent>

#include <memory>

namespace {

// A windowed control on a plain widget that also sees Qt's own resize handling.
class Probe : public forms::WidgetControl<QWidget, TWinControl> {
 public:
  explicit Probe(TComponent* owner) : WidgetControl(owner) {}
  Probe(TComponent* owner, Qt::WindowFlags flags) : WidgetControl(owner, flags) {}
  int resizes = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    ++resizes;
    QWidget::resizeEvent(event);
  }
};

// A component that tells when it goes.
class Watched : public TComponent {
 public:
  Watched(TComponent* owner, bool* gone) : TComponent(owner), gone_(gone) {}
  ~Watched() override { *gone_ = true; }

 private:
  // Points at a variable of the test, which must outlive this component because the destructor
  // writes through it.
  bool* gone_;
};

TEST(WidgetControl, QtEventsReachTheFrameworkFirstAndTheWidgetAfter) {
  Probe probe(nullptr);
  int entered = 0;
  probe.OnMouseEnter = [&](TObject* sender) {
    EXPECT_EQ(sender, &probe);
    ++entered;
  };
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  // sendEvent delivers before it returns, so the counters can be checked at once without an event
  // loop.
  QApplication::sendEvent(&probe, &enter);
  EXPECT_EQ(entered, 1);
  QResizeEvent resize(QSize(40, 20), QSize(10, 10));
  QApplication::sendEvent(&probe, &resize);
  EXPECT_EQ(probe.resizes, 1);
}

TEST(WidgetControl, ArgumentsAfterTheOwnerGoToTheQtWidget) {
  Probe window(nullptr, Qt::Window);
  EXPECT_TRUE(window.isWindow());
  Probe plain(nullptr);
  EXPECT_EQ(plain.parentWidget(), nullptr);
  // A control on another Qt widget class, a windowless control at that.
  struct Caption : forms::WidgetControl<QLabel, TControl> {
    explicit Caption(TComponent* owner) : WidgetControl(owner) {}
  } caption(nullptr);
  EXPECT_EQ(caption.Widget(), static_cast<QWidget*>(&caption));
}

TEST(WidgetControl, OwnedComponentsGoWithTheControl) {
  bool gone = false;
  auto probe = std::make_unique<Probe>(nullptr);
  // The owner takes charge of this object; the test never deletes it, so the flag can turn true
  // only through the probe's destruction.
  new Watched(probe.get(), &gone);
  EXPECT_EQ(probe->ComponentCount(), 1);
  probe.reset();
  EXPECT_TRUE(gone);
}

}  // namespace
