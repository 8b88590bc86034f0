// The threaded serial component side by side with its yardsticks in one run, on pseudo-terminal
// pairs (COM1 for the kit, a second pair for QSerialPort):
//   RoundTrip/*          16 bytes out to an echo peer and back, one exchange after the other:
//                        THmThreadedComm (Send, OnReceive in the event loop), QSerialPort (write,
//                        readyRead in the event loop), and a raw poll() loop on the terminal
//   Send/*               16 MiB out in 256-byte blocks; the far end reads as fast as it can (4 KiB
//                        reads); done when the far end has every byte (the user-interface thread
//                        waits in its event loop meanwhile): THmThreadedComm, QSerialPort, a
//                        blocking write() loop
//   Receive/*            the far end writes 16 MiB as fast as it can (4 KiB writes); OnReceive
//                        (readyRead) takes the bytes on the user-interface thread; a blocking
//                        read() loop of 256-byte reads
//   LineChange/Simulated a modem-line change on a simulated device (a pseudo-terminal has no
//                        lines) to OnChangeSignal on the user-interface thread
//   Buffer/StreamBuffer  THmStreamBuffer write/read cycles of 256 bytes, each under the lock
//                        as the component takes it; Buffer/StreamBufferNoLock the same without
//                        the lock; Buffer/Ring a plain ring buffer with memcpy, 256 bytes in and
//                        out per cycle
// Every transfer checks that every byte arrived in order. Repetitions run interleaved; compare
// the medians:
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_hmcomm_throughput
//   build-bench/bench/bench_hmcomm_throughput --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   (one command line)
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#ifdef SORIX_BENCH_QSERIALPORT
#include <QSerialPort>
#endif

#include <asm/termbits.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "PtyPorts.h"
#include "components/hmcomm/HmStreamBuffer.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/application/application.h"
#include "platform/os/serial/serial_simulated.h"

namespace {

constexpr std::size_t kBytes = 16 << 20;
constexpr std::size_t kExchange = 16;
constexpr int kKitPort = 1;
constexpr int kPeerPort = 2;
constexpr int kSimulatedPort = 9;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kFarBlock = 4096;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i * 131 + (i >> 10));
  }
  return bytes;
}

const std::string& Payload() {
  static const std::string bytes = Pattern(kBytes);
  return bytes;
}

testing_support::PtyPorts* g_ports = nullptr;

// The pair in use by the benchmark running now.
int g_port = kKitPort;

testing_support::PtyPair& Pty() {
  return g_ports->Pair(g_port);
}

// Takes the pair of a port for one benchmark.
class UsePort {
 public:
  explicit UsePort(int port) { g_port = port; }
  ~UsePort() { g_port = kKitPort; }
  UsePort(const UsePort&) = delete;
  UsePort& operator=(const UsePort&) = delete;
};

// The far end: reads everything that comes (into got) or writes the payload.
std::thread FarEndReads(std::string& got) {
  got.clear();
  got.reserve(kBytes);
  return std::thread([&got] {
    char block[kFarBlock];
    while (got.size() < kBytes) {
      const ssize_t n = ::read(Pty().Master(), block, sizeof block);
      if (n <= 0) {
        break;
      }
      got.append(block, static_cast<std::size_t>(n));
    }
  });
}

std::thread FarEndWrites() {
  return std::thread([] {
    const std::string& bytes = Payload();
    for (std::size_t at = 0; at < kBytes;) {
      const ssize_t n =
          ::write(Pty().Master(), bytes.data() + at, std::min(kFarBlock, kBytes - at));
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
  });
}

void Check(benchmark::State& state, const std::string& got) {
  if (got != Payload()) {
    state.SkipWithError("bytes lost or out of order");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

std::unique_ptr<HmComm::THmThreadedComm> OpenComm() {
  auto comm = std::make_unique<HmComm::THmThreadedComm>(nullptr);
  comm->SetPortNumber(kKitPort);
  comm->SetByteSize(HmComm::hbs8Bits);
  comm->SetCheckParity(false);
  comm->SetBaudRate(230400);
  if (comm->Open() != 0) {
    return nullptr;
  }
  return comm;
}

// The terminal side as a plain program would hold it: blocking, raw, 8 bits.
int PlainTerminal() {
  const int fd = Pty().Observer();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  termios2 t = Pty().Settings();
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CRTSCTS)) | CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  Pty().SetSettings(t);
  return fd;
}

void SendThreadedComm(benchmark::State& state) {
  auto comm = OpenComm();
  if (!comm) {
    state.SkipWithError("open failed");
    return;
  }
  std::string got;
  // The user-interface thread waits in its event loop, as an application's does, until OnSent
  // tells that the send buffer has gone out.
  QEventLoop loop;
  comm->SetOnSent([&](TObject*) {
    if (comm->GetSendCount() == 0) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    std::thread far = FarEndReads(got);
    const std::string& bytes = Payload();
    for (std::size_t at = 0; at < kBytes; at += kBlock) {
      comm->Send(bytes.data() + at, kBlock);
    }
    loop.exec();
    far.join();
  }
  Check(state, got);
  comm->Close();
}

void SendPlainLoop(benchmark::State& state) {
  UsePort use(kPeerPort);
  const int fd = PlainTerminal();
  std::string got;
  for (auto _ : state) {
    std::thread far = FarEndReads(got);
    const std::string& bytes = Payload();
    for (std::size_t at = 0; at < kBytes;) {
      const ssize_t n = ::write(fd, bytes.data() + at, kBlock);
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    far.join();
  }
  Check(state, got);
}

void ReceiveThreadedComm(benchmark::State& state) {
  auto comm = OpenComm();
  if (!comm) {
    state.SkipWithError("open failed");
    return;
  }
  std::string got;
  got.reserve(kBytes);
  QEventLoop loop;
  comm->SetOnReceive([&](TObject*) {
    char block[4096];
    for (std::int32_t n; (n = comm->Receive(block, sizeof block)) > 0;) {
      got.append(block, static_cast<std::size_t>(n));
    }
    if (got.size() >= kBytes) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    got.clear();
    std::thread far = FarEndWrites();
    loop.exec();
    far.join();
  }
  Check(state, got);
  comm->Close();
}

void ReceivePlainLoop(benchmark::State& state) {
  UsePort use(kPeerPort);
  const int fd = PlainTerminal();
  std::string got;
  got.reserve(kBytes);
  for (auto _ : state) {
    got.clear();
    std::thread far = FarEndWrites();
    char block[kBlock];
    while (got.size() < kBytes) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n <= 0) {
        break;
      }
      got.append(block, static_cast<std::size_t>(n));
    }
    far.join();
  }
  Check(state, got);
}

// ---- Round trips ----

// The far end echoes whatever comes, until stopped.
class EchoPeer {
 public:
  EchoPeer()
      : thread_([this] {
          char block[4096];
          while (!stop_) {
            pollfd fd{Pty().Master(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) {
              continue;
            }
            const ssize_t n = ::read(Pty().Master(), block, sizeof block);
            if (n <= 0) {
              break;
            }
            for (ssize_t at = 0; at < n;) {
              const ssize_t w =
                  ::write(Pty().Master(), block + at, static_cast<std::size_t>(n - at));
              if (w <= 0) {
                return;
              }
              at += w;
            }
          }
        }) {}
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
  }
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const char kRequest[kExchange + 1] = "0123456789abcdef";

void RoundTripThreadedComm(benchmark::State& state) {
  auto comm = OpenComm();
  if (!comm) {
    state.SkipWithError("open failed");
    return;
  }
  EchoPeer echo;
  std::string got;
  QEventLoop loop;
  comm->SetOnReceive([&](TObject*) {
    char block[64];
    for (std::int32_t n; (n = comm->Receive(block, sizeof block)) > 0;) {
      got.append(block, static_cast<std::size_t>(n));
    }
    if (got.size() >= kExchange) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    got.clear();
    comm->Send(kRequest, kExchange);
    loop.exec();
    if (got != kRequest) {
      state.SkipWithError("wrong echo");
      break;
    }
  }
  comm->Close();
}

void RoundTripPollLoop(benchmark::State& state) {
  UsePort port(kPeerPort);
  const int fd = PlainTerminal();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  EchoPeer echo;
  for (auto _ : state) {
    if (::write(fd, kRequest, kExchange) != static_cast<ssize_t>(kExchange)) {
      state.SkipWithError("write failed");
      break;
    }
    std::size_t got = 0;
    char block[64];
    while (got < kExchange) {
      pollfd one{fd, POLLIN, 0};
      ::poll(&one, 1, -1);
      const ssize_t n = ::read(fd, block + got, sizeof block - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      }
    }
    if (std::string(block, got) != kRequest) {
      state.SkipWithError("wrong echo");
      break;
    }
  }
}

// ---- A modem-line change to OnChangeSignal, on a driver that signals one ----

void LineChangeSimulated(benchmark::State& state) {
  os::ScopedSimulatedDevice device(kSimulatedPort);
  HmComm::THmThreadedComm comm(nullptr);
  comm.SetPortNumber(kSimulatedPort);
  if (comm.Open() != 0) {
    state.SkipWithError("open failed");
    return;
  }
  using Clock = std::chrono::steady_clock;
  QEventLoop loop;
  Clock::time_point told{};
  bool cts = false;
  comm.SetOnChangeSignal([&](TObject*, HmComm::THmCommEvents events) {
    if (events.Contains(HmComm::hevCts) && comm.Signals().Contains(HmComm::hevCts) == cts) {
      told = Clock::now();
      loop.quit();
    }
  });
  // The first pass's notice of the lines that are on.
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  for (auto _ : state) {
    cts = !cts;
    const Clock::time_point changed = Clock::now();
    device->SetModemStatus(cts ? MS_CTS_ON : 0);
    loop.exec();
    state.SetIterationTime(std::chrono::duration<double>(told - changed).count());
  }
  comm.Close();
}

#ifdef SORIX_BENCH_QSERIALPORT
// ---- QSerialPort, the yardstick, on the second pair ----

// Null with the reason in *why when the port does not open.
std::unique_ptr<QSerialPort> OpenPeer(std::string* why) {
  auto port = std::make_unique<QSerialPort>(QString::fromStdString(Pty().Terminal()));
  port->setBaudRate(230400);
  port->setDataBits(QSerialPort::Data8);
  port->setParity(QSerialPort::NoParity);
  port->setFlowControl(QSerialPort::NoFlowControl);
  if (!port->open(QIODevice::ReadWrite)) {
    *why = "open failed: " + port->errorString().toStdString();
    return nullptr;
  }
  return port;
}

void RoundTripQSerialPort(benchmark::State& state) {
  UsePort use(kPeerPort);
  std::string why;
  auto port = OpenPeer(&why);
  if (!port) {
    state.SkipWithError(why.c_str());
    return;
  }
  EchoPeer echo;
  std::string got;
  QEventLoop loop;
  QObject::connect(port.get(), &QSerialPort::readyRead, [&] {
    const QByteArray bytes = port->readAll();
    got.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (got.size() >= kExchange) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    got.clear();
    port->write(kRequest, kExchange);
    loop.exec();
    if (got != kRequest) {
      state.SkipWithError("wrong echo");
      break;
    }
  }
}

void SendQSerialPort(benchmark::State& state) {
  UsePort use(kPeerPort);
  std::string why;
  auto port = OpenPeer(&why);
  if (!port) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::string got;
  QEventLoop loop;
  std::size_t written = 0;
  QObject::connect(port.get(), &QSerialPort::bytesWritten, [&](qint64 n) {
    written += static_cast<std::size_t>(n);
    if (written >= kBytes) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    written = 0;
    std::thread far = FarEndReads(got);
    const std::string& bytes = Payload();
    for (std::size_t at = 0; at < kBytes; at += kBlock) {
      port->write(bytes.data() + at, kBlock);
    }
    loop.exec();
    far.join();
  }
  Check(state, got);
}

void ReceiveQSerialPort(benchmark::State& state) {
  UsePort use(kPeerPort);
  std::string why;
  auto port = OpenPeer(&why);
  if (!port) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::string got;
  got.reserve(kBytes);
  QEventLoop loop;
  QObject::connect(port.get(), &QSerialPort::readyRead, [&] {
    const QByteArray bytes = port->readAll();
    got.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (got.size() >= kBytes) {
      loop.quit();
    }
  });
  for (auto _ : state) {
    got.clear();
    std::thread far = FarEndWrites();
    loop.exec();
    far.join();
  }
  Check(state, got);
}
#endif

// ---- Buffers: one cycle writes 256 bytes and reads them back ----

constexpr std::int64_t kCyclesPerIteration = 1000;
using Block = std::array<char, kBlock>;

Block NumberedBlock() {
  Block block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<char>(i);
  }
  return block;
}

// The last block read must be the one written; the rate counts both directions' bytes once.
void CheckCycles(benchmark::State& state, const Block& in, const Block& out) {
  if (out != in) {
    state.SkipWithError("bytes changed");
  }
  state.SetBytesProcessed(state.iterations() * kCyclesPerIteration * kBlock);
}

void StreamBufferCycles(benchmark::State& state, bool locked) {
  HmComm::THmStreamBuffer buffer;
  const Block in = NumberedBlock();
  Block out{};
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kCyclesPerIteration; ++i) {
      if (locked) {
        buffer.Acquire();
      }
      buffer.Write(in.data(), kBlock);
      if (locked) {
        buffer.Release();
        buffer.Acquire();
      }
      buffer.Read(out.data(), kBlock);
      if (locked) {
        buffer.Release();
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  CheckCycles(state, in, out);
}

// The yardstick: a fixed ring of 4 KiB, head and tail indices, memcpy in two parts at the wrap.
class RingBuffer {
 public:
  std::size_t Write(const char* bytes, std::size_t count) {
    count = std::min(count, kSize - used_);
    const std::size_t tail = (head_ + used_) % kSize;
    const std::size_t first = std::min(count, kSize - tail);
    std::memcpy(ring_.data() + tail, bytes, first);
    std::memcpy(ring_.data(), bytes + first, count - first);
    used_ += count;
    return count;
  }
  std::size_t Read(char* bytes, std::size_t count) {
    count = std::min(count, used_);
    const std::size_t first = std::min(count, kSize - head_);
    std::memcpy(bytes, ring_.data() + head_, first);
    std::memcpy(bytes + first, ring_.data(), count - first);
    head_ = (head_ + count) % kSize;
    used_ -= count;
    return count;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::array<char, kSize> ring_{};
  std::size_t head_ = 0;
  std::size_t used_ = 0;
};

void RingCycles(benchmark::State& state) {
  RingBuffer ring;
  const Block in = NumberedBlock();
  Block out{};
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kCyclesPerIteration; ++i) {
      ring.Write(in.data(), kBlock);
      ring.Read(out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  CheckCycles(state, in, out);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication qt(argc, argv);
  TApplication application;
  testing_support::PtyPorts ports(2);
  g_ports = &ports;
  const auto transfer = [](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->MinTime(1);
  };
  benchmark::RegisterBenchmark("RoundTrip/ThreadedComm", RoundTripThreadedComm)->UseRealTime();
  benchmark::RegisterBenchmark("RoundTrip/PollLoop", RoundTripPollLoop)->UseRealTime();
  transfer("Send/ThreadedComm", SendThreadedComm);
  transfer("Send/PlainLoop", SendPlainLoop);
  transfer("Receive/ThreadedComm", ReceiveThreadedComm);
  transfer("Receive/PlainLoop", ReceivePlainLoop);
#ifdef SORIX_BENCH_QSERIALPORT
  benchmark::RegisterBenchmark("RoundTrip/QSerialPort", RoundTripQSerialPort)->UseRealTime();
  transfer("Send/QSerialPort", SendQSerialPort);
  transfer("Receive/QSerialPort", ReceiveQSerialPort);
#endif
  benchmark::RegisterBenchmark("LineChange/Simulated", LineChangeSimulated)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Buffer/StreamBuffer", StreamBufferCycles, true);
  benchmark::RegisterBenchmark("Buffer/StreamBufferNoLock", StreamBufferCycles, false);
  benchmark::RegisterBenchmark("Buffer/Ring", RingCycles);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_ports = nullptr;
  return 0;
}
