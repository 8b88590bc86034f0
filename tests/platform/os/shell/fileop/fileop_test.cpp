// SHFileOperationW on real files in temporary folders: every operation and flag, the questions
// answered by the scripted dialog host, and awkward names.
#include "platform/os/shell/fileop/fileop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "ShellTestBench.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/winerror.h"
#include "platform/os/text/codepage.h"

namespace {

using os::FileAnswer;
using os::FileQuestionKind;
using testing_support::Exists;
using testing_support::Names;
using testing_support::ReadBytes;
using testing_support::RunFileOp;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Runs copies, moves, renames and deletes on a small tree that is built anew for each test, then
// reads the disk back to see what really happened. Answers to the expected questions are queued on
// host_ before a run and used up in order. The questions and errors it records pile up over a
// whole test, so later counts include earlier steps. A result has two parts to check: declining
// one file of several gives code 0 with aborted set, while cancelling, or refusing the whole
// operation, gives ERROR_CANCELLED.
class FileOpTest : public ::testing::Test, protected testing_support::ShellTestBench {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "src");
    std::filesystem::create_directory(dir_ / "dst");
    // The files differ in content, so a file that lands under the wrong name is noticed when it is
    // read back.
    WriteBytes(dir_ / "src/a.txt", "alpha");
    WriteBytes(dir_ / "src/b.txt", "bravo");
    std::filesystem::create_directories(dir_ / "src/tree/inner");
    WriteBytes(dir_ / "src/tree/one", "1");
    WriteBytes(dir_ / "src/tree/inner/two", "22");
  }
};

TEST_F(FileOpTest, CopyFilesFoldersAndLinks) {
  // The link is relative, so the copy must keep its text as it stands. In dst the same text then
  // leads to the copied tree and no longer to the source.
  std::filesystem::create_symlink("tree/inner", P("src/link"));
  ::chmod(P("src/a.txt").c_str(), 0640);
  // Two days back, so a copy stamped with the current time cannot match by chance.
  const std::filesystem::file_time_type old_time =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(P("src/a.txt"), old_time);

  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt"), P("src/tree"), P("src/link")}, {P("dst")}, 0).code,
            0);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "link", "tree"}));
  EXPECT_EQ(ReadBytes(P("dst/a.txt")), "alpha");
  EXPECT_EQ(ReadBytes(P("dst/tree/inner/two")), "22");
  EXPECT_EQ(std::filesystem::status(P("dst/a.txt")).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(std::filesystem::last_write_time(P("dst/a.txt")), old_time);
  EXPECT_TRUE(std::filesystem::is_symlink(P("dst/link")));
  EXPECT_EQ(std::filesystem::read_symlink(P("dst/link")), "tree/inner");
  EXPECT_EQ(ReadBytes(P("src/a.txt")), "alpha");  // sources untouched
  // dst was empty and nothing collided, so there was nothing to ask.
  EXPECT_TRUE(host_.FileQuestions().empty());
  EXPECT_TRUE(host_.FileErrors().empty());

  // One source to a name that does not exist: that is its new name.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/tree")}, {P("dst/copy-of-tree")}, 0).code, 0);
  // The contents land directly in copy-of-tree. Had that folder existed, the tree would have gone
  // inside it, as it did with dst above.
  EXPECT_EQ(ReadBytes(P("dst/copy-of-tree/one")), "1");
}

TEST_F(FileOpTest, MissingDestinationFoldersAreMadeAfterAQuestion) {
  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt"), P("src/b.txt")}, {P("dst/new/deeper")}, 0).code, 0);
  EXPECT_EQ(Names(P("dst/new/deeper")), (std::vector<std::string>{"a.txt", "b.txt"}));
  // Two folder levels were missing, yet there is a single question, and it names the full path.
  ASSERT_EQ(host_.FileQuestions().size(), 1u);
  EXPECT_EQ(host_.FileQuestions()[0].kind, FileQuestionKind::kCreateFolder);
  EXPECT_EQ(host_.FileQuestions()[0].path, os::FromUtf8(P("dst/new/deeper")));

  host_.AnswerFileQuestion(FileAnswer::kNo);
  // Without the folder there is nowhere to copy to, so a no ends the whole operation as cancelled,
  // unlike a no to replacing one file.
  const auto declined = RunFileOp(FO_COPY, {P("src/a.txt"), P("src/b.txt")}, {P("dst/other")}, 0);
  EXPECT_EQ(declined.code, static_cast<int>(ERROR_CANCELLED));
  EXPECT_TRUE(declined.aborted);
  EXPECT_FALSE(Exists(P("dst/other")));

  // Unasked with FOF_NOCONFIRMMKDIR or FOF_NOCONFIRMATION.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("dst/m1/")}, FOF_NOCONFIRMMKDIR).code, 0);
  // The slash at the end makes the name a folder to be created. Without it, a single source would
  // take a missing name as its own new name.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("dst/m2/")}, FOF_NOCONFIRMATION).code, 0);
  EXPECT_EQ(ReadBytes(P("dst/m1/a.txt")), "alpha");
  EXPECT_EQ(ReadBytes(P("dst/m2/a.txt")), "alpha");
  // Still the two questions from the first two runs; the runs with flags added none.
  EXPECT_EQ(host_.FileQuestions().size(), 2u);
}

TEST_F(FileOpTest, ReplaceQuestions) {
  struct Case {
    const char* what;
    // One entry for each question the run is expected to ask, which is also how the questions are
    // counted below.
    std::vector<FileAnswer> answers;
    FILEOP_FLAGS flags;
    int code;
    bool aborted;
    const char* a;  // what dst/a.txt holds afterwards
    const char* b;
  };
  // In "no, yes" the first file keeps "old a" and the second becomes "bravo"; the code is 0 but
  // aborted is set, because something was left out. A cancel at the first question leaves both old
  // files. "Yes to all" settles two files with one answer.
  const Case cases[] = {
      {"yes, yes", {FileAnswer::kYes, FileAnswer::kYes}, 0, 0, false, "alpha", "bravo"},
      {"no, yes", {FileAnswer::kNo, FileAnswer::kYes}, 0, 0, true, "old a", "bravo"},
      {"yes to all", {FileAnswer::kYesToAll}, 0, 0, false, "alpha", "bravo"},
      {"cancel",
       {FileAnswer::kCancel},
       0,
       static_cast<int>(ERROR_CANCELLED),
       true,
       "old a",
       "old b"},
      {"no confirmation", {}, FOF_NOCONFIRMATION, 0, false, "alpha", "bravo"},
  };
  for (const Case& c : cases) {
    // Both targets are written afresh for each case, since the case before may have replaced them.
    WriteBytes(P("dst/a.txt"), "old a");
    WriteBytes(P("dst/b.txt"), "old b");
    for (const FileAnswer answer : c.answers) {
      host_.AnswerFileQuestion(answer);
    }
    // The host keeps the questions of earlier cases, so this case's share is the difference from
    // here.
    const std::size_t asked = host_.FileQuestions().size();
    // The row "no, yes" relies on a.txt being asked about before b.txt, so the wildcard's matches
    // must be taken in name order.
    const auto result = RunFileOp(FO_COPY, {P("src/*.txt")}, {P("dst")}, c.flags);
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.aborted != FALSE, c.aborted) << c.what;
    EXPECT_EQ(ReadBytes(P("dst/a.txt")), c.a) << c.what;
    EXPECT_EQ(ReadBytes(P("dst/b.txt")), c.b) << c.what;
    EXPECT_EQ(host_.FileQuestions().size() - asked, c.answers.size()) << c.what;
    // Exactly the two names: no temporary file may stay behind, whichever answer was given.
    EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "b.txt"})) << c.what;
  }
  const os::FileQuestion& first = host_.FileQuestions().front();
  EXPECT_EQ(first.kind, FileQuestionKind::kReplaceFile);
  EXPECT_EQ(first.path, os::FromUtf8(P("dst/a.txt")));
  EXPECT_EQ(first.source, os::FromUtf8(P("src/a.txt")));
  EXPECT_TRUE(first.offer_all);
  EXPECT_NE(first.text.find(u"a.txt"), std::u16string::npos);
}

TEST_F(FileOpTest, FoldersMergeAfterAQuestion) {
  std::filesystem::create_directories(P("dst/tree"));
  WriteBytes(P("dst/tree/one"), "old");
  WriteBytes(P("dst/tree/kept"), "kept");
  // The answers are taken in the order they are queued, so the one about the folder must come
  // before the one about the file in it.
  host_.AnswerFileQuestion(FileAnswer::kYes);  // merge
  host_.AnswerFileQuestion(FileAnswer::kNo);   // but keep dst/tree/one
  const auto result = RunFileOp(FO_MOVE, {P("src/tree")}, {P("dst")}, 0);
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(result.aborted);
  // Two questions and no more: "kept" exists just in the target and inner/two just in the source,
  // so neither collides.
  ASSERT_EQ(host_.FileQuestions().size(), 2u);
  EXPECT_EQ(host_.FileQuestions()[0].kind, FileQuestionKind::kMergeFolder);
  EXPECT_EQ(host_.FileQuestions()[1].kind, FileQuestionKind::kReplaceFile);
  EXPECT_EQ(ReadBytes(P("dst/tree/one")), "old");
  EXPECT_EQ(ReadBytes(P("dst/tree/kept")), "kept");
  EXPECT_EQ(ReadBytes(P("dst/tree/inner/two")), "22");
  // The declined file stays in its folder, which therefore stays too.
  EXPECT_EQ(Names(P("src/tree")), std::vector<std::string>{"one"});
}

TEST_F(FileOpTest, MoveWithinAFileSystemRenames) {
  // The inode number is noted before the move. If it is the same afterwards, the folder was
  // renamed in place; a copy would have got a new one.
  struct stat before {};
  ::lstat(P("src/tree").c_str(), &before);
  // An absolute target, so the link still leads to src/a.txt from its new place. The move must
  // take the link and not the file behind it.
  std::filesystem::create_symlink(P("src/a.txt"), P("src/link"));
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/tree"), P("src/link")}, {P("dst")}, 0).code, 0);
  struct stat after {};
  ::lstat(P("dst/tree").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(Exists(P("src/tree")));
  EXPECT_EQ(std::filesystem::read_symlink(P("dst/link")), P("src/a.txt"));
  EXPECT_EQ(ReadBytes(P("src/a.txt")), "alpha");  // the link's target stays where it was

  // Onto a file after a yes: the old one is replaced in one step.
  WriteBytes(P("dst/a.txt"), "old");
  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/a.txt")}, {P("dst")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("dst/a.txt")), "alpha");
  EXPECT_FALSE(Exists(P("src/a.txt")));
}

TEST_F(FileOpTest, MoveAcrossFileSystemsCopiesThenRemoves) {
  // A separate mount is another file system, where rename() cannot reach, so the move has to copy
  // the data and then delete the source.
  testing_support::ScopedTmpfs other("1m");
  if (!other.Mounted()) {
    // Mounting needs rights that not every machine gives, so the test is skipped there and does
    // not fail.
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  std::filesystem::create_symlink("one", P("src/tree/link"));
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/tree"), P("src/a.txt")}, {other.Path()}, 0).code, 0);
  EXPECT_FALSE(Exists(P("src/tree")));
  EXPECT_FALSE(Exists(P("src/a.txt")));
  EXPECT_EQ(ReadBytes(other / "tree/inner/two"), "22");
  EXPECT_EQ(std::filesystem::read_symlink(other / "tree/link"), "one");
  EXPECT_EQ(ReadBytes(other / "a.txt"), "alpha");
  // Lists the whole target, so a leftover of the copying step would show up here.
  EXPECT_EQ(Names(other.Path()), (std::vector<std::string>{"a.txt", "tree"}));

  // Onto an existing file there.
  WriteBytes(other / "b.txt", "old");
  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_MOVE, {P("src/b.txt")}, {other.Path()}, 0).code, 0);
  EXPECT_EQ(ReadBytes(other / "b.txt"), "bravo");
  EXPECT_FALSE(Exists(P("src/b.txt")));
}

TEST_F(FileOpTest, Rename) {
  EXPECT_EQ(RunFileOp(FO_RENAME, {P("src/a.txt")}, {P("src/renamed.txt")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("src/renamed.txt")), "alpha");
  EXPECT_FALSE(Exists(P("src/a.txt")));

  // A rename may not change the folder. The call is refused with its own code, and the next line
  // shows that the source did not move.
  EXPECT_EQ(RunFileOp(FO_RENAME, {P("src/b.txt")}, {P("dst/b.txt")}, 0).code, DE_DIFFDIR);
  EXPECT_EQ(ReadBytes(P("src/b.txt")), "bravo");
  ASSERT_EQ(host_.FileErrors().size(), 1u);
  EXPECT_EQ(host_.FileErrors()[0].code, static_cast<DWORD>(DE_DIFFDIR));

  // The new name is taken by the file renamed above, so this rename asks first; after the yes the
  // content changes from "alpha" to "bravo".
  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_RENAME, {P("src/b.txt")}, {P("src/renamed.txt")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("src/renamed.txt")), "bravo");

  // With FOF_MULTIDESTFILES sources and targets are paired by position: renamed.txt becomes r1 and
  // the tree becomes r2.
  EXPECT_EQ(RunFileOp(FO_RENAME, {P("src/renamed.txt"), P("src/tree")}, {P("src/r1"), P("src/r2")},
                      FOF_MULTIDESTFILES)
                .code,
            0);
  // Two names are left of three, because b.txt replaced the former a.txt earlier on.
  EXPECT_EQ(Names(P("src")), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(FileOpTest, DeleteForGoodAsksOnce) {
  host_.AnswerFileQuestion(FileAnswer::kNo);
  const auto declined = RunFileOp(FO_DELETE, {P("src/a.txt"), P("src/tree")}, {}, 0);
  EXPECT_EQ(declined.code, static_cast<int>(ERROR_CANCELLED));
  EXPECT_TRUE(declined.aborted);
  EXPECT_TRUE(Exists(P("src/a.txt")));
  ASSERT_EQ(host_.FileQuestions().size(), 1u);
  EXPECT_EQ(host_.FileQuestions()[0].kind, FileQuestionKind::kDeletePermanently);
  // Counts the names that were passed in and not the files below them; the tree alone holds two
  // files.
  EXPECT_EQ(host_.FileQuestions()[0].count, 2u);

  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_DELETE, {P("src/a.txt"), P("src/tree")}, {}, 0).code, 0);
  EXPECT_EQ(Names(P("src")), std::vector<std::string>{"b.txt"});
  // The flag makes the delete run unasked, so no answer is queued for it.
  EXPECT_EQ(RunFileOp(FO_DELETE, {P("src/b.txt")}, {}, FOF_NOCONFIRMATION).code, 0);
  EXPECT_TRUE(Names(P("src")).empty());
  EXPECT_FALSE(Exists(P("data/Trash")));  // nothing went to the trash
}

TEST_F(FileOpTest, ALinkIsDeletedAsALink) {
  // Both links point at things that must survive. Following to-tree while deleting would empty the
  // real folder, which the last two checks would reveal.
  std::filesystem::create_symlink(P("src/tree"), P("dst/to-tree"));
  std::filesystem::create_symlink(P("src/a.txt"), P("dst/to-a"));
  EXPECT_EQ(RunFileOp(FO_DELETE, {P("dst/to-tree"), P("dst/to-a")}, {}, FOF_NOCONFIRMATION).code,
            0);
  EXPECT_TRUE(Names(P("dst")).empty());
  EXPECT_EQ(ReadBytes(P("src/tree/inner/two")), "22");
  EXPECT_EQ(ReadBytes(P("src/a.txt")), "alpha");
}

TEST_F(FileOpTest, FailuresStopBeforeAnythingIsDone) {
  struct Case {
    const char* what;
    UINT func;
    std::vector<std::string> from;
    std::vector<std::string> to;
    int code;
  };
  // An ordinary file in dst, for the cases that wrongly use it as a folder and as a check that dst
  // stays as it was.
  WriteBytes(P("dst/file"), "f");
  // In the first three cases a good source, a.txt, comes before or beside the bad part. An
  // operation that worked through its list without checking all of it first could already have
  // copied or moved that file.
  const Case cases[] = {
      {"a source that does not exist",
       FO_COPY,
       {P("src/a.txt"), P("src/missing")},
       {P("dst")},
       static_cast<int>(ERROR_FILE_NOT_FOUND)},
      {"a folder into itself",
       FO_COPY,
       {P("src/a.txt"), P("src/tree")},
       {P("src/tree/inner")},
       DE_DESTSUBTREE},
      {"a file where a folder is needed",
       FO_MOVE,
       {P("src/a.txt"), P("src/b.txt")},
       {P("dst/file")},
       DE_FLDDESTISFILE},
      {"below a file", FO_COPY, {P("src/a.txt")}, {P("dst/file/a.txt")}, DE_FLDDESTISFILE},
      {"no names", FO_DELETE, {}, {}, static_cast<int>(ERROR_INVALID_PARAMETER)},
  };
  for (const Case& c : cases) {
    // Errors add up over the cases, so each one is checked for exactly one new report.
    const std::size_t reported = host_.FileErrors().size();
    EXPECT_EQ(RunFileOp(c.func, c.from, c.to, 0).code, c.code) << c.what;
    EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"file"}) << c.what;
    EXPECT_EQ(Names(P("src")), (std::vector<std::string>{"a.txt", "b.txt", "tree"})) << c.what;
    // An ASSERT, because the next line reads the last report and must not do so from an empty
    // list.
    ASSERT_EQ(host_.FileErrors().size(), reported + 1) << c.what;
    EXPECT_EQ(host_.FileErrors().back().code, static_cast<DWORD>(c.code)) << c.what;
  }
  // Index 0 is the report of the first case, as nothing had failed before the loop.
  EXPECT_EQ(host_.FileErrors()[0].path, os::FromUtf8(P("src/missing")));
  EXPECT_EQ(host_.FileErrors()[0].caption, u"Error Copying");
  EXPECT_NE(host_.FileErrors()[0].text.find(u"cannot find"), std::u16string::npos);

  // FOF_NOERRORUI: the same failure, unreported.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/missing")}, {P("dst")}, FOF_NOERRORUI).code,
            static_cast<int>(ERROR_FILE_NOT_FOUND));
  // One report for each case in the table, so the silenced failure just above added none.
  EXPECT_EQ(host_.FileErrors().size(), std::size(cases));

  SHFILEOPSTRUCTW unknown{};
  const std::u16string from = testing_support::NameList({P("src/a.txt")});
  // No operation has this number. The source exists, so the number is what gets the call refused.
  unknown.wFunc = 7;
  // Points into from, which must therefore live until the call has returned.
  unknown.pFrom = from.c_str();
  unknown.fFlags = FOF_NOERRORUI;
  EXPECT_EQ(SHFileOperationW(&unknown), static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SHFileOperationW(nullptr), static_cast<int>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileOpTest, FlagsOnWildcardsAndCollisions) {
  // The wildcard matches the folder tree as well, but FOF_FILESONLY leaves it out.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/*")}, {P("dst")}, FOF_FILESONLY).code, 0);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(
      RunFileOp(FO_COPY, {P("src/*.txt"), P("src/tree")}, {P("dst")}, FOF_RENAMEONCOLLISION).code,
      0);
  // Both text files were already there, so their copies get " (2)" before the extension. The tree
  // keeps its name because the first run had skipped it.
  EXPECT_EQ(Names(P("dst")),
            (std::vector<std::string>{"a (2).txt", "a.txt", "b (2).txt", "b.txt", "tree"}));
  EXPECT_TRUE(host_.FileQuestions().empty());
  // A copy beside itself.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("src")}, FOF_RENAMEONCOLLISION).code, 0);
  EXPECT_EQ(ReadBytes(P("src/a (2).txt")), "alpha");
  // The same copy without the flag would put the file onto itself, which is an error and not a
  // question about replacing.
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/a.txt")}, {P("src")}, 0).code, DE_SAMEFILE);
}

TEST_F(FileOpTest, AwkwardNames) {
  const std::string newline = "line\nbreak.txt";
  const std::string dash = "-rf";
  const std::string spaces = "  spaced  name ";
  for (const std::string& name : {newline, dash, spaces}) {
    // Each file holds its own name, so reading one back shows both that it arrived and that it was
    // not mixed up with another.
    WriteBytes(P("src/" + name), name);
  }
  // A path of more than 300 characters.
  std::string deep = P("dst");
  // Each round adds 26 characters, so the path ends between 320 and 345 while the single names
  // stay short.
  while (deep.size() < 320) {
    deep += "/a-rather-long-folder-name";
  }
  std::filesystem::create_directories(deep);
  EXPECT_GT(deep.size(), MAX_PATH);
  EXPECT_EQ(
      RunFileOp(FO_COPY, {P("src/" + newline), P("src/" + dash), P("src/" + spaces)}, {deep}, 0)
          .code,
      0);
  for (const std::string& name : {newline, dash, spaces}) {
    EXPECT_EQ(ReadBytes(deep + "/" + name), name);
  }
  // Relative names with a leading dash are names, never options.
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  // The bare name is looked up in the working folder, which is why the test changes into the deep
  // folder first.
  EXPECT_EQ(RunFileOp(FO_DELETE, {dash}, {}, FOF_NOCONFIRMATION).code, 0);
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  EXPECT_FALSE(Exists(deep + "/" + dash));
  // Also covers the way back, from a source path beyond MAX_PATH to a short target.
  EXPECT_EQ(RunFileOp(FO_MOVE, {deep + "/" + newline}, {P("dst")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("dst/" + newline)), newline);
}

TEST_F(FileOpTest, NamesInOtherCharsetsAndBytesThatAreNoText) {
  // A folder holding a name that is not UTF-8 travels with it, byte for byte.
  const std::string latin = "caf\xE9";
  // The byte E9 alone is not valid UTF-8, so the file is not named in the call; it is met while
  // its parent folder is copied.
  WriteBytes(P("src/tree/" + latin), "bytes");
  EXPECT_EQ(RunFileOp(FO_COPY, {P("src/tree")}, {P("dst")}, 0).code, 0);
  EXPECT_EQ(ReadBytes(P("dst/tree/" + latin)), "bytes");
  // In a Latin-1 locale the name is written as that one byte.
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  // Built from valid UTF-8 as the character U+00E9, which ISO-8859-1 writes as the single byte E9.
  // That is the very name the copy above left on disk.
  const std::u16string name = os::FromUtf8(P("dst/tree/caf\u00E9"));
  // The first null ends the name and the second ends the list, as pFrom requires.
  const std::u16string list = name + u'\0' + u'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_NOCONFIRMATION;
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(Exists(P("dst/tree/" + latin)));
  // A name the charset cannot write fails before anything is done.
  const std::u16string japanese = os::FromUtf8(P("src/\u65E5\u672C")) + u'\0' + u'\0';
  // The same structure is used again; just the names and flags change, and the operation is still
  // a delete.
  op.pFrom = japanese.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // No such file was ever created, so a lookup would have ended in "not found". Getting the
  // translation error shows that the name is converted before the disk is searched.
  EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_NO_UNICODE_TRANSLATION));
}

}  // namespace
