// Throughput of a child's output delivered byte by byte and line by line on the user-interface
// thread, side by side in one run:
//   DosCommand    TDosCommand with both handlers assigned
//   QProcess      a reader on QProcess giving the same per-byte and per-line callbacks (the same
//                 line assembly and decoding), on the user-interface thread
//   PingPong      two threads that hand each byte over with a condition variable and wait for
//                 the answer: the cost of one synchronous hand-over per byte
// Each child writes 1 MiB of lines of 64 bytes; every run checks that every byte and line came.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_doscmd_throughput
//   build-bench/bench/bench_doscmd_throughput
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "OutputPattern.h"
#include "components/TDosCmd.h"
#include "components/TDosCmdOutput.h"
#include "platform/forms/application.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/text/codepage.h"

namespace {

constexpr std::uint64_t kBytes = 1 << 20;
// The ping-pong hands over fewer bytes (a whole mebibyte takes about a minute); its figure is
// a rate all the same.
constexpr std::uint64_t kPingPongBytes = 64 << 10;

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

std::uint64_t ExpectedSum(std::uint64_t size) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < size; ++i) {
    sum = sum * 31 + static_cast<unsigned char>(testing_support::PatternByte(i));
  }
  return sum;
}

bool Intact(const Tally& tally, std::uint64_t size, benchmark::State& state) {
  const std::uint64_t lines = size / 64;
  if (tally.bytes != size || tally.sum != ExpectedSum(size) || tally.lines != lines ||
      tally.line_units != lines * 63) {
    state.SkipWithError("output arrived damaged or incomplete");
    return false;
  }
  return true;
}

void BM_DosCommand(benchmark::State& state) {
  const UnicodeString command = *os::QuoteProgramName(os::FromUtf8(OUTPUT_CHILD)) + u" pattern:" +
                                os::FromUtf8(std::to_string(kBytes));
  for (auto _ : state) {
    Tally tally;
    TDosCommand runner(nullptr);
    QEventLoop loop;
    runner.SetOnOutputChar([&](TObject*, char c) { tally.Char(c); });
    runner.SetOnOutputLine([&](TObject*, const UnicodeString& line) { tally.Line(line); });
    runner.SetOnTerminate([&](TObject*) { loop.quit(); });
    if (!runner.Execute(command, u"")) {
      state.SkipWithError("cannot start the child");
      return;
    }
    loop.exec();
    if (!Intact(tally, kBytes, state)) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_QProcess(benchmark::State& state) {
  for (auto _ : state) {
    Tally tally;
    TDosLineAssembler lines;
    QProcess process;
    QEventLoop loop;
    process.setProcessChannelMode(QProcess::MergedChannels);
    auto on_char = [&](char c) { tally.Char(c); };
    auto on_line = [&](const UnicodeString& line) { tally.Line(line); };
    auto go_on = [] { return true; };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
      const QByteArray bytes = process.readAllStandardOutput();
      TDosOutputBatch batch;
      lines.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 &batch);
      DeliverDosOutput(batch, on_char, on_line, go_on);
    });
    QObject::connect(&process, &QProcess::finished, [&] {
      TDosOutputBatch batch;
      lines.Finish(&batch);
      DeliverDosOutput(batch, on_char, on_line, go_on);
      loop.quit();
    });
    process.start(QString::fromUtf8(OUTPUT_CHILD),
                  {QStringLiteral("pattern:%1").arg(static_cast<qulonglong>(kBytes))});
    loop.exec();
    if (!Intact(tally, kBytes, state)) {
      return;
    }
  }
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
    if (!Intact(tally, kPingPongBytes, state)) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPingPongBytes));
}

BENCHMARK(BM_DosCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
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
