// The plan of a file operation, worked out over a file tree held in memory.
#include "platform/os/shell/fileop/fileplan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

using os::EntryInfo;
using os::EntryKind;

// A file tree in memory: folders, files with sizes, links, and the device each lies on.
class MemoryView : public os::FileView {
 public:
  // The device defaults to 1, the device of the root, so a test names one only to place an entry
  // elsewhere. Parents that Add has to create take the same device: Folder("/mnt/usb", 2) puts
  // /mnt on device 2 as well.
  void Folder(const std::string& path, std::uint64_t device = 1) {
    Add(path, {EntryKind::kFolder, 0, {}, device});
  }
  void File(const std::string& path, std::uint64_t size, std::uint64_t device = 1) {
    Add(path, {EntryKind::kFile, size, {}, device});
  }
  // The target is stored as written and is not checked, so a link may dangle. A relative target is
  // resolved only during a walk, from the folder that holds the link.
  void Link(const std::string& path, const std::string& target) {
    Add(path, {EntryKind::kLink, 0, target, 1});
  }

  // Links in the middle of the path are still followed; only a link as the last part is reported
  // as itself. A dangling link therefore succeeds here and fails in Stat.
  DWORD Lstat(const std::string& path, EntryInfo* info) const override {
    return Find(path, false, info, nullptr);
  }
  DWORD Stat(const std::string& path, EntryInfo* info) const override {
    return Find(path, true, info, nullptr);
  }
  // Entries are stored under their real paths, so the folder is resolved first and its children
  // are matched against that result. Listing /home/u/link-to-out thus gives the names in
  // /home/u/out. The map is sorted by path, so names come out in byte order, and the expected
  // order of wildcard steps follows from that.
  DWORD List(const std::string& folder, std::vector<std::string>* names) const override {
    std::string real;
    EntryInfo info;
    if (const DWORD rc = Find(folder, true, &info, &real); rc != ERROR_SUCCESS) {
      return rc;
    }
    if (info.kind != EntryKind::kFolder) {
      return ERROR_PATH_NOT_FOUND;
    }
    names->clear();
    // This scans the whole tree and keeps direct children only: for /home/u/docs it takes sub and
    // x.txt, but not sub/y.txt, whose parent is /home/u/docs/sub. The root is skipped so that it
    // cannot appear as a child of itself.
    for (const auto& [path, node] : nodes_) {
      if (path != "/" && os::ParentOf(path) == real) {
        names->push_back(os::BaseName(path));
      }
    }
    return ERROR_SUCCESS;
  }
  // Relative names in the cases start from here, so "a.txt" means /home/u/a.txt.
  std::string CurrentFolder() const override { return "/home/u"; }
  // Gives the path with every link replaced, including one at the end. It works only for entries
  // that exist: a missing name or a dangling link yields nullopt.
  std::optional<std::string> Resolve(const std::string& path) const override {
    std::string real;
    EntryInfo info;
    if (Find(path, true, &info, &real) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return real;
  }

 private:
  // The order of the fields matters because nodes are built from brace lists. It differs from the
  // order Find uses to fill EntryInfo, which is kind, device, inode, size.
  struct Node {
    EntryKind kind;
    std::uint64_t size;
    std::string target;
    std::uint64_t device;
    // The default lets Folder, File and Link leave the number out; Add assigns the real one.
    std::uint64_t inode = 0;
  };

  void Add(const std::string& path, Node node) {
    // Creates missing parents from the nearest upwards and stops at the first that exists. The
    // loop ends because nodes_ holds "/" from the start. Adding /home/u/docs/sub/y.txt to a tree
    // without docs creates docs/sub, then docs.
    for (std::string parent = os::ParentOf(path); !nodes_.count(parent);
         parent = os::ParentOf(parent)) {
      nodes_[parent] = {EntryKind::kFolder, 0, {}, node.device, ++inodes_};
    }
    // A fresh number for each added entry keeps inodes distinct, so two paths show the same inode
    // only when they lead to the same node. Adding a path again overwrites the old entry and gives
    // it a new number.
    node.inode = ++inodes_;
    nodes_[path] = node;
  }

  // Walks path part by part, following links on the way (and at the end when follow is set).
  DWORD Find(const std::string& path, bool follow, EntryInfo* info, std::string* real,
             int depth = 0) const {
    // Each link followed adds one level, so eight links in a row are allowed and a ninth fails.
    // Without the limit, a link that leads back to itself would recurse forever.
    if (depth > 8) {
      return ERROR_PATH_NOT_FOUND;
    }
    std::string current = "/";
    // Drops the leading slash, so the path must be absolute and not empty. For "/" nothing is
    // left, the loop is skipped and the root node is returned.
    std::string rest = path.substr(1);
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string part = rest.substr(0, slash);
      rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
      const std::string next = os::JoinPath(current, part);
      const auto it = nodes_.find(next);
      if (it == nodes_.end()) {
        return ERROR_FILE_NOT_FOUND;
      }
      const bool last = rest.empty();
      // A link with more path behind it is followed even when follow is false, because the rest
      // can only be found below its target.
      if (it->second.kind == EntryKind::kLink && (!last || follow)) {
        // Restarts the walk from the root with the link replaced by its target. For
        // /home/u/link-to-out/docs, current is /home/u, the target "out" becomes /home/u/out, and
        // the new walk is for /home/u/out/docs. As every link passed is replaced this way, current
        // holds no links when the walk ends, and that makes it fit to return as the real path.
        const std::string target = os::AbsolutePath(it->second.target, current);
        return Find(last ? target : os::JoinPath(target, rest), follow, info, real, depth + 1);
      }
      // A file in the middle of a path gives ERROR_PATH_NOT_FOUND, while a missing part gives
      // ERROR_FILE_NOT_FOUND above.
      if (!last && it->second.kind != EntryKind::kFolder) {
        return ERROR_PATH_NOT_FOUND;
      }
      current = next;
    }
    const Node& node = nodes_.at(current);
    *info = {node.kind, node.device, node.inode, node.size};
    if (real != nullptr) {
      *real = current;
    }
    return ERROR_SUCCESS;
  }

  // The root must exist before anything is added, since Add climbs until it meets a known folder.
  // It holds inode 1, and the counter below starts at 1 so that the first added entry gets 2.
  std::map<std::string, Node> nodes_{{"/", {EntryKind::kFolder, 0, {}, 1, 1}}};
  std::uint64_t inodes_ = 1;
};

class FilePlanTest : public ::testing::Test {
 protected:
  // The entries are chosen to collide. The folder out already holds a file a.txt, a folder docs,
  // and a folder named b.txt, so copying ~/a.txt, ~/docs and ~/b.txt there gives a replace, a
  // merge and a file-on-folder fault. Changing a name or size here alters expectations in many
  // tests, the totals and wildcard matches among them.
  void SetUp() override {
    os::SetAnsiCharsetForTesting("UTF-8");
    view_.File("/home/u/a.txt", 10);
    view_.File("/home/u/b.txt", 20);
    view_.File("/home/u/c.log", 5);
    view_.File("/home/u/x.txt", 1);
    view_.File("/home/u/.hidden", 1);
    view_.File("/home/u/docs/x.txt", 3);
    view_.File("/home/u/docs/sub/y.txt", 4);
    view_.File("/home/u/out/a.txt", 7);
    // A folder with a file's name, so that copying ~/b.txt into out meets an entry of the wrong
    // kind.
    view_.Folder("/home/u/out/b.txt");
    view_.Folder("/home/u/out/docs");
    view_.File("/home/u/file-dest", 1);
    view_.Link("/home/u/link-to-out", "out");
    view_.Link("/home/u/dangling", "nowhere");
    // The only entry placed on device 2 explicitly; moves to it are expected to be marked as
    // crossing devices.
    view_.Folder("/mnt/usb", 2);
  }
  // The charset is set outside the fixture object and would otherwise outlive the test, such as
  // the one that switches to ISO-8859-1.
  void TearDown() override { os::SetAnsiCharsetForTesting(std::nullopt); }

  MemoryView view_;
};

// A step as text: "source>target conflict", with /home/u/ written as ~/.
std::string Show(const std::string& path) {
  // The prefix "/home/u/" is 8 characters long. The folder /home/u itself lacks the final slash
  // and is left unshortened.
  return path.starts_with("/home/u/") ? "~/" + path.substr(8) : path;
}
// Turns steps into text so that a mismatch prints readably. The order of steps is part of the
// comparison. A step without a target, as in a delete, shows its source alone, and a conflict
// other than replace or merge adds no word.
std::vector<std::string> Steps(const os::FilePlan& plan) {
  std::vector<std::string> out;
  for (const os::PlanStep& step : plan.steps) {
    std::string text = Show(step.source);
    if (!step.target.empty()) {
      text += ">" + Show(step.target);
    }
    if (step.conflict == os::Conflict::kReplace) {
      text += " replace";
    } else if (step.conflict == os::Conflict::kMerge) {
      text += " merge";
    }
    if (step.cross_device) {
      text += " other-device";
    }
    out.push_back(text);
  }
  return out;
}
std::vector<std::string> Folders(const os::FilePlan& plan) {
  std::vector<std::string> out;
  for (const std::string& folder : plan.new_folders) {
    out.push_back(Show(folder));
  }
  return out;
}

// One row of a table: a request and the plan it must give. An error of 0 is ERROR_SUCCESS. Rows
// leave out new_folders when no folder is to be made, and that still checks that the list is
// empty.
struct PlanCase {
  const char* what;
  UINT func;
  FILEOP_FLAGS flags;
  std::vector<std::u16string> from;
  std::vector<std::u16string> to;
  DWORD error;
  std::vector<std::string> steps;
  std::vector<std::string> new_folders = {};
};

// Steps and folders are compared for failing rows too, so a failed plan must hold neither. EXPECT
// rather than ASSERT lets the remaining rows run after a mismatch. Planning gets a const view and
// carries nothing out, so each row starts from the same tree and the order of rows does not
// matter.
void Check(const MemoryView& view, const std::vector<PlanCase>& cases) {
  for (const PlanCase& c : cases) {
    const os::FilePlan plan = os::PlanFileOperation({c.func, c.flags, c.from, c.to}, view);
    EXPECT_EQ(plan.error, c.error) << c.what << " (error path " << plan.error_path << ")";
    EXPECT_EQ(Steps(plan), c.steps) << c.what;
    EXPECT_EQ(Folders(plan), c.new_folders) << c.what;
  }
}

// One destination can mean a folder to fill or a new name. An existing folder, a trailing slash or
// several sources make it a folder; a single source with an unused name takes that name. Folders
// to make are listed parents first, as in ~/n1 before ~/n1/n2. In the last row two different files
// share the name x.txt and newdir does not exist yet, so the replace can only come from the
// targets planned earlier. Copies to /mnt/usb carry no device mark, unlike moves.
TEST_F(FilePlanTest, CopyToOneDestination) {
  Check(
      view_,
      {
          {"file into a folder with that name taken",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"out"},
           0,
           {"~/a.txt>~/out/a.txt replace"}},
          {"file into a folder", FO_COPY, 0, {u"c.log"}, {u"out"}, 0, {"~/c.log>~/out/c.log"}},
          {"folder into a folder holding one of that name",
           FO_COPY,
           0,
           {u"docs"},
           {u"out"},
           0,
           {"~/docs>~/out/docs merge"}},
          {"single file to a new name",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"new.txt"},
           0,
           {"~/a.txt>~/new.txt"}},
          {"single folder to a new name", FO_COPY, 0, {u"docs"}, {u"docs2"}, 0, {"~/docs>~/docs2"}},
          {"two files into a folder to make",
           FO_COPY,
           0,
           {u"a.txt", u"c.log"},
           {u"newdir"},
           0,
           {"~/a.txt>~/newdir/a.txt", "~/c.log>~/newdir/c.log"},
           {"~/newdir"}},
          {"a trailing slash names a folder to make",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"newdir/"},
           0,
           {"~/a.txt>~/newdir/a.txt"},
           {"~/newdir"}},
          {"a new name whose folders do not exist",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"n1/n2/z.txt"},
           0,
           {"~/a.txt>~/n1/n2/z.txt"},
           {"~/n1", "~/n1/n2"}},
          {"absolute and relative names, dots resolved",
           FO_COPY,
           0,
           {u"../u/./a.txt"},
           {u"/mnt/usb"},
           0,
           {"~/a.txt>/mnt/usb/a.txt"}},
          {"the same source twice: the second replaces the first",
           FO_COPY,
           0,
           {u"docs/x.txt", u"x.txt"},
           {u"newdir"},
           0,
           {"~/docs/x.txt>~/newdir/x.txt", "~/x.txt>~/newdir/x.txt replace"},
           {"~/newdir"}},
      });
}

// Matches follow the order of List and stay within one folder, so "*.txt" does not reach
// docs/x.txt. A pattern that matches nothing differs from one whose folder is missing: MemoryView
// reports ERROR_FILE_NOT_FOUND for the folder "no", yet the plan must say ERROR_PATH_NOT_FOUND. In
// the last row "*" also matches docs, the destination itself, and that one match fails the whole
// plan.
TEST_F(FilePlanTest, Wildcards) {
  Check(
      view_,
      {
          {"*.txt",
           FO_COPY,
           0,
           {u"*.txt"},
           {u"/mnt/usb"},
           0,
           {"~/a.txt>/mnt/usb/a.txt", "~/b.txt>/mnt/usb/b.txt", "~/x.txt>/mnt/usb/x.txt"}},
          {"a pattern with a folder part",
           FO_COPY,
           0,
           {u"docs/*"},
           {u"/mnt/usb"},
           0,
           {"~/docs/sub>/mnt/usb/sub", "~/docs/x.txt>/mnt/usb/x.txt"}},
          {"* takes hidden names too",
           FO_COPY,
           0,
           {u".h*"},
           {u"/mnt/usb"},
           0,
           {"~/.hidden>/mnt/usb/.hidden"}},
          {"files only: folders are left out, links are not",
           FO_COPY,
           FOF_FILESONLY,
           {u"d*"},
           {u"/mnt/usb"},
           0,
           {"~/dangling>/mnt/usb/dangling"}},
          {"without files only",
           FO_COPY,
           0,
           {u"d*"},
           {u"/mnt/usb"},
           0,
           {"~/dangling>/mnt/usb/dangling", "~/docs>/mnt/usb/docs"}},
          {"a pattern always names a folder as destination",
           FO_COPY,
           0,
           {u"a.*"},
           {u"fresh"},
           0,
           {"~/a.txt>~/fresh/a.txt"},
           {"~/fresh"}},
          {"a pattern that matches nothing",
           FO_COPY,
           0,
           {u"*.none"},
           {u"out"},
           ERROR_FILE_NOT_FOUND,
           {}},
          {"a pattern in a folder that does not exist",
           FO_COPY,
           0,
           {u"no/*.txt"},
           {u"out"},
           ERROR_PATH_NOT_FOUND,
           {}},
          {"a wildcard in a folder part", FO_COPY, 0, {u"d*/x.txt"}, {u"out"}, DE_INVALIDFILES, {}},
          {"* into a folder that it matches", FO_COPY, 0, {u"*"}, {u"docs"}, DE_DESTSUBTREE, {}},
      });
}

// Each row must end with an error and an empty plan. Comparing path text is not enough for the
// link row: link-to-out/docs looks unrelated to out but resolves to /home/u/out/docs, inside the
// source. In the final row a.txt alone would be fine and newdir would have to be made, yet the
// missing second source leaves no step and no folder behind.
TEST_F(FilePlanTest, CopyFaults) {
  Check(view_,
        {
            {"a folder into itself", FO_COPY, 0, {u"docs"}, {u"docs/sub"}, DE_DESTSUBTREE, {}},
            {"a folder into itself through a link",
             FO_COPY,
             0,
             {u"out"},
             {u"link-to-out/docs"},
             DE_DESTSUBTREE,
             {}},
            {"a folder onto itself", FO_COPY, 0, {u"docs"}, {u"."}, DE_SAMEFILE, {}},
            {"a file onto itself", FO_COPY, 0, {u"a.txt"}, {u"a.txt"}, DE_SAMEFILE, {}},
            {"a folder onto a file", FO_COPY, 0, {u"docs"}, {u"file-dest"}, DE_FLDDESTISFILE, {}},
            {"two files onto a file",
             FO_COPY,
             0,
             {u"a.txt", u"c.log"},
             {u"file-dest"},
             DE_FLDDESTISFILE,
             {}},
            {"a file onto a folder of its name",
             FO_COPY,
             0,
             {u"b.txt"},
             {u"out"},
             DE_FILEDESTISFLD,
             {}},
            {"a file below a file", FO_COPY, 0, {u"a.txt"}, {u"file-dest/z"}, DE_FLDDESTISFILE, {}},
            {"a source that does not exist",
             FO_COPY,
             0,
             {u"missing.txt"},
             {u"out"},
             ERROR_FILE_NOT_FOUND,
             {}},
            {"no sources", FO_COPY, 0, {}, {u"out"}, ERROR_INVALID_PARAMETER, {}},
            {"no destination", FO_COPY, 0, {u"a.txt"}, {}, DE_INVALIDFILES, {}},
            {"two destinations without pairing",
             FO_COPY,
             0,
             {u"a.txt", u"b.txt"},
             {u"o1", u"o2"},
             DE_MANYDEST,
             {}},
            {"an unknown operation", 9, 0, {u"a.txt"}, {u"out"}, ERROR_INVALID_PARAMETER, {}},
            {"nothing is planned once something fails",
             FO_COPY,
             0,
             {u"a.txt", u"missing"},
             {u"newdir"},
             ERROR_FILE_NOT_FOUND,
             {}},
        });
}

// A source link is not followed, while a destination link that leads to a folder is. The target
// keeps the path through the link, ~/link-to-out/a.txt, but the replace is found because
// ~/out/a.txt exists behind it. A dangling link can be replaced by a single source; with two
// sources the destination has to be a folder, so it fails.
TEST_F(FilePlanTest, LinksAreEntriesOfTheirOwn) {
  Check(
      view_,
      {
          {"a link is copied as a link",
           FO_COPY,
           0,
           {u"link-to-out"},
           {u"/mnt/usb"},
           0,
           {"~/link-to-out>/mnt/usb/link-to-out"}},
          {"a destination link to a folder receives the sources",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"link-to-out"},
           0,
           {"~/a.txt>~/link-to-out/a.txt replace"}},
          {"a dangling link as single destination is replaced",
           FO_COPY,
           0,
           {u"a.txt"},
           {u"dangling"},
           0,
           {"~/a.txt>~/dangling replace"}},
          {"a dangling link cannot be a folder",
           FO_COPY,
           0,
           {u"a.txt", u"b.txt"},
           {u"dangling"},
           DE_FLDDESTISFILE,
           {}},
          {"a link is deleted as a link", FO_DELETE, 0, {u"link-to-out"}, {}, 0, {"~/link-to-out"}},
      });
}

// With FOF_MULTIDESTFILES source n goes to destination n, and the counts must match. Each pair is
// judged like a single copy, so an existing folder receives the source: b.txt paired with out
// becomes out/b.txt, which is a folder, and that one fault empties the plan.
TEST_F(FilePlanTest, Pairs) {
  Check(view_, {
                   {"each source to its own name",
                    FO_COPY,
                    FOF_MULTIDESTFILES,
                    {u"a.txt", u"b.txt", u"c.log"},
                    {u"n1.txt", u"out", u"sub/n3.log"},
                    DE_FILEDESTISFLD,
                    {}},
                   {"each source to its own name, one into a folder",
                    FO_COPY,
                    FOF_MULTIDESTFILES,
                    {u"a.txt", u"c.log", u"x.txt"},
                    {u"n1.txt", u"out", u"sub/n3.txt"},
                    0,
                    {"~/a.txt>~/n1.txt", "~/c.log>~/out/c.log", "~/x.txt>~/sub/n3.txt"},
                    {"~/sub"}},
                   {"fewer destinations",
                    FO_MOVE,
                    FOF_MULTIDESTFILES,
                    {u"a.txt", u"b.txt"},
                    {u"n1"},
                    DE_MANYSRC1DEST,
                    {}},
                   {"more destinations",
                    FO_MOVE,
                    FOF_MULTIDESTFILES,
                    {u"a.txt"},
                    {u"n1", u"n2"},
                    DE_MANYDEST,
                    {}},
               });
}

// The flag turns several faults of a plain copy into new names: docs copied to "." becomes "docs
// (2)" instead of DE_SAMEFILE, and b.txt meeting the folder out/b.txt becomes "b (2).txt" instead
// of DE_FILEDESTISFLD.
TEST_F(FilePlanTest, RenameOnCollision) {
  // With a.txt and "a (2).txt" both taken in out, the first free number is 3. The view belongs to
  // this test alone, so the extra file does not reach the others.
  view_.File("/home/u/out/a (2).txt", 1);
  Check(view_, {
                   {"a taken name",
                    FO_COPY,
                    FOF_RENAMEONCOLLISION,
                    {u"a.txt"},
                    {u"out"},
                    0,
                    {"~/a.txt>~/out/a (3).txt"}},
                   {"a copy beside itself",
                    FO_COPY,
                    FOF_RENAMEONCOLLISION,
                    {u"docs"},
                    {u"."},
                    0,
                    {"~/docs>~/docs (2)"}},
                   {"a file where a folder is",
                    FO_COPY,
                    FOF_RENAMEONCOLLISION,
                    {u"b.txt"},
                    {u"out"},
                    0,
                    {"~/b.txt>~/out/b (2).txt"}},
                   {"a rename",
                    FO_RENAME,
                    FOF_RENAMEONCOLLISION,
                    {u"a.txt"},
                    {u"b.txt"},
                    0,
                    {"~/a.txt>~/b (2).txt"}},
               });
}

// A move is marked when source and target lie on different devices. A source below another listed
// source needs no step of its own: once docs is moved, docs/x.txt has gone with it. Moving a file
// onto itself stays DE_SAMEFILE even with FOF_RENAMEONCOLLISION, where a copy would get a new
// name.
TEST_F(FilePlanTest, Move) {
  Check(view_,
        {
            {"to another device",
             FO_MOVE,
             0,
             {u"a.txt"},
             {u"/mnt/usb"},
             0,
             {"~/a.txt>/mnt/usb/a.txt other-device"}},
            {"to a new folder on this device",
             FO_MOVE,
             0,
             {u"a.txt", u"b.txt"},
             {u"nd"},
             0,
             {"~/a.txt>~/nd/a.txt", "~/b.txt>~/nd/b.txt"},
             {"~/nd"}},
            {"a source inside an earlier one goes with it",
             FO_MOVE,
             0,
             {u"docs", u"docs/x.txt"},
             {u"/mnt/usb"},
             0,
             {"~/docs>/mnt/usb/docs other-device"}},
            {"the root", FO_MOVE, 0, {u"/"}, {u"out"}, DE_ROOTDIR, {}},
            {"onto itself", FO_MOVE, FOF_RENAMEONCOLLISION, {u"a.txt"}, {u"."}, DE_SAMEFILE, {}},
        });
}

// Items count every entry in the trees of the sources, folders included. Bytes count only data
// that must be copied, so a move depends on the device of its destination.
TEST_F(FilePlanTest, Totals) {
  const os::FilePlan copy =
      os::PlanFileOperation({FO_COPY, 0, {u"docs", u"a.txt"}, {u"/mnt/usb"}}, view_);
  EXPECT_EQ(copy.total_items, 5u);  // docs, x.txt, sub, y.txt, a.txt
  // docs/x.txt has 3 bytes, docs/sub/y.txt 4 and a.txt 10; the folders add nothing.
  EXPECT_EQ(copy.total_bytes, 17u);
  const os::FilePlan near = os::PlanFileOperation({FO_MOVE, 0, {u"docs"}, {u"nd"}}, view_);
  // docs, x.txt, sub and y.txt still count as items although the move within the device copies no
  // data.
  EXPECT_EQ(near.total_items, 4u);
  EXPECT_EQ(near.total_bytes, 0u);  // a rename copies nothing
  const os::FilePlan far = os::PlanFileOperation({FO_MOVE, 0, {u"docs"}, {u"/mnt/usb"}}, view_);
  // To another device the contents have to be copied, so the 3 and 4 bytes of docs count again.
  EXPECT_EQ(far.total_bytes, 7u);
}

// Unlike copy and move, a rename never goes into an existing folder: docs to out fails with
// ERROR_ALREADY_EXISTS instead of becoming out/docs. The new name must stay in the source's
// folder. Renaming to the same name succeeds with no steps, where a copy reports DE_SAMEFILE.
TEST_F(FilePlanTest, Rename) {
  Check(view_,
        {
            {"in its folder", FO_RENAME, 0, {u"a.txt"}, {u"z.txt"}, 0, {"~/a.txt>~/z.txt"}},
            {"into another folder", FO_RENAME, 0, {u"a.txt"}, {u"out/z.txt"}, DE_DIFFDIR, {}},
            {"onto a file", FO_RENAME, 0, {u"a.txt"}, {u"b.txt"}, 0, {"~/a.txt>~/b.txt replace"}},
            {"onto a folder", FO_RENAME, 0, {u"docs"}, {u"out"}, ERROR_ALREADY_EXISTS, {}},
            {"to its own name", FO_RENAME, 0, {u"a.txt"}, {u"a.txt"}, 0, {}},
            {"a wildcard", FO_RENAME, 0, {u"*.txt"}, {u"z.txt"}, DE_INVALIDFILES, {}},
            {"two sources, one name",
             FO_RENAME,
             0,
             {u"a.txt", u"b.txt"},
             {u"z"},
             DE_MANYSRC1DEST,
             {}},
            {"pairs",
             FO_RENAME,
             FOF_MULTIDESTFILES,
             {u"a.txt", u"b.txt"},
             {u"b2.txt", u"a2.txt"},
             0,
             {"~/a.txt>~/b2.txt", "~/b.txt>~/a2.txt"}},
            {"a missing source", FO_RENAME, 0, {u"gone"}, {u"z"}, ERROR_FILE_NOT_FOUND, {}},
            {"the root", FO_RENAME, 0, {u"/"}, {u"/z"}, DE_ROOTDIR, {}},
        });
}

// In the first row docs/x.txt comes before docs and is still dropped, so a source has to be
// checked against the whole list and not just the earlier names. The remaining steps keep their
// order, and the second a.txt is left out. One missing name leaves nothing to delete, not even the
// names that exist.
TEST_F(FilePlanTest, Delete) {
  Check(view_,
        {
            {"duplicates and contents of listed folders drop out",
             FO_DELETE,
             0,
             {u"docs/x.txt", u"a.txt", u"docs", u"a.txt"},
             {},
             0,
             {"~/a.txt", "~/docs"}},
            {"the destination list is not used",
             FO_DELETE,
             0,
             {u"c.log"},
             {u"ignored"},
             0,
             {"~/c.log"}},
            {"a pattern", FO_DELETE, 0, {u"*.txt"}, {}, 0, {"~/a.txt", "~/b.txt", "~/x.txt"}},
            {"the root", FO_DELETE, 0, {u"/"}, {}, DE_ROOTDIR, {}},
            {"a missing name", FO_DELETE, 0, {u"a.txt", u"missing"}, {}, ERROR_FILE_NOT_FOUND, {}},
        });
}

// Requests carry UTF-16 names while the view holds bytes, so each name must be converted before it
// can be looked up.
TEST_F(FilePlanTest, NamesTheCharsetCannotWrite) {
  // This replaces the UTF-8 set by the fixture and must come before planning. In ISO-8859-1 the
  // character U+00E9 is the single byte E9, which matches the file added below. The two characters
  // of the second row do not exist in that charset, so the error is about translation and not
  // about a missing file.
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  view_.File("/home/u/caf\xE9", 1);
  Check(view_, {
                   {"written in the charset", FO_DELETE, 0, {u"caf\u00E9"}, {}, 0, {"~/caf\xE9"}},
                   {"not written in it",
                    FO_DELETE,
                    0,
                    {u"\u65E5\u672C"},
                    {},
                    ERROR_NO_UNICODE_TRANSLATION,
                    {}},
               });
}

// The number goes before the last extension only, so a.tar.gz becomes "a.tar (2).gz". A leading
// dot does not begin an extension. With true as the second argument the name is not split at all,
// and v1.0 keeps its dot inside the name.
TEST(CollisionFreeNameTest, Names) {
  // Reports every path as free. The results still carry (2), so the given name itself is never
  // offered back and numbering starts at 2.
  const auto none = [](const std::string&) { return false; };
  EXPECT_EQ(os::CollisionFreeName("/d/a.txt", false, none), "/d/a (2).txt");
  EXPECT_EQ(os::CollisionFreeName("/d/a.tar.gz", false, none), "/d/a.tar (2).gz");
  EXPECT_EQ(os::CollisionFreeName("/d/.profile", false, none), "/d/.profile (2)");
  EXPECT_EQ(os::CollisionFreeName("/d/v1.0", true, none), "/d/v1.0 (2)");
  // Reports 2 and 3 as taken, so the search has to go on to 4.
  const auto first_two = [](const std::string& path) {
    return path == "/d/a (2)" || path == "/d/a (3)";
  };
  EXPECT_EQ(os::CollisionFreeName("/d/a", false, first_two), "/d/a (4)");
}

}  // namespace
