// How long one slider step takes, from the handler's start to the view
// repainted, against the rendering sequence alone, on a large picture,
// with the views at 1:1 and with the whole picture fitted into them.
//   slider_step_benchmark [WIDTH HEIGHT | FILE] [STEPS] [native] [spots]   (default 6000 x 4000, 9 steps)
// "native" unchecks 写真の大きさに合わせる before loading, "spots" 顔から目を探す.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSlider>

#include "app/picture_view.h"
#include "imaging/render_result.h"
#include "window_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the callback with indexes 0 to runs - 1, so that it can vary its input, and takes the
// middle of the sorted times, which one slow run hardly moves. With 9 runs that is times[4]; with
// 4 it is times[2], the upper of the middle two. There must be at least one run.
double MedianMilliseconds(int runs, const std::function<void(int)>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    run(i);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  // Has to come before QApplication is constructed, which is when Qt picks its platform. A value
  // already in the environment wins, so the benchmark can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Copied after QApplication has taken its own options out of argc and argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Removes the word it finds, so the flags may stand anywhere and what is left is purely
  // positional.
  const auto take_word = [&](const std::string& word) {
    const auto found = std::find(arguments.begin(), arguments.end(), word);
    if (found == arguments.end()) return false;
    arguments.erase(found);
    return true;
  };
  const bool native = take_word("native"), spots = take_word("spots");
  // atoi gives 0 for text that does not start with a number, so "photo.bmp" counts as a file and
  // "6000" as a width.
  const bool given_file = !arguments.empty() && std::atoi(arguments[0].c_str()) <= 0;
  const int width = !given_file && arguments.size() > 1 ? std::atoi(arguments[0].c_str()) : 6000;
  const int height = !given_file && arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 4000;
  // The step count follows either one file name or a width and a height. A lone number is
  // therefore neither: size and steps keep their defaults.
  const std::size_t steps_at = given_file ? 1 : 2;
  const int steps = arguments.size() > steps_at ? std::atoi(arguments[steps_at].c_str()) : 9;

  QString file_name = QDir::temp().filePath("quorvel_slider_step_benchmark.bmp");
  if (given_file)
    file_name = QString::fromStdString(arguments[0]);
  else
    quorvel::testing::WriteTestPicture(file_name.toStdString(), width, height);
  quorvel::testing::TestWindow window;
  window.form.show();
  if (native) window.Find<QAction>("ScaleMenuItem")->setChecked(false);
  if (spots) window.Find<QAction>("FindEyesMenuItem")->setChecked(false);
  const double load_ms = MedianMilliseconds(1, [&](int) {
    window.form.LoadFile(file_name);
    // Lets the pending repaint happen inside the timed span.
    QApplication::processEvents();
  });
  if (!given_file) QFile::remove(file_name);
  // A failed load shows up as a recorded message box, so it is checked before anything is
  // measured.
  if (!window.dialogs->shown_boxes.empty()) {
    std::fprintf(stderr, "load failed: %s\n", window.dialogs->shown_boxes[0].text.toStdString().c_str());
    return 1;
  }
  quorvel::TMainForm& form = window.form;
  QSlider* roviv = window.Find<QSlider>("RovivTrackBar");
  QSlider* similer = window.Find<QSlider>("SimilerTrackBar");
  quorvel::PictureView* view = window.Find<quorvel::PictureView>("Image");

  // A slider step as the user makes it: the change handler, then the
  // repaint; interleaved with the rendering alone for the same position so
  // that both see the same machine load. Once with the views at 1:1, once
  // with the whole picture fitted into them.
  struct StepTimes {
    double step_ms, render_ms;
  };
  const auto measure_steps = [&]() {
    std::vector<double> step_times, render_times;
    for (int i = 0; i < steps; ++i) {
      // Alternates because QSlider reports a change only when the value differs from the one
      // before.
      const int position = i % 2 == 0 ? -20 : -40;
      step_times.push_back(MedianMilliseconds(1, [&](int) {
        roviv->setValue(position);
        QApplication::processEvents();
      }));
      const quorvel::RenderParameters parameters = quorvel::ParametersFromSliders(position, 100, 100);
      render_times.push_back(MedianMilliseconds(
          1, [&](int) { quorvel::RenderResult(form.ResultBitmap, form.OriginalBitmap, form.MaskBitmap, parameters); }));
    }
    std::sort(step_times.begin(), step_times.end());
    std::sort(render_times.begin(), render_times.end());
    // The two medians are picked separately, so they may come from different steps.
    return StepTimes{step_times[step_times.size() / 2], render_times[render_times.size() / 2]};
  };
  // Hands over the finished result again without rendering, which leaves the cost of the view and
  // its repaint alone.
  const auto measure_show = [&]() {
    return MedianMilliseconds(steps, [&](int) {
      view->ShowPicture(form.ResultBitmap);
      QApplication::processEvents();
    });
  };
  const StepTimes actual_size = measure_steps();
  const double show_ms = measure_show();
  view->FitToWindow();
  // Gets the repaint caused by the switch to fit out of the way, so that the first fitted step is
  // not charged for it.
  QApplication::processEvents();
  const StepTimes fit = measure_steps();
  const double fit_show_ms = measure_show();
  // Read before ShowActualSize replaces the fitted scale.
  const double fit_scale = view->Scale();
  view->ShowActualSize();
  // A third of the steps but no fewer than 3: 9 steps give 3 runs, 30 give 10. The value switches
  // between 80 and 81 so that each run is a change.
  const double pupil_step_ms = MedianMilliseconds(std::max(3, steps / 3), [&](int i) {
    similer->setValue(80 + (i % 2));
    QApplication::processEvents();
  });

  // The height is made a double before multiplying, so a huge picture cannot overflow int; 6000 x
  // 4000 prints as 24.0 MP.
  std::printf("picture                      %d x %d (%.1f MP), eyes: %s, %zu in use\n", form.OriginalBitmap.Width(),
              form.OriginalBitmap.Height(), form.OriginalBitmap.Width() * double(form.OriginalBitmap.Height()) / 1e6,
              spots ? "spots" : "find", form.EyesInUse().size());
  std::printf("load (read, mask, render)    %8.1f ms\n", load_ms);
  std::printf("views at 1:1:\n");
  std::printf("  RenderResult alone         %8.1f ms (median of %d)\n", actual_size.render_ms, steps);
  std::printf("  view handed + repaint      %8.1f ms\n", show_ms);
  // The ratio shows what the handler and repaint add: 60 ms against 50 ms of rendering prints
  // 1.20.
  std::printf("  RovivTrackBar step         %8.1f ms = %.2f x RenderResult\n", actual_size.step_ms,
              actual_size.step_ms / actual_size.render_ms);
  std::printf("views at fit (scale %.4f):\n", fit_scale);
  std::printf("  RenderResult alone         %8.1f ms (median of %d)\n", fit.render_ms, steps);
  std::printf("  view handed + repaint      %8.1f ms\n", fit_show_ms);
  std::printf("  RovivTrackBar step         %8.1f ms = %.2f x RenderResult\n", fit.step_ms,
              fit.step_ms / fit.render_ms);
  std::printf("SimilerTrackBar step (mask)  %8.1f ms\n", pupil_step_ms);
  return 0;
}
