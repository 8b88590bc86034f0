// The soak: the whole kit at work at once, round after round, with every outcome checked.
//
// Each round opens a threaded serial component on each of 20 pseudo-terminal lines whose far
// ends echo, and pushes 1 MiB through each both ways at once (a byte pattern of its own per
// line, every byte value among it, topped up as the line takes it); meanwhile a console runner
// streams a child's large output and the shell copies a folder tree. Then it checks that
//   - every line got back exactly its own bytes, in order, and no more;
//   - every notification a worker posted was handled once, in order, with its own value, and
//     each component opened and closed once, with no error and no line error;
//   - the runner delivered every byte and every line of the output, and the child ended with 0;
//   - the copy is the source tree, byte for byte;
// closes everything, and compares the process after the round with the process after the first
// round (which pays the one-time costs: fonts, thread-local caches): the same threads and
// descriptors, no child left, the heap back to where it was (measured with the allocator's
// per-thread caches off, see WithoutAllocatorCaches).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target soak
//   build-bench/bench/soak [--rounds=20] [--ports=20] [--serial-kib=1024] [--output-mib=8]
//                          [--tree-mib=32] [--limit-s=600] [--thread-sleep=0]
// The exit code is 0 when every check of every round held.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EchoPeer.h"
#include "FolderTree.h"
#include "OutputPattern.h"
#include "ProcessCensus.h"
#include "PtyPorts.h"
#include "SoakComm.h"
#include "TempDir.h"
#include "components/TDosCmd.h"
#include "components/shoperation.h"
#include "platform/forms/application/application.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/text/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int rounds = 20;
  int ports = 20;
  std::uint64_t serial_bytes = 1 << 20;
  std::uint64_t output_bytes = 8 << 20;
  std::uint64_t tree_bytes = 32 << 20;
  int limit_seconds = 600;
  int thread_sleep = 0;  // the components' ThreadSleep
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) {
      return false;
    }
    const std::string_view name = arg.substr(0, eq);
    char* end = nullptr;
    const std::string text(arg.substr(eq + 1));
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value > (1ull << 30)) {
      return false;
    }
    if (name == "--thread-sleep") {
      options.thread_sleep = static_cast<int>(value);
    } else if (value == 0) {
      return false;
    } else if (name == "--rounds") {
      options.rounds = static_cast<int>(value);
    } else if (name == "--ports" && value <= 20) {
      options.ports = static_cast<int>(value);
    } else if (name == "--serial-kib") {
      options.serial_bytes = value << 10;
    } else if (name == "--output-mib") {
      options.output_bytes = value << 20;
    } else if (name == "--tree-mib") {
      options.tree_bytes = value << 20;
    } else if (name == "--limit-s") {
      options.limit_seconds = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

// The byte at index i of the line on COMport: every value turns up, control bytes among them,
// and no two lines carry the same stream.
std::uint8_t LineByte(int port, std::uint64_t i) {
  return static_cast<std::uint8_t>((i * 131u) ^ (i >> 8) ^
                                   (static_cast<std::uint64_t>(port) * 37u));
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// One serial line of a round: its component and what went through it.
struct Line {
  int port = 0;
  std::unique_ptr<soak::SoakComm> comm;
  std::uint64_t queued = 0;    // bytes given to Send so far
  std::uint64_t received = 0;  // bytes taken in OnReceive so far
  std::uint64_t first_wrong = UINT64_MAX;
  int errors = 0;
  int line_errors = 0;
  Clock::time_point done{};
};

// The runner's side of a round.
struct Output {
  std::uint64_t bytes = 0;
  std::uint64_t first_wrong = UINT64_MAX;
  std::uint64_t lines = 0;
  std::uint64_t bad_lines = 0;
  int terminations = 0;
  DWORD exit_code = 0;
  Clock::time_point done{};
};

class Round {
 public:
  Round(const Options& options, const std::filesystem::path& tree,
        const std::filesystem::path& work)
      : options_(options), tree_(tree), work_(work) {}

  // The notifications of each kind the round's components handled (counted by the checks).
  std::uint64_t ReceiveNotices() const { return receive_notices_; }
  std::uint64_t SentNotices() const { return sent_notices_; }

  // Runs the round; false with the reasons printed when a check failed.
  bool Run() {
    const Clock::time_point start = Clock::now();
    if (!OpenLines()) {
      return false;
    }
    for (Line& line : lines_) {
      Refill(line);
    }
    StartOutput();
    // The copy blocks while the shell works, so it starts from the event loop, with the lines
    // and the runner already under way.
    QTimer::singleShot(0, [this] { Copy(); });
    const bool finished = WaitUntil([this] { return Finished(); }, options_.limit_seconds);
    Report(start);
    if (!finished) {
      Fail("the round did not finish within --limit-s");
    }
    // Whatever the workers posted for the last bytes reaches its handler before the close.
    WaitUntil(
        [this] {
          for (const Line& line : lines_) {
            if (line.comm->Handled().size() != line.comm->PostedCount()) {
              return false;
            }
          }
          return true;
        },
        10);
    CheckLines();
    CheckOutput();
    CloseLines();
    runner_.reset();
    RemoveCopy();
    return ok_;
  }

 private:
  bool OpenLines() {
    for (int port = 1; port <= options_.ports; ++port) {
      Line& line = lines_.emplace_back();
      line.port = port;
      line.comm = std::make_unique<soak::SoakComm>(nullptr);
      soak::SoakComm* comm = line.comm.get();
      comm->SetPortNumber(port);
      comm->SetBaudRate(230400);
      comm->SetThreadSleep(options_.thread_sleep);
      const std::size_t index = lines_.size() - 1;
      comm->SetOnError(
          [this, index](TObject*, HmComm::THmCommErrorAt at, std::int32_t error, bool& raise) {
            raise = false;
            ++lines_[index].errors;
            std::fprintf(stderr, "COM%d: error %d at %d\n", lines_[index].port, error,
                         static_cast<int>(at));
          });
      comm->SetOnLineError(
          [this, index](TObject*, HmComm::THmCommEvents) { ++lines_[index].line_errors; });
      comm->SetOnReceive([this, index](TObject*) {
        Take(lines_[index]);
        Refill(lines_[index]);
      });
      comm->SetOnSent([this, index](TObject*) { Refill(lines_[index]); });
    }
    for (Line& line : lines_) {
      if (const std::int32_t result = line.comm->Open(); result != 0) {
        Fail("COM" + std::to_string(line.port) + " did not open: " + std::to_string(result));
        return false;
      }
    }
    return true;
  }

  // Tops the send buffer up to two pieces: on OnSent, which says it ran dry, and on every
  // OnReceive, so that bytes go out while others come back.
  void Refill(Line& line) {
    constexpr std::uint64_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> piece;
    while (line.queued < options_.serial_bytes &&
           static_cast<std::uint64_t>(line.comm->GetSendCount()) < kPiece) {
      const std::uint64_t count = std::min(kPiece, options_.serial_bytes - line.queued);
      piece.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        piece[i] = LineByte(line.port, line.queued + i);
      }
      const std::int32_t taken = line.comm->Send(piece.data(), static_cast<std::int32_t>(count));
      if (taken != static_cast<std::int32_t>(count)) {
        Fail("COM" + std::to_string(line.port) + ": Send took " + std::to_string(taken));
        return;
      }
      line.queued += count;
    }
  }

  void Take(Line& line) {
    std::uint8_t block[4096];
    for (std::int32_t n; (n = line.comm->Receive(block, sizeof block)) > 0;) {
      for (std::int32_t i = 0; i < n; ++i) {
        const std::uint64_t at = line.received + static_cast<std::uint64_t>(i);
        if (line.first_wrong == UINT64_MAX &&
            (at >= options_.serial_bytes || block[i] != LineByte(line.port, at))) {
          line.first_wrong = at;
        }
      }
      line.received += static_cast<std::uint64_t>(n);
    }
    if (line.received >= options_.serial_bytes && line.done == Clock::time_point{}) {
      line.done = Clock::now();
    }
  }

  void StartOutput() {
    runner_ = std::make_unique<TDosCommand>(nullptr);
    runner_->SetOnOutputChar([this](TObject*, char c) {
      if (output_.first_wrong == UINT64_MAX && c != testing_support::PatternByte(output_.bytes)) {
        output_.first_wrong = output_.bytes;
      }
      ++output_.bytes;
    });
    runner_->SetOnOutputLine([this](TObject*, const UnicodeString& text) {
      // Line n is the printable part of the pattern's line n.
      const std::uint64_t first = output_.lines * 64;
      bool same = text.size() == 63;
      for (std::size_t i = 0; same && i < text.size(); ++i) {
        same = text[i] == static_cast<char16_t>(testing_support::PatternByte(first + i));
      }
      output_.bad_lines += same ? 0 : 1;
      ++output_.lines;
    });
    runner_->SetOnTerminate([this](TObject*) {
      ++output_.terminations;
      output_.exit_code = runner_->ExitCode();
      output_.done = Clock::now();
    });
    const UnicodeString command = *os::QuoteProgramName(os::FromUtf8(OUTPUT_CHILD)) + u" pattern:" +
                                  os::FromUtf8(std::to_string(options_.output_bytes));
    if (!runner_->Execute(command, u"")) {
      Fail("the console runner could not start its child");
      output_.terminations = -1;
    }
  }

  void Copy() {
    copy_start_ = Clock::now();
    TSHOperation shell(nullptr);
    TStringList sources;
    sources.Add(os::FromUtf8(tree_.string()));
    std::filesystem::create_directories(work_);
    const bool copied = shell.Copy(os::FromUtf8(work_.string()), &sources);
    copy_end_ = Clock::now();
    if (!copied) {
      Fail("the shell reported the copy as failed");
    } else if (const std::string difference = soak::CompareTrees(tree_, work_ / tree_.filename());
               !difference.empty()) {
      Fail("the copy differs: " + difference);
    }
    copy_done_ = true;
  }

  void RemoveCopy() {
    TSHOperation shell(nullptr);
    TStringList names;
    names.Add(os::FromUtf8((work_ / tree_.filename()).string()));
    if (!shell.DeleteNoUndo(&names) || std::filesystem::exists(work_ / tree_.filename())) {
      Fail("the copy could not be deleted");
    }
  }

  bool Finished() const {
    if (output_.terminations == 0 || !copy_done_) {
      return false;
    }
    for (const Line& line : lines_) {
      if (line.received < options_.serial_bytes) {
        return false;
      }
    }
    return true;
  }

  void CheckLines() {
    for (Line& line : lines_) {
      const std::string name = "COM" + std::to_string(line.port);
      if (line.received != options_.serial_bytes || line.first_wrong != UINT64_MAX) {
        Fail(name + ": received " + std::to_string(line.received) + " bytes, first wrong at " +
             (line.first_wrong == UINT64_MAX ? std::string("none")
                                             : std::to_string(line.first_wrong)));
      }
      if (line.errors != 0 || line.line_errors != 0) {
        Fail(name + ": " + std::to_string(line.errors) + " errors, " +
             std::to_string(line.line_errors) + " line errors");
      }
      if (line.comm->Posted() != line.comm->Handled()) {
        Fail(name + ": posted " + std::to_string(line.comm->PostedCount()) +
             " notifications, handled " + std::to_string(line.comm->Handled().size()) +
             ", or not the same ones in the same order");
      }
      for (const soak::Notice& notice : line.comm->Handled()) {
        if (notice.msg == HmComm::HMCM_RECEIVE) {
          ++receive_notices_;
        } else if (notice.msg == HmComm::HMCM_SENT) {
          ++sent_notices_;
        }
      }
    }
  }

  void CheckOutput() {
    const std::uint64_t lines = options_.output_bytes / 64;
    if (output_.terminations != 1 || output_.exit_code != 0 ||
        output_.bytes != options_.output_bytes || output_.first_wrong != UINT64_MAX ||
        output_.lines != lines || output_.bad_lines != 0) {
      Fail("the runner delivered " + std::to_string(output_.bytes) + " bytes and " +
           std::to_string(output_.lines) + " lines (" + std::to_string(output_.bad_lines) +
           " wrong), ended " + std::to_string(output_.terminations) + " times with " +
           std::to_string(output_.exit_code));
    }
  }

  void CloseLines() {
    for (Line& line : lines_) {
      const std::string name = "COM" + std::to_string(line.port);
      if (const std::int32_t result = line.comm->Close(); result != 0) {
        Fail(name + ": Close gave " + std::to_string(result));
      }
      if (line.comm->Opens() != 1 || line.comm->Closes() != 1) {
        Fail(name + ": OnOpen ran " + std::to_string(line.comm->Opens()) + " times, OnClose " +
             std::to_string(line.comm->Closes()));
      }
      if (line.comm->Posted() != line.comm->Handled()) {
        Fail(name + ": a notification posted before the close was not handled");
      }
    }
    lines_.clear();
  }

  void Report(Clock::time_point start) const {
    Clock::time_point serial_done = start;
    for (const Line& line : lines_) {
      serial_done = std::max(serial_done, line.done);
    }
    const double serial = Seconds(serial_done - start);
    const double output = Seconds(output_.done - start);
    const std::uint64_t serial_total = options_.serial_bytes * lines_.size();
    std::printf("  serial: %zu lines, %.1f MiB each way in %.2f s (%.2f MiB/s each way)\n",
                lines_.size(), Mib(serial_total), serial, Mib(serial_total) / serial);
    std::printf("  output: %.1f MiB, %llu lines in %.2f s (%.2f MiB/s)\n", Mib(output_.bytes),
                static_cast<unsigned long long>(output_.lines), output,
                Mib(output_.bytes) / output);
    std::printf("  copy: from +%.2f s to +%.2f s\n", Seconds(copy_start_ - start),
                Seconds(copy_end_ - start));
  }

  template <typename Done>
  static bool WaitUntil(Done done, int seconds) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(seconds);
    QEventLoop loop;
    QTimer check;
    bool reached = done();
    QObject::connect(&check, &QTimer::timeout, [&] {
      reached = done();
      if (reached || Clock::now() > limit) {
        loop.quit();
      }
    });
    if (!reached) {
      check.start(10);
      loop.exec();
    }
    return reached;
  }

  void Fail(const std::string& reason) {
    std::printf("  FAILED: %s\n", reason.c_str());
    ok_ = false;
  }

 private:
  const Options& options_;
  std::filesystem::path tree_;
  std::filesystem::path work_;
  std::vector<Line> lines_;
  std::unique_ptr<TDosCommand> runner_;
  Output output_;
  bool copy_done_ = false;
  Clock::time_point copy_start_{};
  Clock::time_point copy_end_{};
  bool ok_ = true;
  std::uint64_t receive_notices_ = 0;
  std::uint64_t sent_notices_ = 0;
};

// Lets what the closed components and the ended runner left for the event loop (deferred
// deletions, the reader's last hand-over) run, so that the census sees the settled process.
void Settle() {
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
}

bool SameAsSettled(const soak::ProcessCensus& now, const soak::ProcessCensus& settled) {
  // The heap may differ by what the allocator keeps for itself between rounds; a leak of any
  // of the round's objects (a component, a buffer of a line, a runner's reader) is larger.
  constexpr std::int64_t kHeapSlack = 64 * 1024;
  const auto heap_delta =
      static_cast<std::int64_t>(now.heap_in_use) - static_cast<std::int64_t>(settled.heap_in_use);
  return now.threads == settled.threads && now.descriptors == settled.descriptors &&
         now.children == 0 && heap_delta <= kHeapSlack;
}

// The heap is compared between rounds, so glibc's per-thread caches go: each worker thread's
// cache and arena keep freed blocks that count as in use, and they drift by a few hundred bytes
// a round with the threads that come and go. The process starts itself again with them off
// (tunables are read only at start-up).
void WithoutAllocatorCaches(char** argv) {
  if (std::getenv("SORIX_SOAK_PLAIN_HEAP") != nullptr) {
    return;
  }
  setenv("SORIX_SOAK_PLAIN_HEAP", "1", 1);
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1", 1);
  ::execv("/proc/self/exe", argv);
  std::perror("soak: cannot start again without the allocator's caches");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  WithoutAllocatorCaches(argv);
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: soak [--rounds=N] [--ports=1..20] [--serial-kib=N] [--output-mib=N]"
                 " [--tree-mib=N] [--limit-s=N] [--thread-sleep=MS]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  TApplication application;
  testing_support::TempDir dir("soak");
  const std::filesystem::path tree = std::filesystem::path(dir.Path()) / "tree \xE6\x97\xA5";
  const int files = soak::MakeFolderTree(tree, 24, options.tree_bytes);
  std::uint64_t tree_bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    tree_bytes += entry.is_regular_file() ? entry.file_size() : 0;
  }
  std::printf(
      "soak: %d rounds; %d lines, %.0f KiB each way each; output %.0f MiB; tree of %d "
      "files, %.1f MiB\n",
      options.rounds, options.ports, static_cast<double>(options.serial_bytes) / 1024.0,
      Mib(options.output_bytes), files, Mib(options.tree_bytes));

  testing_support::PtyPorts ports(options.ports);
  std::vector<int> masters;
  for (int port = 1; port <= options.ports; ++port) {
    masters.push_back(ports.Pair(port).Master());
  }
  soak::EchoPeer peer(masters);

  bool ok = true;
  const soak::ProcessCensus start = soak::ProcessCensus::Take();
  std::printf("before:   %s\n", start.Describe().c_str());
  soak::ProcessCensus settled;
  for (int round = 1; round <= options.rounds; ++round) {
    std::printf("round %d\n", round);
    const Clock::time_point begin = Clock::now();
    std::uint64_t receive_notices = 0;
    std::uint64_t sent_notices = 0;
    {
      Round run(options, tree, std::filesystem::path(dir.Path()) / "copy");
      ok = run.Run() && ok;
      receive_notices = run.ReceiveNotices();
      sent_notices = run.SentNotices();
    }
    Settle();
    const soak::ProcessCensus after = soak::ProcessCensus::Take();
    std::printf("  %llu receive and %llu sent notifications handled; round %.2f s\n",
                static_cast<unsigned long long>(receive_notices),
                static_cast<unsigned long long>(sent_notices), Seconds(Clock::now() - begin));
    std::printf("  after:  %s\n", after.Describe().c_str());
    if (round == 1) {
      settled = after;
    } else if (!SameAsSettled(after, settled)) {
      std::printf("  FAILED: the process did not come back to where the first round left it\n");
      ok = false;
    }
  }
  if (peer.Failed()) {
    std::printf("FAILED: a far end's read or write failed\n");
    ok = false;
  }
  std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
  return ok ? 0 : 1;
}
