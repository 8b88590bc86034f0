// Writing a whole buffer to a descriptor that may take it in pieces (a pipe, a terminal, a file on
// a full disk).
#pragma once

#include <string_view>

namespace os {

// Writes every byte of bytes to fd, piece by piece as the descriptor takes them, retrying writes a
// signal interrupted. Blocks as the descriptor does. False with errno set when a write fails (a
// write that takes nothing fails with EIO, so that it cannot loop forever); the bytes written
// before the failure stay written.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace os
