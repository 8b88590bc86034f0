#include "platform/os/shell/shellopen.h"

#include <sys/stat.h>

#include "platform/os/core/winerror.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/process_object.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

// What ShellExecuteW reports when the opener could not be started.
LONG_PTR ShellErrorFor(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return SE_ERR_OOM;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    default:
      return SE_ERR_NOASSOC;  // no opener, or one that cannot run: nothing opens the target
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A text that becomes one C string: a zero inside would silently cut it.
std::optional<std::string> ArgumentBytes(std::u16string_view text) {
  if (text.find(u'\0') != std::u16string_view::npos) {
    return std::nullopt;
  }
  return PathToBytes(text);
}

}  // namespace

std::u16string OpenerArgument(std::u16string_view target) {
  if (!target.empty() && target.front() == u'-') {
    return u"./" + std::u16string(target);
  }
  return std::u16string(target);
}

DWORD StartOpener(const std::string& argument, const std::optional<std::string>& directory,
                  SpawnedChild* child) {
  const std::optional<std::string> opener = FindRunnableInPath("xdg-open");
  if (!opener) {
    return ERROR_FILE_NOT_FOUND;
  }
  SpawnRequest request;
  request.program = *opener;
  request.argv = {"xdg-open", argument};
  request.working_directory = directory;
  request.streams[0].kind = StdStream::Kind::kNull;
  request.streams[1].kind = StdStream::Kind::kNull;
  request.streams[2].kind = StdStream::Kind::kInherit;
  // Detached from the tool's terminal: a Ctrl+C there must not end the browser it started.
  request.new_process_group = true;
  return SpawnProcess(request, child);
}

LONG_PTR ShellOpen(const ShellExecuteRequest& request) {
  if (!request.operation.empty() && !SameTextIgnoringCase(request.operation, u"open")) {
    return SE_ERR_NOASSOC;
  }
  if (request.file.empty() || !request.parameters.empty()) {
    return SE_ERR_NOASSOC;
  }
  const std::optional<std::string> argument = ArgumentBytes(OpenerArgument(request.file));
  if (!argument) {
    return SE_ERR_NOASSOC;  // never hand over a changed target
  }
  std::optional<std::string> directory;
  if (!request.directory.empty()) {
    directory = ArgumentBytes(request.directory);
    if (!directory || !IsDirectory(*directory)) {
      return SE_ERR_PNF;
    }
  }
  SpawnedChild child;
  if (const DWORD error = StartOpener(*argument, directory, &child); error != ERROR_SUCCESS) {
    return ShellErrorFor(error);
  }
  // Nobody waits for it: dropping the child hands it to the reaper, so it leaves no zombie.
  { const ChildProcess started(std::move(child.pidfd)); }
  return kShellOpened;
}

}  // namespace os
