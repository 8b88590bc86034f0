/*
 * Creates folders, files and links and then gives each to the wanted uid; a failed step is
 * reported with ADD_FAILURE, so the test goes on running.
 */
#include "Planted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

bool CanPlantForAnotherUser() {
  return ::geteuid() == 0;
}

void PlantFolder(const std::string& path, mode_t mode, uid_t owner) {
  // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so chmod sets it exactly; owner
  // serves as the group id too.
  if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), mode) != 0 ||
      ::lchown(path.c_str(), owner, owner) != 0) {
    ADD_FAILURE() << "cannot plant the folder " << path << ": " << std::strerror(errno);
  }
}

void PlantFile(const std::string& path, std::string_view bytes, mode_t mode, uid_t owner) {
  // O_EXCL makes anything already at path, even a dangling link, a failure.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) {
    ::close(fd);
  }
  if (!written || ::chmod(path.c_str(), mode) != 0 || ::lchown(path.c_str(), owner, owner) != 0) {
    ADD_FAILURE() << "cannot plant the file " << path << ": " << std::strerror(errno);
  }
}

void PlantLink(const std::string& target, const std::string& path, uid_t owner) {
  // chown would follow the link and change its target instead.
  if (::symlink(target.c_str(), path.c_str()) != 0 || ::lchown(path.c_str(), owner, owner) != 0) {
    ADD_FAILURE() << "cannot plant the link " << path << ": " << std::strerror(errno);
  }
}

}  // namespace testing_support
