/*
 * Checks that the open dialog hands its settings to the installed dialog host as one request and
 * takes back the chosen file name. A scripted host answers from a queue and records each request,
 * so no window waits for a user. The tests cover a chosen file, a cancel, the choice of the owner
 * window, and the case of no host at all.
 */
#include "platform/forms/application/dialogs.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>

#include <memory>

#include "ScriptedDialogHost.h"
#include "platform/forms/application/forms.h"

namespace {

class OpenDialogTest : public ::testing::Test {
 protected:
  OpenDialogTest() : scope_(host_), app_(std::make_unique<TApplication>()) {
    app_->CreateForm(main_form_);
  }

  // The order of the members matters: the host is in place before the application exists, and the
  // application is destroyed before the host is withdrawn.
  ScriptedDialogHost host_;
  os::ScopedDialogHost scope_;
  std::unique_ptr<TApplication> app_;
  TForm* main_form_ = nullptr;
};

TEST_F(OpenDialogTest, ExecuteAsksTheHostWithEverySettingAndTakesTheChosenFile) {
  // A form other than the main one, so that the owner check below can tell the dialog's own form
  // from the fallback to the main form.
  auto* other_form = new TForm(main_form_);
  auto* dialog = new TOpenDialog(other_form);
  dialog->SetDefaultExt(u"hex");
  dialog->SetTitle(u"Select the firmware file");
  dialog->SetFilter(u"Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*");
  dialog->SetFileName(u"/fw/old.hex");
  dialog->SetInitialDir(u"/fw");
  host_.AnswerOpenFile(u"/fw/new main.hex");

  ASSERT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), u"/fw/new main.hex");
  ASSERT_EQ(host_.OpenFileRequests().size(), 1u);
  const os::OpenFileRequest& request = host_.OpenFileRequests()[0];
  EXPECT_EQ(request.owner, other_form->Handle());  // modal to the form that owns it
  EXPECT_EQ(request.title, u"Select the firmware file");
  EXPECT_EQ(request.filter, u"Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*");
  EXPECT_EQ(request.default_ext, u"hex");
  EXPECT_EQ(request.file_name, u"/fw/old.hex");
  EXPECT_EQ(request.initial_dir, u"/fw");

  // The next opening starts from the file chosen last; a cancel keeps it.
  host_.CancelOpenFile();
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(host_.OpenFileRequests()[1].file_name, u"/fw/new main.hex");
  EXPECT_EQ(dialog->FileName(), u"/fw/new main.hex");
}

TEST_F(OpenDialogTest, ADialogOwnedByNoFormIsModalToTheMainForm) {
  TOpenDialog dialog(nullptr);
  host_.CancelOpenFile();
  EXPECT_FALSE(dialog.Execute());
  ASSERT_EQ(host_.OpenFileRequests().size(), 1u);
  EXPECT_EQ(host_.OpenFileRequests()[0].owner, main_form_->Handle());
}

TEST(OpenDialog, WithoutADialogHostNothingIsChosen) {
  // SetDialogHost returns the host it replaces, and the last line puts that one back for later
  // tests.
  os::DialogHost* previous = os::SetDialogHost(nullptr);
  TOpenDialog dialog(nullptr);
  dialog.SetFileName(u"/fw/kept.hex");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), u"/fw/kept.hex");
  os::SetDialogHost(previous);
}

}  // namespace
