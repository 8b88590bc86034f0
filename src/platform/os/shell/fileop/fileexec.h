// Carries out the plan of a file operation on the file system, asking, showing progress and
// reporting through a FileOpUi as it goes.
#pragma once

#include "platform/os/shell/fileop/fileopui.h"
#include "platform/os/shell/fileop/fileplan.h"

namespace os {

struct FileOpOutcome {
  DWORD error = ERROR_SUCCESS;  // the first error, ERROR_CANCELLED on a cancel
  bool aborted = false;         // the user cancelled or declined an item
};

// Runs the plan step by step on the calling thread:
// - a plan that failed is reported and nothing is done;
// - a delete without FOF_ALLOWUNDO asks once before anything goes; missing destination folders
//   are made after one question;
// - a conflict asks before the item is replaced or merged ("yes to all" holds for the rest of
//   the operation, "no" leaves the item and carries on, "cancel" stops);
// - a move renames, or across file systems copies (flushed) and only then removes the source,
//   once it is sure it may remove all of it;
// - a delete with FOF_ALLOWUNDO moves the item into its trash; a delete without it removes the
//   item for good (once it is sure it may remove all of it);
// - the first error stops the operation and is reported; what was done before it stays done.
FileOpOutcome RunFilePlan(UINT func, FILEOP_FLAGS flags, const FilePlan& plan, FileOpUi& ui);

}  // namespace os
