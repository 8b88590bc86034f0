// Throughput of the threaded serial component against the plainest code that could do its work,
// side by side in one run, on one pseudo-terminal pair:
//   Send/ThreadedComm      THmThreadedComm::Send of 256-byte blocks; the far end reads as fast
//                          as it can (4 KiB reads); done when the far end has every byte (the
//                          user-interface thread waits in its event loop meanwhile)
//   Send/PlainLoop         a blocking write() loop of 256-byte blocks on the terminal side
//   Receive/ThreadedComm   the far end writes as fast as it can (4 KiB writes); OnReceive takes
//                          the bytes with Receive on the user-interface thread
//   Receive/PlainLoop      a blocking read() loop of 256-byte reads on the terminal side
//   Buffer/StreamBuffer    THmStreamBuffer write/read cycles of 256 bytes, each under the lock
//                          as the component takes it
//   Buffer/StreamBufferNoLock   the same without the lock
//   Buffer/Ring            a plain ring buffer with memcpy, 256 bytes in and out per cycle
// Every transfer checks that every byte arrived in order.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_hmcomm_throughput
//   build-bench/bench/bench_hmcomm_throughput
#include <QCoreApplication>
#include <QEventLoop>

#include <asm/termbits.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "PtyPorts.h"
#include "components/hmcomm/HmStreamBuffer.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/application/application.h"

namespace {

constexpr std::size_t kBytes = 4 << 20;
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

testing_support::PtyPair& Pty() {
  return g_ports->Pair(1);
}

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
  comm->SetPortNumber(1);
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
  testing_support::PtyPorts ports(1);
  g_ports = &ports;
  benchmark::RegisterBenchmark("Send/ThreadedComm", SendThreadedComm)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("Send/PlainLoop", SendPlainLoop)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("Receive/ThreadedComm", ReceiveThreadedComm)
      ->UseRealTime()
      ->MinTime(2);
  benchmark::RegisterBenchmark("Receive/PlainLoop", ReceivePlainLoop)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("Buffer/StreamBuffer", StreamBufferCycles, true);
  benchmark::RegisterBenchmark("Buffer/StreamBufferNoLock", StreamBufferCycles, false);
  benchmark::RegisterBenchmark("Buffer/Ring", RingCycles);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_ports = nullptr;
  return 0;
}
