// The desktop folder: the root of the namespace, which is the file system from "/".
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/os/core/winerror.h"
#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/shell/fileview.h"
#include "platform/os/text/pathbytes.h"

namespace {

// A single static instance serves all callers, so Release only lowers a count and destroys
// nothing. The count itself is kept in shellitem.cpp, where ShellObjectsInUse reads it.
class DesktopFolder final : public IShellFolder {
 public:
  ULONG AddRef() override {
    os::CountDesktopReference(+1);
    return static_cast<ULONG>(os::ShellObjectsInUse().desktop_references);
  }
  ULONG Release() override {
    os::CountDesktopReference(-1);
    return static_cast<ULONG>(os::ShellObjectsInUse().desktop_references);
  }

  HRESULT ParseDisplayName(HWND /*hwnd*/, IBindCtx* /*pbc*/, LPWSTR pszDisplayName, ULONG* pchEaten,
                           PIDLIST_RELATIVE* ppidl, ULONG* pdwAttributes) override {
    if (ppidl == nullptr) {
      return E_INVALIDARG;
    }
    *ppidl = nullptr;
    if (pszDisplayName == nullptr) {
      return E_INVALIDARG;
    }
    const UnicodeString name(pszDisplayName);
    // An empty name passes on purpose: it stands for the root.
    if (!name.empty() && name.front() != u'/') {
      return E_INVALIDARG;
    }
    const std::optional<std::string> bytes = os::PathToBytes(name);
    if (!bytes) {
      return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    const std::string path = os::AbsolutePath(*bytes, "/");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // errno is read straight after stat, before another call can overwrite it.
      return HRESULT_FROM_WIN32(os::FileErrorFromErrno(errno));
    }
    if (pchEaten != nullptr) {
      *pchEaten = static_cast<ULONG>(name.size());
    }
    if (pdwAttributes != nullptr) {
      // The caller's value is a mask of the bits it asks about, and bits are only ever cleared.
      // Asking for 0x60000000 (file system and folder) leaves 0x40000000 for a regular file and
      // stays 0x60000000 for a folder.
      ULONG has = SFGAO_FILESYSTEM;
      if (S_ISDIR(st.st_mode)) {
        has |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
      }
      *pdwAttributes &= has;
    }
    *ppidl = os::NewItem(os::BytesToPath(path));
    return S_OK;
  }
};

DesktopFolder g_desktop;

}  // namespace

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
  if (ppshf == nullptr) {
    return E_INVALIDARG;
  }
  *ppshf = nullptr;
  // Tested before the reference is added, so a failed call leaves the count unchanged and the
  // caller has nothing to release.
  if (os::DesktopFailsForTesting()) {
    return E_FAIL;
  }
  g_desktop.AddRef();
  *ppshf = &g_desktop;
  return S_OK;
}
