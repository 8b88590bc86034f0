// A move-only owner of one open folder listing (a DIR stream), closed when it goes.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace os {

class DirStream {
 public:
  DirStream() = default;
  DirStream(DirStream&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  DirStream& operator=(DirStream&& other) noexcept;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() { Close(); }

  // Lists the folder at path (opendir). Not Valid, with errno set, when it cannot be opened.
  static DirStream Open(const std::string& path);
  // Lists the open folder descriptor folder from its start, through a descriptor of its own:
  // folder stays open and the caller's. Not Valid, with errno set, when that fails.
  static DirStream OpenAt(int folder);

  bool Valid() const { return dir_ != nullptr; }
  DIR* Get() const { return dir_; }

  // The next entry, "." and ".." left out; null at the end of the folder (errno 0) or when reading
  // fails (errno set). The entry stays valid until the next call.
  const dirent* Next();
  // Appends the names of the entries not yet read, "." and ".." left out. 0, or the errno value of
  // the read that failed (the names read before it are kept).
  int ReadNames(std::vector<std::string>* names);

 private:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  // Closes the stream; keeps errno as it was, so that a failure path can still read it.
  void Close() noexcept;

  DIR* dir_ = nullptr;
};

}  // namespace os
