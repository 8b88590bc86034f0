/*
 * Holds one process-wide pointer to a dialog host and forwards each message box to it.
 */
#include "dialoghost.h"

#include <atomic>

#include "winerror.h"

namespace os {

namespace {
std::atomic<DialogHost*> g_host{nullptr};
}

DialogHost* CurrentDialogHost() {
  return g_host.load();
}

// The swap is one atomic step and returns the host it displaced, so a caller can restore it.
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
