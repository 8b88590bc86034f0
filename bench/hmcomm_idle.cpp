// Processor time of open, idle threaded serial components (ThreadSleep 0): N components on N
// pseudo-terminal pairs, nothing sent or received, the event loop running; the process's CPU time
// (user and system, every thread) over the measured span, as a share of one core.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_hmcomm_idle
//   build-bench/bench/bench_hmcomm_idle 1 10      (components, seconds)
//   build-bench/bench/bench_hmcomm_idle 20 10
#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "PtyPorts.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/application/application.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication qt(argc, argv);
  TApplication application;
  testing_support::PtyPorts ports(count);
  std::vector<std::unique_ptr<HmComm::THmThreadedComm>> comms;
  for (int port = 1; port <= count; ++port) {
    auto comm = std::make_unique<HmComm::THmThreadedComm>(nullptr);
    comm->SetPortNumber(port);
    comm->SetThreadSleep(0);
    if (comm->Open() != 0) {
      std::fprintf(stderr, "COM%d did not open\n", port);
      return 1;
    }
    comms.push_back(std::move(comm));
  }
  // Let the first passes and their notifications settle before measuring.
  QTimer::singleShot(500, &qt, &QCoreApplication::quit);
  qt.exec();
  const double cpu_before = CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  QTimer::singleShot(seconds * 1000, &qt, &QCoreApplication::quit);
  qt.exec();
  const double cpu = CpuSeconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  std::printf(
      "%d idle component(s), ThreadSleep 0: %.3f s CPU in %.2f s = %.2f %% of one core"
      " (%.3f %% per component)\n",
      count, cpu, wall, 100.0 * cpu / wall, 100.0 * cpu / wall / count);
  comms.clear();
  return 0;
}
