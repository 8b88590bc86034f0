/*
 * Bridges the C-style record and the two-stage operation: the names are parsed, the whole
 * operation is planned, and only then is the plan run and its outcome written back.
 */
#include "platform/os/shell/fileop/fileop.h"

#include "platform/os/core/winerror.h"
#include "platform/os/shell/fileop/fileexec.h"
#include "platform/os/shell/fileop/namelist.h"

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
  if (lpFileOp == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // Set first, so the out fields are defined even when planning fails.
  lpFileOp->fAnyOperationsAborted = FALSE;
  lpFileOp->hNameMappings = nullptr;
  os::FileOpRequest request;
  request.func = lpFileOp->wFunc;
  request.flags = lpFileOp->fFlags;
  request.from = os::ParseNameList(lpFileOp->pFrom);
  // pTo is not read for a delete, so the caller may leave it unset.
  if (request.func != FO_DELETE) {
    request.to = os::ParseNameList(lpFileOp->pTo);
  }
  os::HostFileOpUi ui(lpFileOp->hwnd, request.func, request.flags,
                      lpFileOp->lpszProgressTitle != nullptr
                          ? UnicodeString(lpFileOp->lpszProgressTitle)
                          : UnicodeString());
  const os::FilePlan plan = os::PlanFileOperation(request, os::PosixFileView());
  const os::FileOpOutcome outcome = os::RunFilePlan(request.func, request.flags, plan, ui);
  lpFileOp->fAnyOperationsAborted = outcome.aborted ? TRUE : FALSE;
  return static_cast<int>(outcome.error);
}
