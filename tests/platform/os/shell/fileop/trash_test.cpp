// The freedesktop.org trash: where deleted items go, the .trashinfo records, restoring by moving
// back, the trash of another file system and what happens when no trash can be had.
#include "platform/os/shell/fileop/trash.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "ShellTestBench.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/fileop.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/text/codepage.h"

namespace {

using os::FileAnswer;
using testing_support::Exists;
using testing_support::Names;
using testing_support::ReadBytes;
using testing_support::RunFileOp;
using testing_support::ScopedEnv;
using testing_support::ScopedTmpfs;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Undoes percent encoding in one pass. The digits after a % are read as one hex byte and skipped,
// so a decoded % isn't looked at again: "100%25" gives "100%", and "%C3%A9" gives the two bytes of
// one character. A % with fewer than two characters after it is copied as it stands.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The Path= of a record, decoded; empty when the record is not laid out as it must be.
std::string RecordedPath(const std::string& info_file) {
  // The path's character class has no space, newline or other byte that must be encoded, so a
  // record that holds one raw doesn't match and comes back as empty. At least one character is
  // required, so empty can't be mistaken for a recorded path.
  static const std::regex layout(
      "\\[Trash Info\\]\nPath=([A-Za-z0-9%/._~-]+)\n"
      "DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
  std::smatch match;
  // The match holds iterators into this string, so it has to be a named local that outlives the
  // decoding of match[1].
  const std::string text = ReadBytes(info_file);
  return std::regex_match(text, match, layout) ? PercentDecode(match[1]) : std::string();
}

// Permission bits of the entry itself: lstat doesn't follow a link, and the mask drops the file
// type but keeps the setuid, setgid and sticky bits. The struct starts zeroed, so a path that
// can't be read gives 0 and fails a comparison with 0600 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Each row is checked in both directions, which also tests the decoder that the later tests rely
// on to read records. The percent sign has to be encoded itself, or a name such as "100%" could
// not be told from an escape.
TEST(TrashInfoTest, PercentEncoding) {
  struct Case {
    std::string path;
    std::string encoded;
  };
  const Case cases[] = {
      {"/home/u/plain-name_1.txt", "/home/u/plain-name_1.txt"},
      {"/home/u/with space", "/home/u/with%20space"},
      {"/a/line\nbreak", "/a/line%0Abreak"},
      {"/a/100%", "/a/100%25"},
      {"/a/caf\xC3\xA9", "/a/caf%C3%A9"},
      {"/a/caf\xE9", "/a/caf%E9"},  // bytes that are not UTF-8 pass as bytes
      {"/a/[x]=y&z#?", "/a/%5Bx%5D%3Dy%26z%23%3F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::PercentEncode(c.path), c.encoded);
    EXPECT_EQ(PercentDecode(c.encoded), c.path);
  }
}

// The limit behind these numbers: a folder entry holds 255 bytes and ".trashinfo" takes 10, which
// leaves 245 for the item's name, its number and extension included.
TEST(TrashInfoTest, NamesInTheTrash) {
  std::string accents;  // 300 bytes of two-byte characters
  for (int i = 0; i < 150; ++i) {
    accents += "\xC3\xA9";
  }
  const std::string many(300, 'm');
  struct Case {
    const char* what;
    std::string base;
    unsigned n;
    std::string name;
  };
  // The cut falls on the stem, so that number and extension survive: ".4.txt" is 6 bytes, which
  // leaves 239 of the stem, and ".2" leaves 243. With "xy" in front of two-byte characters, byte
  // 245 would be the first half of one, so the name ends at 244. The byte A7 has the form of a
  // UTF-8 continuation byte; a run of it has no character start to back up to, and the cut stays
  // at the full 245.
  const Case cases[] = {
      {"the item's own name first", "song.ogg", 1, "song.ogg"},
      {"then numbered before the extension", "song.ogg", 2, "song.2.ogg"},
      {"from the last dot", "backup.tar.gz", 12, "backup.tar.12.gz"},
      {"no extension", "notes", 3, "notes.3"},
      {"a leading dot is no extension", ".profile", 2, ".profile.2"},
      {"a long name is cut to fit its record", many, 1, many.substr(0, 245)},
      {"and keeps its extension", many + ".txt", 4, many.substr(0, 239) + ".4.txt"},
      {"a very long extension is part of the stem", "a." + many, 2,
       ("a." + many).substr(0, 243) + ".2"},
      {"never cut inside a character", "xy" + accents, 1, "xy" + accents.substr(0, 242)},
      {"bytes that are no UTF-8 are cut where they must", std::string(300, '\xA7'), 1,
       std::string(245, '\xA7')},
      {"numbered too", std::string(300, '\xA7'), 2, std::string(243, '\xA7') + ".2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::TrashItemName(c.base, c.n), c.name) << c.what;
  }
}

// POSIX zone strings count westwards as positive, so "UTC-2" lies east. 365 days after the epoch
// is midnight of 1971-01-01 in UTC, hence 02:00 in the record. The C library takes a changed TZ
// over at tzset, which is why it is called after the variable is set and again once it is removed.
TEST(TrashInfoTest, RecordInLocalTime) {
  ScopedEnv zone("TZ", "UTC-2");  // two hours east of UTC
  ::tzset();
  EXPECT_EQ(os::TrashInfoText("/x/a b", 86400 * 365),
            "[Trash Info]\nPath=/x/a%20b\nDeletionDate=1971-01-01T02:00:00\n");
  ::unsetenv("TZ");
  ::tzset();
}

// Gives each test a small tree in work to delete from. No data folder is made here: the trash code
// has to create it, and a test that wants no home trash puts a plain file in its place, below
// which no folder can be made.
class TrashTest : public ::testing::Test, protected testing_support::ShellTestBench {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "work/folder/inner");
    WriteBytes(dir_ / "work/a.txt", "alpha");
    WriteBytes(dir_ / "work/folder/inner/deep", "deep");
  }

  std::string Trash() const { return dir_ / "data/Trash"; }
};

// Takes a file, a folder, a link and a name full of awkward bytes in one operation, then checks
// the items, their records and the private modes. Moving each item back to its decoded path shows
// that the record alone is enough to restore it.
TEST_F(TrashTest, DeleteWithUndoGoesToTheHomeTrash) {
  std::filesystem::create_symlink(P("work/folder"), P("work/link"));
  const std::string odd = "odd name\nwith 100%";
  WriteBytes(P("work/" + odd), "odd");
  EXPECT_EQ(
      RunFileOp(FO_DELETE, {P("work/a.txt"), P("work/folder"), P("work/link"), P("work/" + odd)},
                {}, FOF_ALLOWUNDO)
          .code,
      0);
  EXPECT_TRUE(Names(P("work")).empty());
  EXPECT_TRUE(host_.FileQuestions().empty());  // the trash gives it back: nothing to confirm
  // In the order in which the folder listing is compared, so the names must stay sorted when one
  // is added.
  const std::vector<std::string> trashed{"a.txt", "folder", "link", odd};
  EXPECT_EQ(Names(Trash() + "/files"), trashed);
  for (const std::string& name : trashed) {
    EXPECT_EQ(RecordedPath(Trash() + "/info/" + name + ".trashinfo"), P("work/" + name)) << name;
    EXPECT_EQ(ModeOf(Trash() + "/info/" + name + ".trashinfo"), 0600u);
  }
  EXPECT_EQ(ModeOf(Trash()), 0700u);
  EXPECT_EQ(ModeOf(Trash() + "/files"), 0700u);
  EXPECT_EQ(ReadBytes(Trash() + "/files/folder/inner/deep"), "deep");
  // Asked of the link itself, whose target has moved to the trash by now. Had the delete followed
  // the link, a folder would be here instead.
  EXPECT_TRUE(std::filesystem::is_symlink(Trash() + "/files/link"));

  // Restoring is moving back to the recorded path.
  for (const std::string& name : trashed) {
    const std::string info = Trash() + "/info/" + name + ".trashinfo";
    // A record with a bad layout decodes to an empty path, to which rename fails, so the loop
    // stops here and not at a later read.
    ASSERT_EQ(::rename((Trash() + "/files/" + name).c_str(), RecordedPath(info).c_str()), 0);
    ::unlink(info.c_str());
  }
  EXPECT_EQ(ReadBytes(P("work/a.txt")), "alpha");
  // Reads through the restored link. It holds the absolute path of the folder, so it resolves
  // again only because the folder is back at its recorded place.
  EXPECT_EQ(ReadBytes(P("work/link/inner/deep")), "deep");
  EXPECT_EQ(ReadBytes(P("work/" + odd)), "odd");
}

// Three items of one name and one folder must not overwrite each other. Round 0 takes "a.txt",
// round 1 "a.2.txt" and round 2 "a.3.txt"; the record of a numbered item still holds the path
// without the number.
TEST_F(TrashTest, NamesStayUniqueInTheTrash) {
  for (int round = 0; round < 3; ++round) {
    WriteBytes(P("work/a.txt"), "round " + std::to_string(round));
    EXPECT_EQ(RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, FOF_ALLOWUNDO).code, 0);
  }
  EXPECT_EQ(Names(Trash() + "/files"), (std::vector<std::string>{"a.2.txt", "a.3.txt", "a.txt"}));
  EXPECT_EQ(ReadBytes(Trash() + "/files/a.3.txt"), "round 2");
  EXPECT_EQ(RecordedPath(Trash() + "/info/a.3.txt.trashinfo"), P("work/a.txt"));
  // A long name is cut so that its record still fits in a folder entry.
  const std::string long_name(250, 'n');
  // 250 bytes are a valid file name, but with ".trashinfo" they would make 260, over the limit of
  // 255. The name in the trash therefore differs from the item's, and the record has to be looked
  // up by the path that MoveToTrash hands back.
  WriteBytes(P("work/" + long_name), "long");
  std::string trashed;
  os::NullTreeMonitor monitor;
  ASSERT_EQ(os::MoveToTrash(P("work/" + long_name), monitor, &trashed), ERROR_SUCCESS);
  EXPECT_EQ(ReadBytes(trashed), "long");
  EXPECT_EQ(RecordedPath(Trash() + "/info/" + os::BaseName(trashed) + ".trashinfo"),
            P("work/" + long_name));
}

// A delete with undo must fail rather than turn into a permanent one. FOF_NO_UI contains
// FOF_NOCONFIRMATION, so in the second call the nuke warning can't be asked, and a question that
// can't be asked counts as a refusal. The item is read again after each call.
TEST_F(TrashTest, WithoutAUsableTrashTheItemStays) {
  WriteBytes(P("data"), "a file where the data folder should be");
  const auto result = RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, FOF_ALLOWUNDO);
  EXPECT_NE(result.code, 0);
  EXPECT_EQ(ReadBytes(P("work/a.txt")), "alpha");
  ASSERT_EQ(host_.FileErrors().size(), 1u);
  EXPECT_EQ(host_.FileErrors()[0].caption, u"Error Deleting");
  // The same with the caller's flags for "no questions": still never deleted for good.
  EXPECT_NE(
      RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, FOF_ALLOWUNDO | FOF_NO_UI | FOF_WANTNUKEWARNING)
          .code,
      0);
  EXPECT_EQ(ReadBytes(P("work/a.txt")), "alpha");
}

// The answers are scripted before the call that will ask for them. A "no" isn't an error: the code
// is 0 and only the aborted flag tells the caller that something was left. Both calls share one
// host, so the questions add up to two.
TEST_F(TrashTest, TheNukeWarningAsksBeforeDeletingForGood) {
  WriteBytes(P("data"), "no trash");
  host_.AnswerFileQuestion(FileAnswer::kNo);
  const auto kept =
      RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, FOF_ALLOWUNDO | FOF_WANTNUKEWARNING);
  EXPECT_EQ(kept.code, 0);
  EXPECT_TRUE(kept.aborted);
  EXPECT_EQ(ReadBytes(P("work/a.txt")), "alpha");
  host_.AnswerFileQuestion(FileAnswer::kYes);
  EXPECT_EQ(RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, FOF_ALLOWUNDO | FOF_WANTNUKEWARNING).code,
            0);
  EXPECT_FALSE(Exists(P("work/a.txt")));
  ASSERT_EQ(host_.FileQuestions().size(), 2u);
  EXPECT_EQ(host_.FileQuestions()[0].kind, os::FileQuestionKind::kDeleteWithoutTrash);
}

// An item that no trash can take: with FOF_NOCONFIRMATION (the component's own Delete) nothing is
// asked and the item stays, whatever else the flags say; without it the nuke warning asks, and
// only a "yes" loses the item.
TEST_F(TrashTest, AnItemNoTrashTakesIsLostOnlyOnAPersonsYes) {
  // FOF_SILENT doesn't stop the error report: the rows with these flags expect one error, and
  // FOF_NOERRORUI is what brings it to none.
  constexpr FILEOP_FLAGS kDelete = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;
  struct Case {
    const char* what;
    FILEOP_FLAGS flags;
    std::optional<FileAnswer> answer;  // the question's answer; none: no question may come
    int code;
    BOOL aborted;
    bool kept;
    std::size_t errors;  // error reports shown
  };
  const int denied = static_cast<int>(ERROR_ACCESS_DENIED);
  const int cancelled = static_cast<int>(ERROR_CANCELLED);
  // "No" and "cancel" both keep the item and set aborted, but only cancel returns an error code.
  // Neither shows an error report, nor does a "yes"; reports belong to the rows in which nobody
  // was asked.
  const Case cases[] = {
      {"the component's delete", kDelete, std::nullopt, denied, FALSE, true, 1},
      {"with the nuke warning", kDelete | FOF_WANTNUKEWARNING, std::nullopt, denied, FALSE, true,
       1},
      {"and no error report", kDelete | FOF_WANTNUKEWARNING | FOF_NOERRORUI, std::nullopt, denied,
       FALSE, true, 0},
      {"asking allowed, no nuke warning", FOF_ALLOWUNDO, std::nullopt, denied, FALSE, true, 1},
      {"warned, yes", FOF_ALLOWUNDO | FOF_WANTNUKEWARNING, FileAnswer::kYes, 0, FALSE, false, 0},
      {"warned, yes to all", FOF_ALLOWUNDO | FOF_WANTNUKEWARNING, FileAnswer::kYesToAll, 0, FALSE,
       false, 0},
      {"warned, no", FOF_ALLOWUNDO | FOF_WANTNUKEWARNING, FileAnswer::kNo, 0, TRUE, true, 0},
      {"warned, cancel", FOF_ALLOWUNDO | FOF_WANTNUKEWARNING, FileAnswer::kCancel, cancelled, TRUE,
       true, 0},
  };
  WriteBytes(P("data"), "a file where the data folder should be: no home trash");
  for (const Case& c : cases) {
    // A host for each row, so that questions and errors count from zero and no answer is left over
    // from the row before.
    ScriptedDialogHost host;
    const os::ScopedDialogHost scope(host);
    // Written anew in each round because the "yes" rows delete it.
    WriteBytes(P("work/a.txt"), "alpha");
    if (c.answer) {
      host.AnswerFileQuestion(*c.answer);
    }
    const auto result = RunFileOp(FO_DELETE, {P("work/a.txt")}, {}, c.flags);
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.aborted, c.aborted) << c.what;
    EXPECT_EQ(Exists(P("work/a.txt")), c.kept) << c.what;
    if (c.kept) {
      EXPECT_EQ(ReadBytes(P("work/a.txt")), "alpha") << c.what;
    }
    // Must stop the test on a mismatch, since the checks below index the first question.
    ASSERT_EQ(host.FileQuestions().size(), c.answer ? 1u : 0u) << c.what;
    if (c.answer) {
      EXPECT_EQ(host.FileQuestions()[0].kind, os::FileQuestionKind::kDeleteWithoutTrash) << c.what;
      EXPECT_EQ(host.FileQuestions()[0].path, os::FromUtf8(P("work/a.txt"))) << c.what;
    }
    EXPECT_EQ(host.FileErrors().size(), c.errors) << c.what;
  }
}

// An absolute XDG_DATA_HOME comes first, then .local/share below HOME. With neither variable there
// is no home trash, and the result is an empty path rather than one relative to the working
// directory.
TEST_F(TrashTest, HomeTrashFolder) {
  EXPECT_EQ(os::HomeTrashPath(), P("data/Trash"));
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: not used
    ScopedEnv home("HOME", P("home"));
    EXPECT_EQ(os::HomeTrashPath(), P("home/.local/share/Trash"));
  }
  ScopedEnv none("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(os::HomeTrashPath(), "");
}

// A folder shown at a second place through a bind mount, for one scope: the same file system
// (the same device) under another mount, as bind mounts and containers show it. Mounting needs
// root; the mount lives in a mount namespace of the test's own, so that it vanishes with the
// process whatever happens. Error() says why there is none.
class ScopedBindMount {
 public:
  ScopedBindMount(const std::string& folder, const std::string& at) : at_(at) {
    // Done once for the process: later objects reuse the namespace, or the saved errno of the
    // first attempt. Making the whole tree private is as necessary as the unshare, because a new
    // namespace may still share mount events with the old one, and the bind mounts would then show
    // up outside.
    static const int unshared = [] {
      return ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                 ? 0
                 : errno;
    }();
    // A bind mount needs an existing folder to sit on.
    std::filesystem::create_directory(at);
    if (unshared != 0) {
      error_ = std::string("no mount namespace of our own: ") + std::strerror(unshared);
    } else if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      error_ = std::string("no bind mount: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  // Unmounts only what the constructor mounted. MNT_DETACH takes the mount out of the tree at once
  // even if something in it is still open, where a plain unmount would fail as busy.
  ~ScopedBindMount() {
    if (mounted_) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }
  // A copy would unmount the same place a second time.
  ScopedBindMount(const ScopedBindMount&) = delete;
  ScopedBindMount& operator=(const ScopedBindMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::string at_;
  std::string error_;
  bool mounted_ = false;
};

// The home trash on the same device as the item, but the item seen through another mount: a
// rename between the two is refused (EXDEV), so the item is copied into the trash.
TEST_F(TrashTest, AnItemSeenThroughAnotherMountOfTheSameDeviceReachesTheTrash) {
  WriteBytes(P("work/folder/b.txt"), "bravo");
  const ScopedBindMount bind(P("work"), P("bound"));
  if (!bind.Mounted()) {
    GTEST_SKIP() << bind.Error();
  }
  // Made ahead of the delete, so that the probe's rename can fail for the mount alone and not for
  // a missing folder.
  std::filesystem::create_directories(Trash() + "/files");
  // The case itself: same device, yet no rename.
  WriteBytes(P("bound/probe"), "p");
  ASSERT_EQ(::rename(P("bound/probe").c_str(), (Trash() + "/files/probe").c_str()), -1);
  ASSERT_EQ(errno, EXDEV);
  ::unlink(P("bound/probe").c_str());

  // Through the component's own flags for a delete into the trash.
  constexpr FILEOP_FLAGS kDelete = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;
  const auto result = RunFileOp(FO_DELETE, {P("bound/a.txt"), P("bound/folder")}, {}, kDelete);
  EXPECT_EQ(result.code, 0);
  EXPECT_FALSE(result.aborted);
  EXPECT_TRUE(host_.FileErrors().empty());
  // Looks at the folder behind the mount: the copies were followed by a real delete, and the probe
  // is gone too.
  EXPECT_TRUE(Names(P("work")).empty());
  EXPECT_EQ(Names(Trash() + "/files"), (std::vector<std::string>{"a.txt", "folder"}));
  EXPECT_EQ(ReadBytes(Trash() + "/files/a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(Trash() + "/files/folder/b.txt"), "bravo");
  EXPECT_EQ(ReadBytes(Trash() + "/files/folder/inner/deep"), "deep");
  // The record keeps the path the caller gave, through the mount, not the one in work that names
  // the same file.
  EXPECT_EQ(RecordedPath(Trash() + "/info/a.txt.trashinfo"), P("bound/a.txt"));
  EXPECT_EQ(RecordedPath(Trash() + "/info/folder.trashinfo"), P("bound/folder"));
}

// Adds a tmpfs as a second file system with one song on it. A skip in SetUp also keeps the test
// body from running, so the tests needn't check for the mount themselves.
class OtherFileSystemTrashTest : public TrashTest {
 protected:
  void SetUp() override {
    TrashTest::SetUp();
    if (!usb_.Mounted()) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    std::filesystem::create_directories(usb_ / "music");
    WriteBytes(usb_ / "music/song.ogg", "la la");
  }
  std::string Uid() const { return std::to_string(::geteuid()); }

  ScopedTmpfs usb_{"1m"};
};

TEST_F(OtherFileSystemTrashTest, ItsOwnTrashAtTheTop) {
  EXPECT_EQ(RunFileOp(FO_DELETE, {usb_ / "music/song.ogg"}, {}, FOF_ALLOWUNDO).code, 0);
  const std::string trash = usb_ / (".Trash-" + Uid());
  EXPECT_EQ(ReadBytes(trash + "/files/song.ogg"), "la la");
  EXPECT_EQ(RecordedPath(trash + "/info/song.ogg.trashinfo"), usb_ / "music/song.ogg");
  EXPECT_EQ(ModeOf(trash), 0700u);
  EXPECT_FALSE(Exists(Trash()));  // the home trash was not used
}

// A .Trash at the top that is a real folder with the sticky bit is preferred: the item goes to a
// folder named by the user id inside it, and no .Trash-uid is made. The mode is set by chmod
// because the umask would take bits from a mode given at creation.
TEST_F(OtherFileSystemTrashTest, ASharedTrashWithTheStickyBit) {
  std::filesystem::create_directory(usb_ / ".Trash");
  ::chmod((usb_ / ".Trash").c_str(), 01777);
  EXPECT_EQ(RunFileOp(FO_DELETE, {usb_ / "music"}, {}, FOF_ALLOWUNDO).code, 0);
  const std::string trash = usb_ / (".Trash/" + Uid());
  EXPECT_EQ(ReadBytes(trash + "/files/music/song.ogg"), "la la");
  EXPECT_EQ(RecordedPath(trash + "/info/music.trashinfo"), usb_ / "music");
  EXPECT_FALSE(Exists(usb_ / (".Trash-" + Uid())));
}

TEST_F(OtherFileSystemTrashTest, ASharedTrashThatFailsTheChecksIsPassedOver) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below can't capture; they get the top folder as
    // their argument.
    void (*make)(const std::string& top);
  };
  const Case cases[] = {
      {"without the sticky bit",
       [](const std::string& top) {
         std::filesystem::create_directory(top + "/.Trash");
         ::chmod((top + "/.Trash").c_str(), 0777);
       }},
      {"a link to a sticky folder",
       [](const std::string& top) {
         std::filesystem::create_directory(top + "/elsewhere");
         ::chmod((top + "/elsewhere").c_str(), 01777);
         std::filesystem::create_directory_symlink("elsewhere", top + "/.Trash");
       }},
  };
  for (const Case& c : cases) {
    // Clears what the round before left. On a link, remove_all takes the link and not its target.
    // Without the second removal, the song would find its name taken and be numbered.
    std::filesystem::remove_all(usb_ / ".Trash");
    std::filesystem::remove_all(usb_ / (".Trash-" + Uid()));
    c.make(usb_.Path());
    WriteBytes(usb_ / "music/song.ogg", "la la");
    EXPECT_EQ(RunFileOp(FO_DELETE, {usb_ / "music/song.ogg"}, {}, FOF_ALLOWUNDO).code, 0) << c.what;
    EXPECT_EQ(ReadBytes(usb_ / (".Trash-" + Uid() + "/files/song.ogg")), "la la") << c.what;
    // For the link row this lists the folder it points to, so it shows that nothing was put there
    // through the link either.
    EXPECT_EQ(Names(usb_ / ".Trash"), std::vector<std::string>{}) << c.what;
  }
}

// A plain file where the user's trash folder would go blocks it. The listing of the top then
// proves two things: the music folder was removed after the copy, and no other trash was made
// there.
TEST_F(OtherFileSystemTrashTest, NoTrashThereFallsBackToCopyingIntoTheHomeTrash) {
  WriteBytes(usb_ / (".Trash-" + Uid()), "a file, not a trash folder");
  EXPECT_EQ(RunFileOp(FO_DELETE, {usb_ / "music"}, {}, FOF_ALLOWUNDO).code, 0);
  EXPECT_EQ(Names(usb_.Path()), std::vector<std::string>{".Trash-" + Uid()});
  EXPECT_EQ(ReadBytes(Trash() + "/files/music/song.ogg"), "la la");
  EXPECT_EQ(RecordedPath(Trash() + "/info/music.trashinfo"), usb_ / "music");
}

// With both trashes blocked by plain files, the copy has nowhere to go, and the source must still
// be whole after the failure.
TEST_F(OtherFileSystemTrashTest, NoTrashAnywhereLeavesTheItem) {
  WriteBytes(usb_ / (".Trash-" + Uid()), "a file, not a trash folder");
  WriteBytes(P("data"), "and no home trash either");
  EXPECT_NE(RunFileOp(FO_DELETE, {usb_ / "music"}, {}, FOF_ALLOWUNDO | FOF_NOERRORUI).code, 0);
  EXPECT_EQ(ReadBytes(usb_ / "music/song.ogg"), "la la");
}

}  // namespace
