// Processor time and wake-ups of open, idle serial ports: N threaded serial components
// (ThreadSleep 0) on N pseudo-terminal pairs, against N QSerialPort objects on N other pairs when
// Qt Serial Port is installed; nothing sent or received, the event loop running. Over each
// measured span: the process's CPU time (user and system, every thread) as a share of one core,
// and its context switches (voluntary and not, every thread: each is a thread woken or put off)
// per second, both per port. The kit and the yardstick take turns, round after round; the
// medians are printed.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_hmcomm_idle
//   build-bench/bench/bench_hmcomm_idle 1 5 5      (ports, seconds per span, rounds)
//   build-bench/bench/bench_hmcomm_idle 20 5 5
#include <QCoreApplication>
#include <QTimer>

#ifdef SORIX_BENCH_QSERIALPORT
#include <QSerialPort>
#endif

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PtyPorts.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/application/application.h"

namespace {

struct Usage {
  double cpu = 0;       // seconds
  double switches = 0;  // context switches
};

Usage Now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
          static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

void RunLoop(QCoreApplication& qt, int ms) {
  QTimer::singleShot(ms, &qt, &QCoreApplication::quit);
  qt.exec();
}

struct Span {
  double core_percent = 0;  // per port
  double wakeups = 0;       // per port and second
};

// Opens the ports (open() false: stop), lets them settle, measures one span, closes them.
Span Measure(QCoreApplication& qt, int ports, int seconds, const std::function<bool()>& open,
             const std::function<void()>& close) {
  if (!open()) {
    std::fprintf(stderr, "a port did not open\n");
    std::exit(1);
  }
  RunLoop(qt, 300);  // the first passes and their notifications
  const Usage before = Now();
  const auto wall_before = std::chrono::steady_clock::now();
  RunLoop(qt, seconds * 1000);
  const Usage after = Now();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  close();
  return {100.0 * (after.cpu - before.cpu) / wall / ports,
          (after.switches - before.switches) / wall / ports};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Print(const char* name, const std::vector<Span>& spans) {
  std::vector<double> core;
  std::vector<double> wakeups;
  for (const Span& s : spans) {
    core.push_back(s.core_percent);
    wakeups.push_back(s.wakeups);
  }
  std::printf("%-22s %9.4f %% of a core, %8.1f wake-ups/s per port (median of %zu)\n", name,
              Median(core), Median(wakeups), spans.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication qt(argc, argv);
  TApplication application;
  // COM1..COMn for the kit, COM(n+1)..COM(2n) for the yardstick.
  testing_support::PtyPorts ports(2 * count);

  std::vector<std::unique_ptr<HmComm::THmThreadedComm>> comms;
  const auto open_kit = [&] {
    for (int port = 1; port <= count; ++port) {
      auto comm = std::make_unique<HmComm::THmThreadedComm>(nullptr);
      comm->SetPortNumber(port);
      comm->SetThreadSleep(0);
      if (comm->Open() != 0) {
        return false;
      }
      comms.push_back(std::move(comm));
    }
    return true;
  };
  const auto close_kit = [&] { comms.clear(); };
#ifdef SORIX_BENCH_QSERIALPORT
  std::vector<std::unique_ptr<QSerialPort>> peers;
  const auto open_peer = [&] {
    for (int port = count + 1; port <= 2 * count; ++port) {
      auto peer =
          std::make_unique<QSerialPort>(QString::fromStdString(ports.Pair(port).Terminal()));
      if (!peer->open(QIODevice::ReadWrite)) {
        return false;
      }
      QObject::connect(peer.get(), &QSerialPort::readyRead, [p = peer.get()] { p->readAll(); });
      peers.push_back(std::move(peer));
    }
    return true;
  };
  const auto close_peer = [&] { peers.clear(); };
#endif
  std::vector<Span> kit;
  std::vector<Span> peer;
  for (int round = 0; round < rounds; ++round) {
    // Turns alternate, so that a drift of the machine weighs on both alike.
    const bool kit_first = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == kit_first) {
        kit.push_back(Measure(qt, count, seconds, open_kit, close_kit));
      } else {
#ifdef SORIX_BENCH_QSERIALPORT
        peer.push_back(Measure(qt, count, seconds, open_peer, close_peer));
#endif
      }
    }
  }
  std::printf("%d idle port(s), ThreadSleep 0, %d s spans:\n", count, seconds);
  Print("THmThreadedComm", kit);
#ifdef SORIX_BENCH_QSERIALPORT
  Print("QSerialPort", peer);
#endif
  return 0;
}
