/*
 * Holds the one dialog host of the process and forwards message boxes and shell launches to it,
 * turning null texts into empty ones. With no host installed, each call sets ERROR_NOT_SUPPORTED
 * and returns its failure value.
 */
#include "platform/os/shell/dialoghost.h"

#include <atomic>

#include "platform/os/core/winerror.h"

namespace os {

namespace {
// Atomic for the pointer alone: the host itself must outlive any call still using it.
std::atomic<DialogHost*> g_host{nullptr};
}

DialogHost* CurrentDialogHost() {
  return g_host.load();
}

DialogHost* SetDialogHost(DialogHost* host) {
  return g_host.exchange(host);
}

}  // namespace os

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  os::DialogHost* host = os::CurrentDialogHost();
  if (host == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return host->MessageBox(owner, text != nullptr ? UnicodeString(text) : UnicodeString(),
                          caption != nullptr ? UnicodeString(caption) : UnicodeString(), type);
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, int nShowCmd) {
  const auto text = [](LPCWSTR value) {
    return value != nullptr ? UnicodeString(value) : UnicodeString();
  };
  os::DialogHost* host = os::CurrentDialogHost();
  // Stays in place when there is no host; 31 is not above 32, so callers read it as failure.
  LONG_PTR result = SE_ERR_NOASSOC;
  if (host != nullptr) {
    const os::ShellExecuteRequest request{
        hwnd, text(lpOperation), text(lpFile), text(lpParameters), text(lpDirectory), nShowCmd};
    result = host->ShellExecute(request);
  } else {
    SetLastError(ERROR_NOT_SUPPORTED);
  }
  return reinterpret_cast<HINSTANCE>(result);
}
