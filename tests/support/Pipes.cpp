/*
 * Gives raw descriptors an owner: an object behind a handle, or the two ends of a Pipe.
 */
#include "Pipes.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/os/core/fdobject.h"
#include "platform/os/core/handles.h"

namespace testing_support {

namespace {

class FdHandleObject : public os::FdObject {
 public:
  explicit FdHandleObject(int fd) : fd_(fd) {}
  int Fd() const override { return fd_.Get(); }

 private:
  os::UniqueFd fd_;
};

}  // namespace

HANDLE HandleForFd(int fd) {
  return os::AddHandle(std::make_shared<FdHandleObject>(fd));
}

Pipe MakePipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return {};
  }
  // pipe2 puts the read end in fds[0] and the write end in fds[1], matching Pipe's member order.
  return {os::UniqueFd(fds[0]), os::UniqueFd(fds[1])};
}

}  // namespace testing_support
