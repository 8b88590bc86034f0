#include "shoperation.h"

#include <memory>
#include <vector>

#include "platform/forms/controls/controls.h"
#include "platform/forms/runtime/palette.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/shell/browse/browsesession.h"
#include "platform/os/shell/browse/shlobj.h"
#include "platform/os/shell/fileop/fileop.h"

namespace {

// Once the dialog is up, selects the item given as data (none: nothing).
int BrowseCallback(HWND wnd, UINT uMsg, LPARAM /*lParam*/, LPARAM lpData) {
  if (uMsg == BFFM_INITIALIZED) {
    // FALSE tells the dialog that lpData is an item list; TRUE would announce a path string.
    SendMessageW(wnd, BFFM_SETSELECTIONW, FALSE, lpData);
  }
  return 0;
}

// The text as a NUL-terminated buffer of its own, whatever its length: ParseDisplayName takes a
// writable string.
std::vector<WCHAR> Buffer(const UnicodeString& text) {
  std::vector<WCHAR> buffer(text.begin(), text.end());
  buffer.push_back(u'\0');
  return buffer;
}

// The item's path, however long.
bool PathOf(PCIDLIST_ABSOLUTE item, UnicodeString* path) {
  // The call does not say how much room it needs, so the buffer grows fourfold after each failure:
  // 260, 1040, 4160 and on to 17039360 characters. An item without a file-system path fails at all
  // nine sizes and gives false.
  for (DWORD size = MAX_PATH; size <= 32 * 1024 * 1024; size *= 4) {
    std::vector<WCHAR> buffer(size);
    if (SHGetPathFromIDListEx(item, buffer.data(), size, GPFIDL_DEFAULT)) {
      *path = buffer.data();
      return true;
    }
  }
  return false;
}

}  // namespace

TSHOperation::TSHOperation(TComponent* AOwner) : TComponent(AOwner) {}

TSHOperation::~TSHOperation() = default;

HWND TSHOperation::ParentWindow() const {
  // A null owner also fails the cast, so both cases give no parent.
  auto* owner = dynamic_cast<TWinControl*>(Owner());
  return owner != nullptr ? owner->Handle() : nullptr;
}

WCHAR* TSHOperation::CreateNameList(TStringList* List) {
  if (List == nullptr || List->Count() == 0) {
    return nullptr;
  }
  std::size_t length = 0;
  for (int i = 0; i < List->Count(); ++i) {
    length += (*List)[i].size() + 1;
  }
  // The extra element holds the closing NUL: "a" and "bc" count 2 + 3 = 5, so 6 are allocated and
  // filled as a, NUL, b, c, NUL, NUL.
  auto* names = new WCHAR[length + 1];
  names[0] = u'\0';
  WCHAR* position = names;
  for (int i = 0; i < List->Count(); ++i) {
    const UnicodeString& name = (*List)[i];
    std::copy(name.begin(), name.end(), position);
    position += name.size();
    *position++ = u'\0';
  }
  *position = u'\0';
  return names;
}

bool TSHOperation::CallShell(UINT func, const WCHAR* from, const WCHAR* to, WORD flags) {
  SHFILEOPSTRUCTW op{};
  op.hwnd = ParentWindow();
  op.wFunc = func;
  op.pFrom = from;
  op.pTo = to;
  op.fFlags = flags;
  op.hNameMappings = nullptr;
  op.lpszProgressTitle = nullptr;
  // fAnyOperationsAborted is not consulted: 0 is success.
  return SHFileOperationW(&op) == 0;
}

bool TSHOperation::DeleteNames(TStringList* Names, WORD flags) {
  const std::unique_ptr<WCHAR[]> from(CreateNameList(Names));
  return from && CallShell(FO_DELETE, from.get(), nullptr, flags);
}

bool TSHOperation::Delete(TStringList* Names) {
  return DeleteNames(Names, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT);
}

bool TSHOperation::DeleteNoUndo(TStringList* Names) {
  return DeleteNames(Names, FOF_NOCONFIRMATION | FOF_SILENT);
}

bool TSHOperation::Transfer(UINT func, TStringList* Dest, TStringList* Source) {
  // Both lists are freed on every path, also when only one of them was built.
  const std::unique_ptr<WCHAR[]> to(CreateNameList(Dest));
  const std::unique_ptr<WCHAR[]> from(CreateNameList(Source));
  // Must come before Dest->Count() below: a null Dest has given a null list and ends here.
  if (!to || !from) {
    return false;
  }
  WORD flags = FOF_ALLOWUNDO;
  // The flag makes the shell pair destinations with sources one to one. With a single destination
  // it stays off, so that several sources can go into one folder.
  if (Dest->Count() > 1) {
    flags |= FOF_MULTIDESTFILES;
  }
  return CallShell(func, from.get(), to.get(), flags);
}

bool TSHOperation::Move(TStringList* Dest, TStringList* Source) {
  return Transfer(FO_MOVE, Dest, Source);
}

bool TSHOperation::Copy(TStringList* Dest, TStringList* Source) {
  return Transfer(FO_COPY, Dest, Source);
}

bool TSHOperation::Rename(TStringList* Dest, TStringList* Source) {
  return Transfer(FO_RENAME, Dest, Source);
}

bool TSHOperation::Move(const UnicodeString& Dest, TStringList* Source) {
  TStringList dest;
  dest.Add(Dest);
  return Move(&dest, Source);
}

bool TSHOperation::Copy(const UnicodeString& Dest, TStringList* Source) {
  TStringList dest;
  dest.Add(Dest);
  return Copy(&dest, Source);
}

bool TSHOperation::Rename(const UnicodeString& Dest, const UnicodeString& Source) {
  TStringList dest;
  TStringList source;
  dest.Add(Dest);
  source.Add(Source);
  return Move(&dest, &source);
}

bool TSHOperation::BrowseFolder() {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator))) {
    return false;
  }
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) {
    allocator->Release();
    return false;
  }
  // Every item and interface taken below is given back on every path.
  const auto release = [&](ITEMIDLIST* select, ITEMIDLIST* root) {
    if (select != nullptr) {
      allocator->Free(select);
    }
    if (root != nullptr) {
      allocator->Free(root);
    }
    desktop->Release();
    allocator->Release();
  };
  ITEMIDLIST* root = nullptr;
  if (!FRoot.empty()) {
    std::vector<WCHAR> text = Buffer(FRoot);
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &root, nullptr))) {
      release(nullptr, nullptr);
      return false;
    }
  }
  ITEMIDLIST* select = nullptr;
  if (!FFolderName.empty()) {
    std::vector<WCHAR> text = Buffer(FFolderName);
    if (FAILED(
            desktop->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &select, nullptr))) {
      release(nullptr, root);
      return false;
    }
  }
  // The shell writes the chosen item's display name here without being told a size, and requires
  // room for MAX_PATH characters. The text is not used afterwards: the path comes from the item
  // list.
  std::vector<WCHAR> display_name(MAX_PATH, u'\0');
  BROWSEINFOW info{};
  info.hwndOwner = ParentWindow();
  info.pidlRoot = root;
  info.pszDisplayName = display_name.data();
  info.lpszTitle = FTitle.c_str();
  info.ulFlags = FFlags;
  info.lpfn = &BrowseCallback;
  // Reaches BrowseCallback as lpData, so select has to stay allocated until the dialog has
  // returned.
  info.lParam = reinterpret_cast<LPARAM>(select);
  info.iImage = 0;
  bool result = false;
  if (ITEMIDLIST* chosen = SHBrowseForFolderW(&info)) {
    UnicodeString path;
    // A choice without a path leaves FFolderName as it was and counts as false.
    if (PathOf(chosen, &path)) {
      FFolderName = path;
      result = true;
    }
    allocator->Free(chosen);
  }
  release(select, root);
  return result;
}

namespace shoperation {

void Register() {
  RegisterComponents(
      u"Samples", {{u"TSHOperation", [](TComponent* owner) { return new TSHOperation(owner); }}});
}

}  // namespace shoperation
