// How long the window takes to load a large picture (read, eyes found, eye
// mask, first rendering, both views shown), the first time and again,
// beside each step of it timed alone.
//   load_benchmark [FILE | WIDTH HEIGHT] [LOADS] [spots]   (default a 6000 x 4000 BMP, 5 loads)
// "spots" unchecks 顔から目を探す before loading: the load as it was before
// the finder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <cstring>

#include "app/picture_view.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"
#include "imaging/eye_regions.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "window_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The callable runs once on this thread and the result is wall time. The steady clock never steps
// back, so a change of the system time during a run cannot bend a result.
double Milliseconds(const std::function<void()>& run) {
  const Clock::time_point start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy to sort, so the caller's times stay in pass order and index 0 is still the
// first pass. An even count gives the upper of the two middle values: of 4 times, the third
// smallest. The list must not be empty.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  // Qt picks its platform plugin when the application object is built, so this has to come first.
  // A platform already set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Read after QApplication, which takes Qt's own options out of argv. Dropping the word from argc
  // keeps the parsing below from taking it for a file name or a load count.
  const bool spots = argc > 1 && std::strcmp(argv[argc - 1], "spots") == 0;
  if (spots) --argc;
  QString file_name;
  int next_argument = 1;
  // Two leading positive numbers are a size, anything else is a file: "photo.bmp 7" fails the test
  // because atoi gives 0 for the name, so it means 7 loads of that file.
  if (argc > 2 && std::atoi(argv[1]) > 0 && std::atoi(argv[2]) > 0) {
    file_name = QDir::temp().filePath("quorvel_load_benchmark.bmp");
    quorvel::testing::WriteTestPicture(file_name.toStdString(), std::atoi(argv[1]), std::atoi(argv[2]));
    next_argument = 3;
  } else if (argc > 1) {
    file_name = QString::fromLocal8Bit(argv[1]);
    next_argument = 2;
  } else {
    file_name = QDir::temp().filePath("quorvel_load_benchmark.bmp");
    quorvel::testing::WriteTestPicture(file_name.toStdString(), 6000, 4000);
  }
  // At least two, because the first pass is reported apart and the median of the rest needs a
  // value. The default 5 gives a median over 4.
  const int loads = std::max(2, argc > next_argument ? std::atoi(argv[next_argument]) : 5);

  quorvel::testing::TestWindow window;
  if (spots) window.Find<QAction>("FindEyesMenuItem")->setChecked(false);
  window.form.show();
  // Handles the events of the first show now, so that they are not counted in the first load.
  QApplication::processEvents();
  std::vector<double> load_times;
  for (int i = 0; i < loads; ++i) {
    // Events are processed inside the timed part, so the repainting a load asks for counts as load
    // time.
    load_times.push_back(Milliseconds([&] {
      window.form.LoadFile(file_name);
      QApplication::processEvents();
    }));
    if (!window.dialogs->shown_boxes.empty()) {
      std::fprintf(stderr, "load failed: %s\n", window.dialogs->shown_boxes[0].text.toStdString().c_str());
      return 1;
    }
  }

  // Each step of a load alone, as LoadPicture runs them.
  const quorvel::TMainForm& form = window.form;
  std::vector<double> read, copies, find, mask, render, views;
  // Built outside the timing and kept for all passes, so what the finder sets up at its first use
  // falls on find[0] alone.
  quorvel::FaceFinder finder(quorvel::FaceModelFolder());
  std::vector<quorvel::PlacedEye> eyes;
  quorvel::TRovivBitmap result, eye_mask;  // made on the first pass, reused after
  for (int i = 0; i < loads; ++i) {
    // A new picture in each pass, so the read time includes making its pixels, as in a load.
    quorvel::PixelImage original;
    read.push_back(Milliseconds([&] {
      LoadPictureFile(original, file_name.toStdString());
      original.ConvertTo24Bits();
    }));
    copies.push_back(Milliseconds([&] {
      result.CopyFrom(original);
      // Sized only when the size differs, so copies[0] holds the cost of making the mask and later
      // passes show the cost of reuse.
      if (eye_mask.Width() != original.Width() || eye_mask.Height() != original.Height())
        eye_mask.SetSize(original.Width(), original.Height());
    }));
    // Runs in spots mode too, so this step is still timed there; only the choice of mask below
    // ignores the eyes.
    find.push_back(Milliseconds([&] { eyes = quorvel::FindEyes(finder, original); }));
    mask.push_back(Milliseconds([&] {
      if (spots || eyes.empty())
        BuildEyeMask(eye_mask, original, quorvel::DarknessThreshold(80));
      else
        BuildEyeRegionMask(eye_mask, eyes, 80);
    }));
    render.push_back(Milliseconds(
        [&] { quorvel::RenderResult(result, original, eye_mask, quorvel::ParametersFromSliders(0, 100, 100)); }));
    // Shows the pictures the form kept from its last load, not the ones rendered in this loop.
    views.push_back(Milliseconds([&] {
      window.Find<quorvel::PictureView>("Image")->ShowPicture(form.ResultBitmap);
      window.Find<quorvel::PictureView>("OriginalImage")->ShowPicture(form.OriginalBitmap);
      QApplication::processEvents();
    }));
  }
  // Only a picture under the generated name in the temporary folder is deleted, so a file named on
  // the command line elsewhere is kept.
  if (file_name.startsWith(QDir::tempPath() + "/quorvel_load_benchmark")) QFile::remove(file_name);

  std::printf("picture                          %d x %d (%.1f MP)\n", form.OriginalBitmap.Width(),
              form.OriginalBitmap.Height(), form.OriginalBitmap.Width() * double(form.OriginalBitmap.Height()) / 1e6);
  // Two eyes belong to a face, so half the count is the number of faces: 4 eyes print as 2.
  std::printf("eyes                                    %s, %zu found\n", spots ? "spots" : "find", eyes.size() / 2);
  std::printf("first load (read, mask, render, views)  %8.1f ms\n", load_times[0]);
  std::printf("load again (median of %d)               %8.1f ms\n", loads - 1,
              Median(std::vector<double>(load_times.begin() + 1, load_times.end())));
  std::printf("  read the file into a new picture      %8.1f ms\n", Median(read));
  std::printf("  result copied, mask sized: new       %8.1f ms\n", copies[0]);
  std::printf("  result copied, mask sized: reused    %8.1f ms\n",
              Median(std::vector<double>(copies.begin() + 1, copies.end())));
  std::printf("  eyes found (first: networks set up)   %8.1f ms, first %.1f ms\n",
              Median(std::vector<double>(find.begin() + 1, find.end())), find[0]);
  std::printf("  eye mask (%s)                  %8.1f ms\n", spots || eyes.empty() ? "dark spots" : "eye regions",
              Median(mask));
  std::printf("  rendering                             %8.1f ms\n", Median(render));
  std::printf("  both views shown                      %8.1f ms\n", Median(views));
  return 0;
}
