// Test helper: a child whose output and life the pipe and command-runner tests script. Each
// argument is one step, done in order:
//   out:TEXT      write TEXT to standard output; "\n", "\r", "\\" and "\xHH" are escapes
//   err:TEXT      the same to standard error
//   pattern:N     write N bytes of PatternByte(0..N-1) (OutputPattern.h) to standard output
//   fill:N:TEXT   write N bytes of TEXT (escapes as for out) over and over to standard output
//   binary        write the 256 byte values 0..255 to standard output
//   stdin         read standard input to its end and write "stdin=<bytes read>\n"
//   cwd           write "cwd=<working directory>\n"
//   pid           write "pid=<process id>\n"
//   nice          write "nice=<nice value>\n"
//   sleep:MS      pause MS milliseconds
//   close-out     close standard output and standard error
//   grandchild    start a process that keeps standard output and error and sleeps until it is
//                 killed; write "grandchild=<pid>\n" first
//   forever       pause until killed
//   exit:CODE     exit at once with CODE
// Without an exit step the helper exits with 0 after the last step.
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "OutputPattern.h"

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

void WritePattern(unsigned long long count) {
  std::string chunk;
  unsigned long long done = 0;
  while (done < count) {
    chunk.clear();
    while (chunk.size() < 65536 && done < count) {
      chunk += testing_support::PatternByte(done++);
    }
    WriteAll(1, chunk);
  }
}

// N bytes of text repeated, the last repetition cut at N; written in chunks.
void WriteFilled(unsigned long long count, const std::string& text) {
  if (text.empty()) {
    return;
  }
  std::string chunk;
  while (chunk.size() < 65536) {
    chunk += text;
  }
  chunk.resize(chunk.size() - chunk.size() % text.size());  // whole repetitions only
  unsigned long long done = 0;
  while (done < count) {
    const auto size =
        static_cast<std::size_t>(std::min<unsigned long long>(count - done, chunk.size()));
    WriteAll(1, std::string_view(chunk).substr(0, size));
    done += size;
  }
}

void SleepMs(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view step(argv[i]);
    const auto colon = step.find(':');
    const std::string_view name = step.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? "" : step.substr(colon + 1);
    if (name == "out") {
      WriteAll(1, Unescape(value));
    } else if (name == "err") {
      WriteAll(2, Unescape(value));
    } else if (name == "pattern") {
      WritePattern(std::strtoull(std::string(value).c_str(), nullptr, 10));
    } else if (name == "fill") {
      const auto count_end = value.find(':');
      WriteFilled(std::strtoull(std::string(value.substr(0, count_end)).c_str(), nullptr, 10),
                  count_end == std::string_view::npos ? std::string()
                                                      : Unescape(value.substr(count_end + 1)));
    } else if (name == "binary") {
      std::string all;
      for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
      }
      WriteAll(1, all);
    } else if (name == "stdin") {
      std::size_t total = 0;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n <= 0) {
          break;
        }
        total += static_cast<std::size_t>(n);
      }
      WriteAll(1, "stdin=" + std::to_string(total) + "\n");
    } else if (name == "cwd") {
      char path[PATH_MAX];
      WriteAll(1, std::string("cwd=") + (::getcwd(path, sizeof path) ? path : "?") + "\n");
    } else if (name == "pid") {
      WriteAll(1, "pid=" + std::to_string(::getpid()) + "\n");
    } else if (name == "nice") {
      errno = 0;
      const int value = ::getpriority(PRIO_PROCESS, 0);
      WriteAll(1, "nice=" + std::to_string(errno == 0 ? value : 99) + "\n");
    } else if (name == "sleep") {
      SleepMs(std::atol(std::string(value).c_str()));
    } else if (name == "close-out") {
      ::close(1);
      ::close(2);
    } else if (name == "grandchild") {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) {
          ::pause();
        }
      }
      WriteAll(1, "grandchild=" + std::to_string(pid) + "\n");
    } else if (name == "forever") {
      for (;;) {
        ::pause();
      }
    } else if (name == "exit") {
      return std::atoi(std::string(value).c_str());
    } else {
      WriteAll(2, "output_child: unknown step " + std::string(step) + "\n");
      return 125;
    }
  }
  return 0;
}
