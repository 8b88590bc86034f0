// TSHOperation on real files in temporary folders, with the scripted dialog host answering the
// shell's questions and the folder picker.
#include "components/shoperation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "ShellTestBench.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/runtime/palette.h"
#include "platform/os/core/clock.h"
#include "platform/os/shell/browse/browsesession.h"
#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::Exists;
using testing_support::Names;
using testing_support::ReadBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteBytes;

std::u16string U(const std::string& text) {
  return os::FromUtf8(text);
}

// Keeps the order and the empty strings: `{"a", "", "b"}` becomes a list of three entries. The
// tests of empty names depend on that, and so do the paired moves, which match entries by
// position.
TStringList List(const std::vector<std::string>& names) {
  TStringList list;
  for (const std::string& name : names) {
    list.Add(U(name));
  }
  return list;
}

// As a base class, the bench is constructed before `app_` and destroyed after it, so the temporary
// folders and the scripted host outlive the application and its form. Each test gets a fresh
// source tree whose files hold their own starting names, so the content still tells which file it
// was after a move or rename. The shell object counts taken at the end of construction are
// compared again in the destructor, so every test here also checks for leaked shell objects.
class SHOperationTest : public ::testing::Test, protected testing_support::ShellTestBench {
 protected:
  SHOperationTest() {
    app_.CreateForm(form_);
    // Owned by the form, so no test deletes it.
    op_ = new TSHOperation(form_);
    std::filesystem::create_directories(dir_ / "src/tree");
    std::filesystem::create_directories(dir_ / "dst");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      WriteBytes(dir_ / (std::string("src/") + name), name);
    }
    WriteBytes(dir_ / "src/tree/inner", "inner");
    // Taken last, so that whatever the application, form and component already hold is part of the
    // baseline and only what a test leaves behind shows up as a difference.
    baseline_ = os::ShellObjectsInUse();
  }
  ~SHOperationTest() override {
    // The destructor body runs before the members are destroyed, so the application is still alive
    // here, as it was when the baseline was taken.
    const os::ShellObjectCounts after = os::ShellObjectsInUse();
    EXPECT_EQ(after.items, baseline_.items) << "item identifiers were not freed";
    EXPECT_EQ(after.allocator_references, baseline_.allocator_references);
    EXPECT_EQ(after.desktop_references, baseline_.desktop_references);
  }

  TApplication app_;
  TForm* form_ = nullptr;
  TSHOperation* op_ = nullptr;
  os::ShellObjectCounts baseline_;
};

TEST_F(SHOperationTest, Defaults) {
  EXPECT_EQ(op_->Root(), u"");
  EXPECT_EQ(op_->FolderName(), u"");
  EXPECT_EQ(op_->Title(), u"");
  EXPECT_EQ(op_->Flags(), 65u);
  // At its default of 65 the property counts as not stored; any other value, such as the one set
  // next, makes it stored.
  EXPECT_FALSE(op_->FlagsStored());
  op_->SetFlags(BIF_RETURNONLYFSDIRS);
  EXPECT_TRUE(op_->FlagsStored());
  EXPECT_EQ(op_->Owner(), form_);
}

TEST_F(SHOperationTest, CreateNameList) {
  struct Case {
    std::vector<std::string> names;
    std::u16string list;  // with its NULs; empty: no list
  };
  // The lengths are given because a string built from the bare literal would end at its first NUL.
  // Each name is followed by one NUL and the list by one more: "a" and "bc" give 1 + 1 + 2 + 1 + 1
  // = 6 characters.
  const Case cases[] = {
      {{"a", "bc"}, std::u16string(u"a\0bc\0\0", 6)},
      {{"x"}, std::u16string(u"x\0\0", 3)},
      {{"a", "", "b"}, std::u16string(u"a\0\0b\0\0", 6)},
      {{""}, std::u16string(u"\0\0", 2)},
      {{}, u""},
  };
  for (const Case& c : cases) {
    TStringList list = List(c.names);
    WCHAR* names = op_->CreateNameList(&list);
    if (c.list.empty()) {
      EXPECT_EQ(names, nullptr);
      continue;
    }
    ASSERT_NE(names, nullptr);
    // Built from the expected length, not up to a NUL, so the NULs between the names and the
    // closing one are compared too.
    EXPECT_EQ(std::u16string(names, c.list.size()), c.list);
    // The caller owns the returned array and must release it with `delete[]`.
    delete[] names;
  }
  EXPECT_EQ(op_->CreateNameList(nullptr), nullptr);
}

TEST_F(SHOperationTest, DeleteGoesToTheTrashUnasked) {
  // An empty or null list is refused with false before a file is touched.
  TStringList empty;
  EXPECT_FALSE(op_->Delete(&empty));
  EXPECT_FALSE(op_->DeleteNoUndo(&empty));
  EXPECT_FALSE(op_->Delete(nullptr));
  EXPECT_EQ(Names(P("src")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "tree"}));

  TStringList names = List({P("src/a.txt"), P("src/tree")});
  EXPECT_TRUE(op_->Delete(&names));
  EXPECT_EQ(Names(P("src")), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(Names(P("data/Trash/files")), (std::vector<std::string>{"a.txt", "tree"}));

  names = List({P("src/b.txt")});
  EXPECT_TRUE(op_->DeleteNoUndo(&names));
  EXPECT_FALSE(Exists(P("src/b.txt")));
  // Still the two entries of the first deletion: b.txt is gone from the source without being
  // added.
  EXPECT_EQ(Names(P("data/Trash/files")).size(), 2u);  // not in the trash
  EXPECT_TRUE(host_.FileQuestions().empty());
  EXPECT_EQ(host_.FileProgressWindows(), 0);

  names = List({P("src/missing")});
  EXPECT_FALSE(op_->Delete(&names));  // the shell's own report appears
  EXPECT_EQ(host_.FileErrors().size(), 1u);
}

TEST_F(SHOperationTest, AnEmptyNameEndsTheList) {
  // The list becomes "a.txt", NUL, NUL, "b.txt", NUL, NUL. The two NULs in a row already read as
  // the end, so b.txt stays although the call succeeds.
  TStringList names = List({P("src/a.txt"), "", P("src/b.txt")});
  EXPECT_TRUE(op_->DeleteNoUndo(&names));
  EXPECT_FALSE(Exists(P("src/a.txt")));
  EXPECT_EQ(ReadBytes(P("src/b.txt")), "b.txt");
}

TEST_F(SHOperationTest, MoveToOneFolderOrPairedDestinations) {
  TStringList sources = List({P("src/a.txt"), P("src/b.txt"), P("src/c.txt")});
  TStringList folder = List({P("dst")});
  EXPECT_TRUE(op_->Move(&folder, &sources));
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

  // With as many destinations as sources, each one is the full new name of the source at the same
  // position: dst/a.txt becomes src/1.txt.
  TStringList back = List({P("src/1.txt"), P("src/2.txt"), P("src/3.txt")});
  TStringList moved = List({P("dst/a.txt"), P("dst/b.txt"), P("dst/c.txt")});
  EXPECT_TRUE(op_->Move(&back, &moved));
  EXPECT_EQ(ReadBytes(P("src/1.txt")), "a.txt");
  EXPECT_EQ(ReadBytes(P("src/3.txt")), "c.txt");
  EXPECT_TRUE(Names(P("dst")).empty());

  TStringList empty;
  EXPECT_FALSE(op_->Move(&folder, &empty));
  EXPECT_FALSE(op_->Move(&empty, &back));
  EXPECT_FALSE(op_->Copy(&empty, nullptr));
}

TEST_F(SHOperationTest, TheShellAsksItsUsualQuestionsOverTheOwnersWindow) {
  // Makes a.txt the one name that collides; the tree has no counterpart yet, hence exactly one
  // question below.
  WriteBytes(P("dst/a.txt"), "old");
  TStringList sources = List({P("src/a.txt"), P("src/tree")});
  host_.AnswerFileQuestion(os::FileAnswer::kNo);
  EXPECT_TRUE(op_->Copy(U(P("dst")), &sources));  // declining is no failure
  EXPECT_EQ(ReadBytes(P("dst/a.txt")), "old");
  EXPECT_EQ(ReadBytes(P("dst/tree/inner")), "inner");
  ASSERT_EQ(host_.FileQuestions().size(), 1u);
  EXPECT_EQ(host_.FileQuestions()[0].owner, form_->Handle());

  // Both sources now exist in the destination. Cancel, unlike No, makes the whole operation return
  // false.
  host_.AnswerFileQuestion(os::FileAnswer::kCancel);
  EXPECT_FALSE(op_->Move(U(P("dst")), &sources));
  EXPECT_EQ(ReadBytes(P("src/a.txt")), "a.txt");

  // Without a windowed owner the dialogs have no parent.
  TSHOperation loose(nullptr);
  host_.AnswerFileQuestion(os::FileAnswer::kYes);
  TStringList one = List({P("src/a.txt")});
  EXPECT_TRUE(loose.Copy(U(P("dst")), &one));
  EXPECT_EQ(host_.FileQuestions().back().owner, nullptr);
  EXPECT_EQ(ReadBytes(P("dst/a.txt")), "a.txt");
}

TEST_F(SHOperationTest, Rename) {
  TStringList old_names = List({P("src/a.txt"), P("src/b.txt")});
  // The new names are the first argument and the old ones the second, in both forms of Rename.
  TStringList new_names = List({P("src/x.txt"), P("src/y.txt")});
  EXPECT_TRUE(op_->Rename(&new_names, &old_names));
  EXPECT_EQ(Names(P("src")), (std::vector<std::string>{"c.txt", "tree", "x.txt", "y.txt"}));
  TStringList elsewhere = List({P("dst/z.txt")});
  TStringList one = List({P("src/x.txt")});
  EXPECT_FALSE(op_->Rename(&elsewhere, &one));  // a list rename stays in its folder

  // The string form goes through Move: a new name in another folder moves the file there.
  EXPECT_TRUE(op_->Rename(U(P("dst/moved.txt")), U(P("src/x.txt"))));
  EXPECT_EQ(ReadBytes(P("dst/moved.txt")), "a.txt");
  EXPECT_FALSE(Exists(P("src/x.txt")));
  EXPECT_TRUE(op_->Rename(U(P("src/z.txt")), U(P("src/y.txt"))));
  EXPECT_EQ(ReadBytes(P("src/z.txt")), "b.txt");
}

TEST_F(SHOperationTest, LongPathsWork) {
  std::string deep = P("dst");
  // Each turn adds 39 characters, so the path ends up 300 to 338 long (if it starts shorter),
  // beyond the classic Windows MAX_PATH of 260, while each folder name stays short enough for the
  // file system.
  while (deep.size() < 300) {
    deep += "/a-folder-name-that-makes-the-path-long";
  }
  std::filesystem::create_directories(deep);
  TStringList sources = List({P("src/a.txt")});
  EXPECT_TRUE(op_->Copy(U(deep), &sources));
  EXPECT_EQ(ReadBytes(deep + "/a.txt"), "a.txt");

  op_->SetRoot(U(P("dst")));
  op_->SetFolderName(U(deep));
  host_.AnswerBrowseForFolder([&](os::BrowseSession& session) -> std::optional<UnicodeString> {
    EXPECT_EQ(session.Selection(), U(deep));
    return session.Selection();
  });
  EXPECT_TRUE(op_->BrowseFolder());
  EXPECT_EQ(op_->FolderName(), U(deep));
}

// The callback selects the first folder with SendMessageW on the dialog's window, a hidden window
// of the application that goes with the dialog.
TEST_F(SHOperationTest, BrowseFolder) {
  // Nothing set: the whole tree, nothing selected first.
  host_.AnswerBrowseForFolder(U(P("src/tree")));
  EXPECT_TRUE(op_->BrowseFolder());
  EXPECT_EQ(op_->FolderName(), U(P("src/tree")));
  ASSERT_EQ(host_.BrowseCalls().size(), 1u);
  const ScriptedDialogHost::BrowseCall& whole = host_.BrowseCalls()[0];
  EXPECT_EQ(whole.root, u"/");
  EXPECT_EQ(whole.owner, form_->Handle());
  EXPECT_EQ(whole.flags, 65u);
  EXPECT_EQ(whole.selection, u"");
  EXPECT_EQ(forms::HiddenWindowCount(), 0u);

  // Root, title and the folder selected first.
  op_->SetRoot(U(P("src")));
  op_->SetTitle(u"Choose the folder");
  op_->SetFlags(BIF_RETURNONLYFSDIRS);
  host_.AnswerBrowseForFolder(U(P("src")));
  EXPECT_TRUE(op_->BrowseFolder());
  const ScriptedDialogHost::BrowseCall& rooted = host_.BrowseCalls()[1];
  EXPECT_EQ(rooted.root, U(P("src")));
  EXPECT_EQ(rooted.title, u"Choose the folder");
  EXPECT_EQ(rooted.flags, BIF_RETURNONLYFSDIRS);
  // FolderName is both result and starting point: the first call left src/tree there, so this one
  // opens with it selected.
  EXPECT_EQ(rooted.selection, U(P("src/tree")));  // the previous choice, selected first
  EXPECT_EQ(op_->FolderName(), U(P("src")));

  // Cancelled: false, FolderName as it was.
  host_.CancelBrowseForFolder();
  EXPECT_FALSE(op_->BrowseFolder());
  EXPECT_EQ(op_->FolderName(), U(P("src")));
  EXPECT_EQ(forms::HiddenWindowCount(), 0u);
}

TEST_F(SHOperationTest, BrowseFolderFailsWithoutADialog) {
  struct Case {
    const char* what;
    std::string root;
    std::string folder;
    bool allocator_fails;
    bool desktop_fails;
  };
  // In each case BrowseFolder must give up before showing a dialog, leave FolderName alone and
  // release what it had acquired by then.
  const Case cases[] = {
      {"a folder that does not exist", "", P("missing"), false, false},
      {"a root that does not exist", P("missing"), P("src"), false, false},
      {"a root, and a folder that does not exist", P("src"), P("src/missing"), false, false},
      {"a relative root", "src", "", false, false},
      {"no allocator", "", "", true, false},
      {"no desktop folder", "", "", false, true},
  };
  for (const Case& c : cases) {
    op_->SetRoot(U(c.root));
    op_->SetFolderName(U(c.folder));
    os::SetShellObjectFailuresForTesting(c.allocator_fails, c.desktop_fails);
    EXPECT_FALSE(op_->BrowseFolder()) << c.what;
    // The switches are set through a free function, not on the component, so they are turned off
    // before the next case and the other checks.
    os::SetShellObjectFailuresForTesting(false, false);
    EXPECT_EQ(op_->FolderName(), U(c.folder)) << c.what;
    const os::ShellObjectCounts now = os::ShellObjectsInUse();
    EXPECT_EQ(now.items, baseline_.items) << c.what;
    EXPECT_EQ(now.allocator_references, baseline_.allocator_references) << c.what;
    EXPECT_EQ(now.desktop_references, baseline_.desktop_references) << c.what;
  }
  EXPECT_TRUE(host_.BrowseCalls().empty());
}

TEST_F(SHOperationTest, RegisteredOnTheSamplesPage) {
  shoperation::Register();
  const std::vector<UnicodeString> samples = forms::PaletteClasses(u"Samples");
  EXPECT_NE(std::find(samples.begin(), samples.end(), u"TSHOperation"), samples.end());
  // Created with the form as owner, so it is not deleted here.
  TComponent* made = forms::CreateComponent(u"TSHOperation", form_);
  ASSERT_NE(dynamic_cast<TSHOperation*>(made), nullptr);
  EXPECT_EQ(made->Owner(), form_);
  EXPECT_EQ(static_cast<TSHOperation*>(made)->Flags(), 65u);
}

}  // namespace
