// The folder picker's namespace objects: item identifiers, the allocator, the desktop folder,
// SHBrowseForFolderW with its callback and the messages to the dialog's window.
#include "ScopedHooks.h"
#include "platform/os/shell/browse/shlobj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "TempDir.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/browse/browsesession.h"
#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteBytes;

// Builds a small real folder tree for each test, turns its paths into item identifiers through the
// desktop folder, and checks what the path, allocator and picker calls make of them. The dialog is
// played by a scripted host, so its answer must be queued before SHBrowseForFolderW runs. The
// fixture counts shell objects before and after, so an item that a test parses or is handed back
// must be freed through malloc_. The picker's callbacks are plain functions that get their state
// through the LPARAM, while the window hooks near the end keep theirs in globals.
std::u16string U(const std::string& text) {
  return os::FromUtf8(text);
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The charset is fixed so that converting paths does not depend on the locale of the machine;
    // TearDown gives it back with nullopt.
    os::SetAnsiCharsetForTesting("UTF-8");
    std::filesystem::create_directories(dir_ / "root/a/deep");
    std::filesystem::create_directories(dir_ / "root/b");
    std::filesystem::create_directories(dir_ / "outside");
    WriteBytes(dir_ / "root/file.txt", "x");
    // Taken before the two references below are acquired. TearDown releases both before it
    // compares, so the counts must come back to exactly these numbers.
    baseline_ = os::ShellObjectsInUse();
    ASSERT_EQ(SHGetMalloc(&malloc_), S_OK);
    ASSERT_EQ(SHGetDesktopFolder(&desktop_), S_OK);
  }
  void TearDown() override {
    desktop_->Release();
    malloc_->Release();
    const os::ShellObjectCounts after = os::ShellObjectsInUse();
    EXPECT_EQ(after.items, baseline_.items) << "item identifiers were not freed";
    EXPECT_EQ(after.allocator_references, baseline_.allocator_references);
    EXPECT_EQ(after.desktop_references, baseline_.desktop_references);
    os::SetAnsiCharsetForTesting(std::nullopt);
  }

  // The item for path, or null.
  ITEMIDLIST* Parse(const std::u16string& path, HRESULT* result = nullptr) {
    // ParseDisplayName takes a writable name, so the caller's constant string is copied first.
    std::u16string buffer = path;
    // The pointer starts as a junk address instead of null. A failing call that did not clear it
    // would then break the check below that success and a non-null item go together.
    ITEMIDLIST* item = reinterpret_cast<ITEMIDLIST*>(std::uintptr_t{1});
    const HRESULT hr =
        desktop_->ParseDisplayName(nullptr, nullptr, buffer.data(), nullptr, &item, nullptr);
    if (result != nullptr) {
      *result = hr;
    }
    EXPECT_EQ(SUCCEEDED(hr), item != nullptr);
    return item;
  }
  // Asks with room for 4096 units and returns the text up to the first null, which drops the rest
  // of the '#' filling.
  std::u16string PathOf(PCIDLIST_ABSOLUTE item) {
    std::vector<WCHAR> buffer(4096, u'#');
    EXPECT_TRUE(SHGetPathFromIDListEx(item, buffer.data(), 4096, GPFIDL_DEFAULT));
    return buffer.data();
  }

  TempDir dir_;
  os::ShellObjectCounts baseline_;
  IMalloc* malloc_ = nullptr;
  IShellFolder* desktop_ = nullptr;
  ScriptedDialogHost host_;
  // Must stay below host_: members are built in order and destroyed in reverse, so the scope ends
  // while the host it refers to is still alive.
  os::ScopedDialogHost host_scope_{host_};
};

TEST_F(BrowseTest, ReferencesAreCounted) {
  IMalloc* again = nullptr;
  ASSERT_EQ(SHGetMalloc(&again), S_OK);
  EXPECT_EQ(again, malloc_);  // one allocator for the process
  // The baseline was read before SetUp took its own reference, so there are two by now: malloc_
  // and again.
  EXPECT_EQ(os::ShellObjectsInUse().allocator_references, baseline_.allocator_references + 2);
  again->Release();
  EXPECT_EQ(SHGetMalloc(nullptr), E_INVALIDARG);
  EXPECT_EQ(SHGetDesktopFolder(nullptr), E_INVALIDARG);

  testing_support::ScopedShellObjectFailures shell_failures(true, true);
  // Both out pointers start with live values, so finding null afterwards proves that the failing
  // calls cleared them. The objects themselves are still held by the fixture.
  IMalloc* none = malloc_;
  IShellFolder* no_desktop = desktop_;
  EXPECT_TRUE(FAILED(SHGetMalloc(&none)));
  EXPECT_TRUE(FAILED(SHGetDesktopFolder(&no_desktop)));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(no_desktop, nullptr);
}

TEST_F(BrowseTest, ParseDisplayName) {
  struct Case {
    std::u16string name;
    HRESULT result;
    std::u16string path;
  };
  // The path column is what the item must give back, not what went in. In "root/./a/deep/../" the
  // dot is dropped and "deep/.." cancels out, which leaves "root/a" without a trailing slash. A
  // missing last part and a file used as a folder are told apart by their codes, and the lone
  // surrogate has no UTF-8 form at all.
  const Case cases[] = {
      {U(dir_ / "root/a"), S_OK, U(dir_ / "root/a")},
      {U(dir_ / "root/./a/deep/../"), S_OK, U(dir_ / "root/a")},
      {U(dir_ / "root/file.txt"), S_OK, U(dir_ / "root/file.txt")},  // files are items too
      {u"", S_OK, u"/"},                                             // the desktop
      {u"/", S_OK, u"/"},
      {U(dir_ / "root/missing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u""},
      {U(dir_ / "root/file.txt/below"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u""},
      {u"relative/name", E_INVALIDARG, u""},
      {U(dir_ / "root/") + u"\xD800", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), u""},
  };
  for (const Case& c : cases) {
    // S_FALSE is expected by none of the cases, so a result that was never written would be
    // noticed.
    HRESULT hr = S_FALSE;
    ITEMIDLIST* item = Parse(c.name, &hr);
    EXPECT_EQ(hr, c.result) << os::ToUtf8(c.name);
    if (item != nullptr) {
      EXPECT_EQ(PathOf(item), c.path);
      malloc_->Free(item);
    }
  }
  // What was eaten, and the attributes asked about.
  std::u16string name = U(dir_ / "root/b");
  ITEMIDLIST* item = nullptr;
  ULONG eaten = 0;
  // The attributes go in as a question and come out as the answer: of the three bits asked about,
  // the two that hold for a folder on disk stay and the extra 0x1 is cleared.
  ULONG attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | 0x1;
  ASSERT_EQ(desktop_->ParseDisplayName(nullptr, nullptr, name.data(), &eaten, &item, &attributes),
            S_OK);
  EXPECT_EQ(eaten, name.size());
  EXPECT_EQ(attributes, SFGAO_FOLDER | SFGAO_FILESYSTEM);
  malloc_->Free(item);
  // The place for the item is required, unlike the eaten count and the attributes, which Parse
  // leaves null.
  EXPECT_EQ(desktop_->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(BrowseTest, PathsOfItems) {
  std::string deep = dir_ / "root";
  // Each round adds 40 characters, so the path ends between 300 and 339. That is beyond MAX_PATH,
  // while each single folder name stays short enough for the file system.
  while (deep.size() < 300) {
    deep += "/a-long-folder-name-beyond-the-old-limit";
  }
  std::filesystem::create_directories(deep);
  ITEMIDLIST* item = Parse(U(deep));
  ASSERT_NE(item, nullptr);
  // Filled with '#' so that the null found in the first place must come from the failed call,
  // which empties the buffer and leaves no cut-off path in it.
  std::vector<WCHAR> small(MAX_PATH, u'#');
  EXPECT_FALSE(SHGetPathFromIDListW(item, small.data()));  // does not fit the old buffer
  EXPECT_EQ(small[0], u'\0');
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(PathOf(item), U(deep));  // a buffer that is large enough takes it whole
  // One unit more than the path, for the closing null. The same buffer announced as deep.size()
  // units is one too short and must be refused.
  std::vector<WCHAR> exact(deep.size() + 1);
  EXPECT_TRUE(SHGetPathFromIDListEx(item, exact.data(), static_cast<DWORD>(exact.size()), 0));
  EXPECT_FALSE(SHGetPathFromIDListEx(item, exact.data(), static_cast<DWORD>(deep.size()), 0));
  malloc_->Free(item);

  ITEMIDLIST* freed = Parse(U(dir_ / "root"));
  std::vector<WCHAR> buffer(MAX_PATH);
  EXPECT_TRUE(SHGetPathFromIDListW(freed, buffer.data()));
  malloc_->Free(freed);
  // Nothing may be parsed between the Free and this call, because a new item could be given the
  // same address and make the old pointer valid again.
  EXPECT_FALSE(SHGetPathFromIDListW(freed, buffer.data()));  // a freed item is no item
  EXPECT_FALSE(SHGetPathFromIDListW(nullptr, buffer.data()));
}

TEST_F(BrowseTest, TheAllocator) {
  void* block = malloc_->Alloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(malloc_->GetSize(block), 16u);
  EXPECT_EQ(malloc_->DidAlloc(block), 1);
  // The result replaces the old pointer, which may no longer be used. Growing from 16 to 64 bytes
  // must still count as one block, as checked two lines down.
  block = malloc_->Realloc(block, 64);
  EXPECT_EQ(malloc_->GetSize(block), 64u);
  EXPECT_EQ(os::ShellObjectsInUse().blocks, baseline_.blocks + 1);
  malloc_->Free(block);
  // TearDown does not compare the blocks, so this test has to check for itself that the number is
  // back at the baseline.
  EXPECT_EQ(os::ShellObjectsInUse().blocks, baseline_.blocks);
  int mine = 0;
  EXPECT_EQ(malloc_->DidAlloc(&mine), 0);
  malloc_->Free(&mine);  // not handed out by it: left alone
  malloc_->Free(nullptr);
  EXPECT_EQ(malloc_->Realloc(&mine, 8), nullptr);
}

// The callback of a test: records what it is told and, on BFFM_INITIALIZED, asks for the
// selection it was given, as a program's callback does.
struct CallbackLog {
  std::vector<UINT> messages;
  std::vector<std::u16string> selections;  // paths of BFFM_SELCHANGED items
  HWND window = nullptr;
  // Borrowed from the test, which must keep the item alive until the dialog has closed.
  PCIDLIST_ABSOLUTE select_first = nullptr;
};

int LoggingCallback(HWND hwnd, UINT msg, LPARAM lparam, LPARAM data) {
  auto* log = reinterpret_cast<CallbackLog*>(data);
  // Recorded before anything is sent, so BFFM_INITIALIZED stays first in the log even if the
  // selection below reports back at once.
  log->messages.push_back(msg);
  log->window = hwnd;
  if (msg == BFFM_INITIALIZED) {
    // FALSE says that the last argument is an item identifier; with TRUE it would be a path
    // string.
    os::DeliverBrowseMessage(hwnd, BFFM_SETSELECTIONW, FALSE,
                             reinterpret_cast<LPARAM>(log->select_first));
  } else if (msg == BFFM_SELCHANGED) {
    // The path is copied into the log as text, so the log does not depend on how long the reported
    // item lives.
    const UnicodeString* path = os::ItemPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam));
    log->selections.push_back(path != nullptr ? *path : u"(no item)");
  }
  return 0;
}

TEST_F(BrowseTest, TheCallbackSelectsAndTheUserChooses) {
  ITEMIDLIST* root = Parse(U(dir_ / "root"));
  ITEMIDLIST* first = Parse(U(dir_ / "root/a/deep"));
  CallbackLog log;
  log.select_first = first;
  std::vector<WCHAR> name(MAX_PATH, u'#');
  BROWSEINFOW info{};
  info.hwndOwner = reinterpret_cast<HWND>(std::uintptr_t{0x42});
  info.pidlRoot = root;
  info.pszDisplayName = name.data();
  info.lpszTitle = u"Pick one";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = &LoggingCallback;
  info.lParam = reinterpret_cast<LPARAM>(&log);
  // Starts as something other than 0, so the check after the call shows that the picker wrote the
  // field.
  info.iImage = 7;

  // The script runs inside SHBrowseForFolderW, in place of the user, so capturing the test's
  // locals by reference is sound. Returning a path stands for OK.
  host_.AnswerBrowseForFolder([&](os::BrowseSession& session) -> std::optional<UnicodeString> {
    EXPECT_EQ(session.Selection(), U(dir_ / "root/a/deep"));
    // The program's messages, through the dialog's window.
    const std::u16string b = U(dir_ / "root/b");
    const std::u16string outside = U(dir_ / "outside");
    const std::u16string file = U(dir_ / "root/file.txt");
    // The good path comes last: ending up at b shows that the two refused ones did not block later
    // selections, and the log further down shows that they caused no report.
    for (const std::u16string* path : {&outside, &file, &b}) {
      EXPECT_EQ(os::DeliverBrowseMessage(session.Window(), BFFM_SETSELECTIONW, TRUE,
                                         reinterpret_cast<LPARAM>(path->c_str())),
                0);
    }
    EXPECT_EQ(session.Selection(), b);  // outside the root, and a file: ignored
    // The new state travels in the last argument; the 0 before it carries nothing.
    os::DeliverBrowseMessage(session.Window(), BFFM_ENABLEOK, 0, FALSE);
    os::DeliverBrowseMessage(session.Window(), BFFM_SETSTATUSTEXTW, 0,
                             reinterpret_cast<LPARAM>(u"status"));
    os::DeliverBrowseMessage(session.Window(), BFFM_SETOKTEXT, 0,
                             reinterpret_cast<LPARAM>(u"Take"));
    EXPECT_FALSE(session.OkEnabled());
    EXPECT_EQ(session.StatusText(), u"status");
    EXPECT_EQ(session.OkText(), u"Take");
    session.UserSelected(U(dir_ / "root/a"));
    // The trailing slash is deliberate. The item's path must come back without it, and the display
    // name must be "a" and not empty.
    return U(dir_ / "root/a/");
  });
  ITEMIDLIST* chosen = SHBrowseForFolderW(&info);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(PathOf(chosen), U(dir_ / "root/a"));
  EXPECT_EQ(std::u16string(name.data()), u"a");
  EXPECT_EQ(info.iImage, 0);

  ASSERT_EQ(host_.BrowseCalls().size(), 1u);
  const ScriptedDialogHost::BrowseCall& call = host_.BrowseCalls()[0];
  EXPECT_EQ(call.owner, info.hwndOwner);
  EXPECT_EQ(call.title, u"Pick one");
  EXPECT_EQ(call.root, U(dir_ / "root"));
  EXPECT_EQ(call.flags, info.ulFlags);
  EXPECT_EQ(call.window, log.window);
  // One start and three changes: deep from the callback, b from the program's message and a from
  // the user. The folder outside and the file add none.
  EXPECT_EQ(log.messages, (std::vector<UINT>{BFFM_INITIALIZED, BFFM_SELCHANGED, BFFM_SELCHANGED,
                                             BFFM_SELCHANGED}));
  EXPECT_EQ(log.selections, (std::vector<std::u16string>{U(dir_ / "root/a/deep"),
                                                         U(dir_ / "root/b"), U(dir_ / "root/a")}));
  // The window is gone with the dialog.
  EXPECT_EQ(os::DeliverBrowseMessage(log.window, BFFM_ENABLEOK, 0, TRUE), 0);
  // The chosen item belongs to the caller just like the parsed ones, and TearDown would count it
  // if it were left.
  for (ITEMIDLIST* item : {chosen, first, root}) {
    malloc_->Free(item);
  }
}

TEST_F(BrowseTest, NothingChosen) {
  BROWSEINFOW info{};
  std::vector<WCHAR> name(MAX_PATH, u'#');
  info.pszDisplayName = name.data();

  // Without a callback and without a root: the whole tree from "/", nothing selected.
  host_.CancelBrowseForFolder();
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  EXPECT_EQ(host_.BrowseCalls().back().root, u"/");
  EXPECT_EQ(host_.BrowseCalls().back().selection, u"");
  EXPECT_EQ(name[0], u'#');  // untouched

  // A choice outside the root is no choice.
  ITEMIDLIST* root = Parse(U(dir_ / "root"));
  info.pidlRoot = root;
  host_.AnswerBrowseForFolder(U(dir_ / "outside"));
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  host_.AnswerBrowseForFolder(U(dir_ / "root/missing"));
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);

  // A root that is not a folder, or no item at all, shows nothing.
  ITEMIDLIST* file = Parse(U(dir_ / "root/file.txt"));
  info.pidlRoot = file;
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  // Freed while info.pidlRoot still holds the address, which makes the next call a test of a stale
  // root.
  malloc_->Free(file);
  info.pidlRoot = file;  // freed
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  // Three calls reached the host: the cancel, the choice outside the root and the missing folder.
  // The two bad roots were turned down before any dialog was asked for.
  EXPECT_EQ(host_.BrowseCalls().size(), 3u);
  EXPECT_EQ(SHBrowseForFolderW(nullptr), nullptr);

  // No host: no dialog.
  info.pidlRoot = root;
  // The root is valid again, so the absent host is the one reason left for a null result. The
  // former host is put back afterwards for the fixture.
  os::DialogHost* previous = os::SetDialogHost(nullptr);
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  os::SetDialogHost(previous);
  malloc_->Free(root);
}

// Window handles from another maker, as the form half's window-handle unit gives them.
std::map<HWND, os::BrowseSession*> g_made;
// Global because the hooks are plain function pointers and cannot carry a test's state with them.
std::vector<HWND> g_released;
HWND Allocate(os::BrowseSession& session) {
  // With an empty map the first handle is 0x1000, the value the test expects; a second one made
  // while the first is open would be 0x1010.
  HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1000} + g_made.size() * 16);
  g_made[window] = &session;
  return window;
}
void Release(HWND window) {
  g_released.push_back(window);
  g_made.erase(window);
}
std::vector<UINT> g_sent;
LRESULT Send(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Noted before the lookup, so a message to a window that is already gone would show in the list
  // too.
  g_sent.push_back(msg);
  const auto it = g_made.find(window);
  return it != g_made.end() ? it->second->HandleMessage(msg, wparam, lparam) : 0;
}
int SendThroughTheHooks(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) {
    // Here the callback's data is itself the path string, hence TRUE.
    os::DeliverBrowseMessage(hwnd, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

TEST_F(BrowseTest, WindowHandlesFromTheFormHalf) {
  // Static because the hooks are handed over by address and must outlive their use.
  static const os::BrowseWindowHooks hooks{&Allocate, &Release, &Send};
  os::SetBrowseWindowHooks(&hooks);
  const std::u16string first = U(dir_ / "root/b");
  BROWSEINFOW info{};
  info.lpfn = &SendThroughTheHooks;
  info.lParam = reinterpret_cast<LPARAM>(first.c_str());
  host_.AnswerBrowseForFolder([&](os::BrowseSession& session) -> std::optional<UnicodeString> {
    EXPECT_EQ(session.Window(), reinterpret_cast<HWND>(std::uintptr_t{0x1000}));
    // Returns whatever is selected, so the chosen path can be right only if the callback's message
    // reached the session.
    return session.Selection();
  });
  ITEMIDLIST* chosen = SHBrowseForFolderW(&info);
  // Removed before the first ASSERT, which could leave the test early and hand these hooks on to
  // the next one.
  os::SetBrowseWindowHooks(nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(PathOf(chosen), first);
  EXPECT_EQ(g_sent, std::vector<UINT>{BFFM_SETSELECTIONW});
  EXPECT_EQ(g_released, std::vector<HWND>{reinterpret_cast<HWND>(std::uintptr_t{0x1000})});
  EXPECT_TRUE(g_made.empty());
  malloc_->Free(chosen);
}

}  // namespace
