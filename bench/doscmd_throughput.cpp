// Throughput of a child's output delivered on the user-interface thread, and how soon a run ends
// after the child, side by side in one run:
//   DosCommand    TDosCommand with its line handler (chars:0) or both handlers (chars:1)
//   QProcess      a QProcess reader with a line splitter giving the same callbacks (the same line
//                 assembly and decoding), on the user-interface thread
//   PingPong      two threads that hand each byte over with a condition variable and wait for
//                 the answer: the cost of one synchronous hand-over per byte
// Each child writes 8 MiB in lines of 80 bytes; every run checks that every byte and line came.
// Three counters give the end of the run (OnTerminate, QProcess::finished) in microseconds after
// the child's end, seen by a thread that watches a process descriptor of the child
// (end_after_child_us; the output the pipe still holds is delivered meanwhile), after the last
// output event (end_after_output_us), and after the later of the two (end_after_both_us).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_doscmd_throughput
//   build-bench/bench/bench_doscmd_throughput --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "OutputPattern.h"
#include "components/TDosCmd.h"
#include "components/TDosCmdOutput.h"
#include "platform/forms/application/application.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/text/codepage.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The child's output: lines of 79 printable bytes and a line feed, 8 MiB and a little more.
constexpr std::uint64_t kLineBytes = 80;
constexpr std::uint64_t kLines = (std::uint64_t{8} << 20) / kLineBytes + 1;
constexpr std::uint64_t kBytes = kLines * kLineBytes;
constexpr char kLineText[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg";
static_assert(sizeof kLineText == kLineBytes);  // its terminating zero stands for the line feed
// The ping-pong hands over fewer bytes (a whole mebibyte takes about a minute); its figure is
// a rate all the same.
constexpr std::uint64_t kPingPongBytes = 64 << 10;

// The child's steps: its id first (so that its end can be watched), then the lines.
std::string ChildSteps() {
  return "pid fill:" + std::to_string(kBytes) + ":" + kLineText + "\\n";
}

// What the callbacks see: the byte count, a running checksum and the line count.
struct Tally {
  std::uint64_t bytes = 0;
  std::uint64_t sum = 0;
  std::uint64_t lines = 0;
  std::uint64_t line_units = 0;

  void Char(char c) {
    ++bytes;
    sum = sum * 31 + static_cast<unsigned char>(c);
  }
  void Line(const UnicodeString& line) {
    ++lines;
    line_units += line.size();
  }
};

// The time the child's end is first seen, by a thread that waits on a process descriptor of it.
class EndWatch {
 public:
  void Watch(pid_t pid) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
      return;
    }
    thread_ = std::thread([this, pidfd] {
      pollfd fd{pidfd, POLLIN, 0};
      while (::poll(&fd, 1, -1) < 0) {
      }
      ended_.store(SteadyClock::now().time_since_epoch().count());
      ::close(pidfd);
    });
  }
  ~EndWatch() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  // The time the child's end was seen; the epoch when it was not.
  SteadyClock::time_point Ended() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return SteadyClock::time_point(SteadyClock::duration(ended_.load()));
  }

 private:
  std::thread thread_;
  std::atomic<SteadyClock::rep> ended_{0};
};

// Looks at one run's output: the first line names the child, the others are counted. Knows the
// child's end and the last output event.
struct Run {
  Tally tally;
  bool first_line = true;
  EndWatch watch;
  SteadyClock::time_point last_output;

  void Char(char c) {
    if (!first_line) {
      tally.Char(c);
    }
    last_output = SteadyClock::now();
  }
  void Line(const UnicodeString& line) {
    if (first_line) {
      first_line = false;
      watch.Watch(static_cast<pid_t>(std::stol(os::ToUtf8(line.substr(line.find(u'=') + 1)))));
    } else {
      tally.Line(line);
    }
    last_output = SteadyClock::now();
  }
};

std::uint64_t ExpectedSum(std::uint64_t size) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < size; ++i) {
    const char c = i % kLineBytes == kLineBytes - 1 ? '\n' : kLineText[i % kLineBytes];
    sum = sum * 31 + static_cast<unsigned char>(c);
  }
  return sum;
}

bool Intact(const Tally& tally, bool chars, benchmark::State& state) {
  static const std::uint64_t expected_sum = ExpectedSum(kBytes);
  if ((chars && (tally.bytes != kBytes || tally.sum != expected_sum)) || tally.lines != kLines ||
      tally.line_units != kLines * (kLineBytes - 1)) {
    state.SkipWithError("output arrived damaged or incomplete");
    return false;
  }
  return true;
}

// Adds up the runs' end figures in microseconds: after the child's end, after the last output
// event, and after the later of the two (what the run has to wait for at all).
struct EndFigures {
  double after_child_us = 0;
  double after_output_us = 0;
  double after_both_us = 0;

  void Add(Run& run, SteadyClock::time_point ended) {
    auto us = [&](SteadyClock::time_point from) {
      return std::chrono::duration<double, std::micro>(ended - from).count();
    };
    const SteadyClock::time_point child_end = run.watch.Ended();
    after_child_us += us(child_end);
    after_output_us += us(run.last_output);
    after_both_us += us(std::max(child_end, run.last_output));
  }
  void Report(benchmark::State& state) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["end_after_child_us"] = after_child_us / n;
    state.counters["end_after_output_us"] = after_output_us / n;
    state.counters["end_after_both_us"] = after_both_us / n;
  }
};

void BM_DosCommand(benchmark::State& state) {
  const bool chars = state.range(0) != 0;
  const UnicodeString command =
      *os::QuoteProgramName(os::FromUtf8(OUTPUT_CHILD)) + u" " + os::FromUtf8(ChildSteps());
  EndFigures figures;
  for (auto _ : state) {
    Run run;
    TDosCommand runner(nullptr);
    QEventLoop loop;
    SteadyClock::time_point ended;
    if (chars) {
      runner.SetOnOutputChar([&](TObject*, char c) { run.Char(c); });
    }
    runner.SetOnOutputLine([&](TObject*, const UnicodeString& line) { run.Line(line); });
    runner.SetOnTerminate([&](TObject*) {
      ended = SteadyClock::now();
      loop.quit();
    });
    if (!runner.Execute(command, u"")) {
      state.SkipWithError("cannot start the child");
      return;
    }
    loop.exec();
    if (!Intact(run.tally, chars, state)) {
      return;
    }
    figures.Add(run, ended);
  }
  figures.Report(state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_QProcess(benchmark::State& state) {
  const bool chars = state.range(0) != 0;
  EndFigures figures;
  for (auto _ : state) {
    Run run;
    TDosLineAssembler lines;
    QProcess process;
    QEventLoop loop;
    SteadyClock::time_point ended;
    process.setProcessChannelMode(QProcess::MergedChannels);
    auto on_char = [&](char c) { run.Char(c); };
    auto on_line = [&](const UnicodeString& line) { run.Line(line); };
    auto go_on = [] { return true; };
    auto deliver = [&](const TDosOutputBatch& batch) {
      if (chars) {
        DeliverDosOutput(batch, on_char, on_line, go_on);
      } else {
        DeliverDosOutput(batch, std::function<void(char)>(), on_line, go_on);
      }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
      const QByteArray bytes = process.readAllStandardOutput();
      TDosOutputBatch batch;
      lines.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 &batch);
      deliver(batch);
    });
    QObject::connect(&process, &QProcess::finished, [&] {
      TDosOutputBatch batch;
      lines.Finish(&batch);
      deliver(batch);
      ended = SteadyClock::now();
      loop.quit();
    });
    QStringList arguments = QString::fromStdString(ChildSteps()).split(u' ');
    process.start(QString::fromUtf8(OUTPUT_CHILD), arguments);
    loop.exec();
    if (!Intact(run.tally, chars, state)) {
      return;
    }
    figures.Add(run, ended);
  }
  figures.Report(state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_PingPong(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable changed;
    bool full = false;  // a byte waits for the receiver
    bool done = false;
    char slot = 0;
    Tally tally;
    std::thread sender([&] {
      for (std::uint64_t i = 0; i < kPingPongBytes; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        slot = testing_support::PatternByte(i);
        full = true;
        changed.notify_all();
        changed.wait(guard, [&] { return !full; });  // the hand-over is synchronous
      }
      std::lock_guard<std::mutex> guard(lock);
      done = true;
      changed.notify_all();
    });
    std::string line;
    for (;;) {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return full || done; });
      if (!full) {
        break;
      }
      tally.Char(slot);
      if (slot == '\n') {
        tally.Line(os::AnsiToUnicode(line));
        line.clear();
      } else {
        line += slot;
      }
      full = false;
      changed.notify_all();
    }
    sender.join();
    std::uint64_t expected_sum = 0;
    for (std::uint64_t i = 0; i < kPingPongBytes; ++i) {
      expected_sum =
          expected_sum * 31 + static_cast<unsigned char>(testing_support::PatternByte(i));
    }
    if (tally.bytes != kPingPongBytes || tally.sum != expected_sum ||
        tally.lines != kPingPongBytes / 64) {
      state.SkipWithError("bytes arrived damaged or incomplete");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPingPongBytes));
}

BENCHMARK(BM_DosCommand)
    ->ArgName("chars")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_QProcess)
    ->ArgName("chars")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_PingPong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TApplication application;  // the user-interface thread's hand-over queue
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
