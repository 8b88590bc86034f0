// Adding 100 000 strings one by one, side by side in one run:
//   ListBoxEx     TListBoxEx through Items->Add: each string goes through the list box's message
//                 dispatch, is fetched back and measured, and widens the extent when it is wider
//   QListWidget   a plain Qt list widget, addItem per string
//   Measure       the floor under ListBoxEx: measuring each string once with QFontMetrics in the
//                 list box's font, nothing else
// Each list comes in two forms: the additions alone (shown:0), and the additions followed by the
// events that lay the list out and paint it on a shown window (shown:1), which is what a user waits
// for. The strings are the same for both: 8 to 120 characters, of words and digits. Offscreen.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_listboxex_add
//   build-bench/bench/bench_listboxex_add --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <stdlib.h>
#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/ListBoxEx.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"

namespace {

constexpr int kStrings = 100000;

const std::vector<UnicodeString>& Strings() {
  static const std::vector<UnicodeString> strings = [] {
    std::vector<UnicodeString> made;
    made.reserve(kStrings);
    std::uint32_t seed = 12345;
    const char16_t* words[] = {u"firmware ", u"device ", u"COM3 ", u"update ",
                               u"sound ",    u"Sorix ",  u"port ", u"ok "};
    for (int i = 0; i < kStrings; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::size_t length = 8 + (seed >> 8) % 113;
      UnicodeString text;
      for (std::uint32_t w = seed; text.size() < length; w = w * 31 + 7) {
        text += words[(w >> 4) % 8];
        text += static_cast<char16_t>(u'0' + w % 10);
      }
      text.resize(length);
      made.push_back(std::move(text));
    }
    return made;
  }();
  return strings;
}

const std::vector<QString>& QStrings() {
  static const std::vector<QString> strings = [] {
    std::vector<QString> made;
    made.reserve(kStrings);
    for (const UnicodeString& text : Strings()) {
      made.push_back(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    }
    return made;
  }();
  return strings;
}

// Lets the shown window lay out and paint what was added.
void Settle() {
  QApplication::processEvents();
  QApplication::processEvents();
}

void BM_ListBoxEx(benchmark::State& state) {
  const bool show = state.range(0) != 0;
  const std::vector<UnicodeString>& strings = Strings();
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(400);
    form->SetClientHeight(300);
    auto* list = new TListBoxEx(form.get());
    list->SetParent(form.get());
    list->SetBounds(8, 8, 380, 280);
    if (show) {
      form->Show();
      Settle();
    }
    state.ResumeTiming();
    for (const UnicodeString& text : strings) {
      list->Items()->Add(text);
    }
    if (show) {
      Settle();
    }
    state.PauseTiming();
    if (list->Items()->Count() != kStrings || list->WidestWidth() <= 0) {
      state.SkipWithError("the strings did not all arrive");
    }
    form.reset();
    state.ResumeTiming();
  }
}

void BM_QListWidget(benchmark::State& state) {
  const bool show = state.range(0) != 0;
  const std::vector<QString>& strings = QStrings();
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    auto* list = new QListWidget(window.get());
    list->setGeometry(8, 8, 380, 280);
    if (show) {
      window->show();
      Settle();
    }
    state.ResumeTiming();
    for (const QString& text : strings) {
      list->addItem(text);
    }
    if (show) {
      Settle();
    }
    state.PauseTiming();
    if (list->count() != kStrings) {
      state.SkipWithError("the strings did not all arrive");
    }
    window.reset();
    state.ResumeTiming();
  }
}

void BM_Measure(benchmark::State& state) {
  const std::vector<QString>& strings = QStrings();
  TForm form(nullptr);
  const QFontMetrics metrics(forms::ToQFont(*form.Font()));
  for (auto _ : state) {
    long long total = 0;
    for (const QString& text : strings) {
      total += metrics.horizontalAdvance(text);
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ListBoxEx)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_QListWidget)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  TApplication application;  // the user-interface thread's hand-over queue
  Strings();
  QStrings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
