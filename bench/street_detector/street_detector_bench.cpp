// One street-detector poll, split into its parts: the capture of a client-
// sized image (each X11 source, against a fake_table window on $DISPLAY) and
// the analysis of its board region. The detector runs one poll per table
// every 300 ms on the GUI thread.
//
//   DISPLAY=:N build/bin/bench_street_detector
//
// Without a display only the analysis is measured.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <opencv2/imgproc.hpp>

#include "HUD/street_detector.h"
#include "HUD/x11_window_services.h"
#include "config/paths.h"

namespace {

using namespace velmarn;

// A green table with a row of light cards, in OpenCV's blue-green-red order. Cards are 64 pixels
// wide and start 84 apart, so three of them begin at x 300, 384 and 468 with gaps of 20.
cv::Mat table_image(int cards) {
  cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(52, 110, 26));
  for (int i = 0; i < cards; ++i) {
    cv::rectangle(image, cv::Rect(300 + i * 84, 263, 64, 89), cv::Scalar(236, 242, 242), cv::FILLED);
  }
  return image;
}

// The image is built outside the timed loop. The brightness estimate runs only when the count
// finds no card, so an empty board can cost both steps. The cards counter reports the result next
// to the timing.
void BM_AnalyseBoard(benchmark::State& state) {
  const cv::Mat image = table_image(static_cast<int>(state.range(0)));
  int cards = 0;
  for (auto _ : state) {
    const cv::Mat board = get_board_crop(image, BoardRegion{});
    cards = count_board_cards(board);
    if (cards == 0) cards = estimate_street_by_brightness(board);
    benchmark::DoNotOptimize(cards);
  }
  state.counters["cards"] = cards;
}
BENCHMARK(BM_AnalyseBoard)->Arg(0)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

// Set by main before the benchmarks run; 0 means there is no window to capture.
WindowHandle g_window = 0;
std::shared_ptr<X11WindowServices> g_x11;

void BM_Capture(benchmark::State& state) {
  const auto source = static_cast<CaptureSource>(state.range(0));
  if (g_window == 0) {
    state.SkipWithError("no display: start the benchmark with DISPLAY set");
    return;
  }
  for (auto _ : state) {
    auto image = g_x11->capture(g_window, source);
    if (!image) {
      // SkipWithError does not leave the loop by itself, so the return is needed.
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(image->data.data());
  }
  state.SetLabel(source == CaptureSource::WINDOW_CONTENT ? "Composite pixmap" : "GetImage of the root");
}
BENCHMARK(BM_Capture)
    ->Arg(static_cast<int>(CaptureSource::WINDOW_CONTENT))
    ->Arg(static_cast<int>(CaptureSource::SCREEN_AREA))
    ->Unit(benchmark::kMillisecond);

void BM_CaptureHwnd(benchmark::State& state) {
  if (g_window == 0) {
    state.SkipWithError("no display: start the benchmark with DISPLAY set");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(capture_hwnd(g_window));
}
BENCHMARK(BM_CaptureHwnd)->Unit(benchmark::kMillisecond);

}  // namespace

// The window must exist before the benchmarks run. If X11 or fake_table is not available, g_window
// stays 0: the captures are skipped and the analysis still runs.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QProcess table;
  g_x11 = std::make_shared<X11WindowServices>();
  if (g_x11->available()) {
    set_window_services(g_x11);
    table.start(QString::fromStdString(program_path("fake_table").string()), {"--cards", "3"});
    if (table.waitForReadyRead(10000)) {
      const QByteArray line = table.readLine().trimmed();
      // A line "window 4194311" gives 4194311 after its first 7 characters; text that is no number
      // gives 0, the same as no window.
      if (line.startsWith("window ")) g_window = line.mid(7).toULongLong();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (table.state() != QProcess::NotRunning) {
    // Closing the channel gives fake_table end of file on its standard input, then it has 3
    // seconds to end.
    table.closeWriteChannel();
    table.waitForFinished(3000);
  }
  return 0;
}
