#include "platform/forms/runtime/classes.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QPointer>

#include <string>
#include <vector>

#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"

namespace {

// Writes its name into a shared log when it is freed.
class Tracked : public TComponent {
 public:
  Tracked(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TComponent(owner), log_(log), name_(std::move(name)) {}
  ~Tracked() override { log_.push_back(name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(ComponentOwnership, OwnerFreesWhatItOwnsTheLastFirst) {
  std::vector<std::string> log;
  auto* root = new Tracked(nullptr, log, "root");
  auto* a = new Tracked(root, log, "a");
  auto* b = new Tracked(root, log, "b");
  ASSERT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->Components(0), a);
  EXPECT_EQ(root->Components(1), b);
  EXPECT_EQ(a->Owner(), root);
  delete root;
  EXPECT_EQ(log, (std::vector<std::string>{"root", "b", "a"}));
}

TEST(ComponentOwnership, AComponentFreedEarlyLeavesItsOwner) {
  std::vector<std::string> log;
  auto* root = new Tracked(nullptr, log, "root");
  auto* a = new Tracked(root, log, "a");
  new Tracked(a, log, "a.child");
  new Tracked(root, log, "b");
  delete a;
  EXPECT_EQ(root->ComponentCount(), 1);
  delete root;
  // Each one freed exactly once.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a.child", "root", "b"}));
}

TEST(ComponentOwnership, InsertAndRemoveMoveTheDutyToFree) {
  std::vector<std::string> log;
  auto* first = new Tracked(nullptr, log, "first");
  auto* second = new Tracked(nullptr, log, "second");
  auto* moved = new Tracked(first, log, "moved");
  second->InsertComponent(moved);
  EXPECT_EQ(first->ComponentCount(), 0);
  EXPECT_EQ(moved->Owner(), second);
  delete first;
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));

  second->RemoveComponent(moved);
  EXPECT_EQ(moved->Owner(), nullptr);
  delete second;
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  delete moved;
  EXPECT_EQ(log.back(), "moved");
}

TEST(ComponentOwnership, FindComponentMatchesNamesWithoutRegardToCase) {
  TComponent root(nullptr);
  auto* button = new TComponent(&root);
  button->SetName(u"B_Open");
  EXPECT_EQ(root.FindComponent(u"b_open"), button);
  EXPECT_EQ(root.FindComponent(u"B_Ope"), nullptr);
  EXPECT_EQ(root.FindComponent(u""), nullptr);
}

// Controls are widgets: Qt frees them with their parent widget, the owner with itself. Whichever
// comes first, each is freed once (AddressSanitizer sees a second free).
TEST(ComponentOwnership, AQtParentFreedFirstTakesItsChildrenOffTheOwnersList) {
  auto* form = new TForm(nullptr);
  auto* box = new TGroupBox(form);
  box->SetParent(form);
  auto* button = new TButton(form);
  button->SetParent(box);
  const QPointer<QWidget> button_widget(button);
  ASSERT_EQ(form->ComponentCount(), 2);

  delete box;  // Qt frees the button with it
  EXPECT_TRUE(button_widget.isNull());
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(form->ControlCount(), 0);
  delete form;
}

TEST(ComponentOwnership, AnOwnerFreesAChildBeforeOrAfterItsQtParent) {
  // The button is owned before its group box, so the form frees the group box first; Qt then
  // frees the button, which leaves the form's list while the form is freeing it.
  auto* form = new TForm(nullptr);
  auto* button = new TButton(form);
  auto* box = new TGroupBox(form);
  box->SetParent(form);
  button->SetParent(box);
  auto* label = new TLabel(form);
  label->SetParent(box);
  const QPointer<QWidget> watched[] = {button, box, label};
  delete form;
  for (const auto& widget : watched) {
    EXPECT_TRUE(widget.isNull());
  }
}

TEST(ComponentOwnership, AFormThatIsFreedLeavesTheApplication) {
  TApplication app;
  TForm* form = nullptr;
  app.CreateForm(form);
  ASSERT_EQ(app.ComponentCount(), 1);
  delete form;
  EXPECT_EQ(app.ComponentCount(), 0);
  EXPECT_EQ(app.MainForm(), nullptr);
}

}  // namespace
