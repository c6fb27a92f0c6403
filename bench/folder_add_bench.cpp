// Adds a generated tree of small files of mixed kinds (WAV, FLAC, MP3, Ogg,
// MIDI, and text files among them) the way a folder dropped on the dialog is
// added, and prints files per second and the longest time the dialog's
// thread was kept from its events meanwhile (goal: under 100 ms).
//
//   folder_add_bench [files=2000]
//
// First the adding job alone (the probing itself), then the dialog on Qt's
// offscreen platform with a 1 ms timer on its thread: the longest gap
// between two of its ticks is the longest the window could not answer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "bench/bench_timing.h"
#include "probe/adding_job.h"
#include "support/folder_tree_fixture.h"
#include "support/wav_fixture.h"
#include "ui/main_window.h"
#include "ui/file_list_model.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBlockedGoalMs = 100.0;
constexpr int kWatchPeriodMs = 1;

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  fixture::TempDir dir;
  // The dialog reads (and never writes, unless closed by the user) its
  // settings: keep the real ones out of reach.
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const fs::path tree = dir / "Library";
  auto start = std::chrono::steady_clock::now();
  const size_t audio = fixture::MakeBigTree(tree, count);
  std::printf("tree: %zu files (%zu audio) in %.2f s\n", count, audio, bench::SecondsSince(start));

  {
    AddingJob job;
    start = std::chrono::steady_clock::now();
    job.Add({tree});
    job.WaitUntilIdle();
    const double seconds = bench::SecondsSince(start);
    const size_t listed = job.TakeEntries().size();
    std::printf("adding job alone:  %zu listed in %.2f s, %.0f files/s\n", listed, seconds, count / seconds);
  }

  QApplication app(argc, argv);
  MainWindow dialog;
  dialog.show();
  QCoreApplication::processEvents();

  QElapsedTimer sinceTick;
  qint64 longestGapMs = 0;
  QTimer watch;
  watch.setInterval(kWatchPeriodMs);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, sinceTick.restart());
  });
  watch.start();
  sinceTick.start();

  start = std::chrono::steady_clock::now();
  QElapsedTimer call;
  call.start();
  dialog.AddFiles({QString::fromStdString(tree.string())});
  const qint64 callMs = call.elapsed();
  while (dialog.isAdding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = bench::SecondsSince(start);
  watch.stop();

  const int rows = dialog.fileModel()->rowCount();
  std::printf("dialog:            %d rows in %.2f s, %.0f files/s\n", rows, seconds, count / seconds);
  std::printf("dialog's thread:   AddFiles returned after %lld ms; longest time without events %lld ms "
              "(goal under %.0f ms: %s)\n",
              static_cast<long long>(callMs), static_cast<long long>(longestGapMs), kBlockedGoalMs,
              longestGapMs < kBlockedGoalMs ? "met" : "MISSED");
  std::printf("status line:       %s\n", dialog.statusText().toStdString().c_str());
  std::printf("peak memory:       %ld KiB\n", bench::PeakKiB());
  return longestGapMs < kBlockedGoalMs ? 0 : 1;
}
