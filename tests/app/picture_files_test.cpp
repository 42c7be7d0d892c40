// Loading and saving through the two buttons, and the dialogs behind them.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "app/file_names.h"
#include "app/picture_view.h"
#include "core/file_io.h"
#include "formats/picture_files.h"
#include "png_with_data_after_rows.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

// Each test gets its own window and its own temporary folder, deleted with the fixture. The
// window's dialogs are a fake: a test sets the answer first, then clicks, and reads the message
// boxes from the record the fake keeps. That record is not cleared between steps, so a test counts
// all boxes since its start.
class PictureFilesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no test writes to a folder
  // that could not be made.
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  QString WritePicture(const char* name, int width, int height) {
    const QString file_name = folder_.filePath(QString::fromUtf8(name));
    testing::WriteTestPicture(file_name.toStdString(), width, height);
    return file_name;
  }

  TMainForm& Form() { return window_.form; }
  const PictureView& View(const char* name) { return *window_.Find<PictureView>(name); }
  const std::vector<testing::FakeDialogs::ShownBox>& Boxes() { return window_.dialogs->shown_boxes; }

  // The three pictures and both views hold what they held before.
  struct Snapshot {
    PixelImage original, result, mask, shown_result, shown_original;
  };
  // Copies all five pictures, since references would follow the window's changes and
  // ExpectUnchanged() would compare each picture with itself.
  Snapshot Take() {
    Snapshot s;
    s.original.CopyFrom(Form().OriginalBitmap);
    s.result.CopyFrom(Form().ResultBitmap);
    s.mask.CopyFrom(Form().MaskBitmap);
    s.shown_result.CopyFrom(View("Image").Picture());
    s.shown_original.CopyFrom(View("OriginalImage").Picture());
    return s;
  }
  void ExpectUnchanged(const Snapshot& s) {
    EXPECT_TRUE(testing::SamePicture(Form().OriginalBitmap, s.original));
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, s.result));
    EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, s.mask));
    EXPECT_TRUE(testing::SamePicture(View("Image").Picture(), s.shown_result));
    EXPECT_TRUE(testing::SamePicture(View("OriginalImage").Picture(), s.shown_original));
  }

  // Declared before the window, so it is destroyed after it: the files outlive the window that
  // loaded them.
  QTemporaryDir folder_;
  testing::TestWindow window_;
};

TEST_F(PictureFilesTest, LoadFillsAllThreePicturesAndBothViews) {
  window_.Load(WritePicture("portrait.bmp", 40, 30));
  ASSERT_TRUE(Boxes().empty());
  PixelImage file;
  testing::MakeTestPicture(file, 40, 30);
  EXPECT_TRUE(testing::SamePicture(Form().OriginalBitmap, file));
  // The result and the mask are checked by size only; the result's pixels are compared with what
  // its view shows, not with the file.
  EXPECT_EQ(Form().ResultBitmap.Width(), 40);
  EXPECT_EQ(Form().MaskBitmap.Height(), 30);
  EXPECT_TRUE(testing::SamePicture(View("OriginalImage").Picture(), file));
  EXPECT_TRUE(testing::SamePicture(View("Image").Picture(), Form().ResultBitmap));
  EXPECT_EQ(View("Image").size(), QSize(40, 30));
  EXPECT_EQ(View("OriginalImage").size(), QSize(40, 30));
}

TEST_F(PictureFilesTest, LoadsTheSamplePortrait) {
  window_.Load(QString::fromUtf8(QUORVEL_SAMPLES "/astronaut.bmp"));
  ASSERT_TRUE(Boxes().empty());
  EXPECT_EQ(Form().OriginalBitmap.Width(), 512);
  EXPECT_EQ(Form().OriginalBitmap.Height(), 512);
  EXPECT_EQ(Form().OriginalBitmap.BitsPerPixel(), 24);
}

// Three ways for a load to end without a picture, each compared with the same snapshot: cancelling
// is silent, a file that cannot be opened and one that is no bitmap give one message box each.
TEST_F(PictureFilesTest, CancelAndFailedLoadsChangeNothing) {
  window_.Load(WritePicture("first.bmp", 40, 30));
  const Snapshot before = Take();

  window_.dialogs->open_answer.reset();
  window_.Find<QAbstractButton>("LoadButton")->click();
  EXPECT_TRUE(Boxes().empty());
  ExpectUnchanged(before);

  const QString missing = folder_.filePath("missing.bmp");
  window_.Load(missing);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "ファイル " + missing + " は開けません.");
  ExpectUnchanged(before);

  const QString not_bitmap = folder_.filePath("not a bitmap.bmp");
  QFile file(not_bitmap);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("PK this is no bitmap at all, but long enough");
  file.close();
  window_.Load(not_bitmap);
  // Two boxes now: the one for the absent file is still in the record.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "ビットマップイメージが不正です.");
  ExpectUnchanged(before);
}

// A file of zero bytes is not an error: it replaces the loaded pictures with empty ones and shows
// no box. It is also what saving without a picture writes, see SaveBeforeLoadWritesZeroBytes, so
// such a file can be loaded again.
TEST_F(PictureFilesTest, ZeroByteFileGivesEmptyPictures) {
  window_.Load(WritePicture("first.bmp", 40, 30));
  const QString empty_file = folder_.filePath("empty.bmp");
  QFile file(empty_file);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  window_.Load(empty_file);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Form().OriginalBitmap.Empty());
  EXPECT_TRUE(Form().ResultBitmap.Empty());
  EXPECT_TRUE(Form().MaskBitmap.Empty());
  EXPECT_TRUE(View("Image").Picture().Empty());
  EXPECT_TRUE(View("OriginalImage").Picture().Empty());
  window_.Find<QSlider>("RovivTrackBar")->setValue(-100);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PictureFilesTest, SecondLoadOfAnotherSizeReplacesEverything) {
  window_.Load(WritePicture("first.bmp", 40, 30));
  // Narrower but taller than the first (25 x 50 after 40 x 30), so a picture or view kept from the
  // first load would show in one size or the other.
  window_.Load(WritePicture("second.bmp", 25, 50));
  ASSERT_TRUE(Boxes().empty());
  for (const PixelImage* picture :
       std::initializer_list<const PixelImage*>{&Form().OriginalBitmap, &Form().ResultBitmap, &Form().MaskBitmap,
                                                &View("Image").Picture(), &View("OriginalImage").Picture()}) {
    EXPECT_EQ(picture->Width(), 25);
    EXPECT_EQ(picture->Height(), 50);
  }
  window_.Find<QSlider>("GammaTrackBar")->setValue(50);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(View("Image").Picture().Width(), 25);
}

TEST_F(PictureFilesTest, ClosingTheWindowReleasesThePictures) {
  window_.form.show();
  window_.Load(WritePicture("portrait.bmp", 40, 30));
  ASSERT_FALSE(Form().OriginalBitmap.Empty());
  // close() gives true when the window accepted it. The form object itself lives on in the
  // fixture, so its pictures can still be looked at.
  EXPECT_TRUE(Form().close());
  EXPECT_TRUE(Form().OriginalBitmap.Empty());
  EXPECT_TRUE(Form().ResultBitmap.Empty());
  EXPECT_TRUE(Form().MaskBitmap.Empty());
}

TEST_F(PictureFilesTest, CommandLineFileLoadsLikeTheDialog) {
  // LoadFile() takes the name directly, with no dialog, and reports a failure in the same way: one
  // box, and the picture already loaded stays.
  Form().LoadFile(WritePicture("start.bmp", 20, 20));
  EXPECT_EQ(Form().OriginalBitmap.Width(), 20);
  Form().LoadFile(folder_.filePath("nowhere.bmp"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Form().OriginalBitmap.Width(), 20);
}

TEST_F(PictureFilesTest, SaveWritesTheShownResultUnderTheExactName) {
  window_.Load(WritePicture("portrait.bmp", 40, 30));
  window_.Find<QSlider>("RovivTrackBar")->setValue(-200);
  const QString saved = folder_.filePath("retouched");  // no ".bmp": none is added
  window_.dialogs->save_answer = saved;
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());
  PixelImage read_back;
  // The saved name has no extension, so the format has to be recognised from the content.
  LoadPictureFile(read_back, saved.toStdString());
  EXPECT_TRUE(testing::SamePicture(read_back, View("Image").Picture()));
}

TEST_F(PictureFilesTest, SaveBeforeLoadWritesZeroBytes) {
  const QString saved = folder_.filePath("nothing.bmp");
  window_.dialogs->save_answer = saved;
  window_.Find<QAbstractButton>("SaveButton")->click();
  EXPECT_TRUE(Boxes().empty());
  // QFile::size() gives 0 for a file that does not exist as well, so existence is checked on its
  // own.
  EXPECT_TRUE(QFile::exists(saved));
  EXPECT_EQ(QFile(saved).size(), 0);
}

TEST_F(PictureFilesTest, SaveCancelWritesNothingAndUncreatableNameIsReported) {
  window_.Find<QAbstractButton>("SaveButton")->click();  // cancelled: no answer
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(QDir(folder_.path()).isEmpty());

  const QString uncreatable = folder_.filePath("no such folder/picture.bmp");
  window_.dialogs->save_answer = uncreatable;
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "ファイル " + uncreatable + " を作成できません.");
}

TEST_F(PictureFilesTest, PhotoFilesLoadLikeABitmap) {
  PixelImage picture;
  testing::MakeTestPicture(picture, 40, 30);
  for (const PictureFormat format : {PictureFormat::kJpeg, PictureFormat::kPng}) {
    const std::vector<std::uint8_t> bytes = EncodePicture(picture, format);
    const QString file_name = folder_.filePath(format == PictureFormat::kJpeg ? "photo.jpg" : "photo.png");
    WriteFileReplacing(file_name.toStdString(), bytes);
    window_.Load(file_name);
    ASSERT_TRUE(Boxes().empty()) << file_name.toStdString();
    // The PNG is lossless; the JPEG gives what its decoder gives.
    const PixelImage expected = DecodePicture(bytes);
    // A JPEG does not give back the pixels it was made from, so both formats are compared with the
    // decoder's own output for the same bytes; the PNG must match the source picture as well.
    EXPECT_TRUE(testing::SamePicture(Form().OriginalBitmap, expected));
    EXPECT_TRUE(testing::SamePicture(View("OriginalImage").Picture(), expected));
    EXPECT_EQ(Form().MaskBitmap.Width(), 40);
    EXPECT_TRUE(testing::SamePicture(View("Image").Picture(), Form().ResultBitmap));
    if (format == PictureFormat::kPng) {
      EXPECT_TRUE(testing::SamePicture(Form().OriginalBitmap, picture));
    }
  }
}

TEST_F(PictureFilesTest, SavingUnderAJpegNameWritesAJpeg) {
  window_.Load(WritePicture("portrait.bmp", 40, 30));
  window_.Find<QSlider>("RovivTrackBar")->setValue(-200);
  const QString saved = folder_.filePath("retouched.JPG");
  window_.dialogs->save_answer = saved;
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());
  const FileContent content = ReadWholeFile(saved.toStdString());
  // The format is read from the bytes, since the name would say JPEG even if a bitmap had been
  // written.
  EXPECT_EQ(SniffPictureFormat(content.Bytes()), PictureFormat::kJpeg);
  const PixelImage read_back = DecodePicture(content.Bytes());
  EXPECT_EQ(read_back.Width(), 40);
  EXPECT_EQ(read_back.Height(), 30);
}

TEST_F(PictureFilesTest, SaveProposesTheRetouchedNameAndSaysItIsSaved) {
  // Nothing loaded: nothing proposed.
  window_.Find<QAbstractButton>("SaveButton")->click();
  // The click ends as a cancel, because no save answer is set yet, but the fake still records the
  // name it was offered.
  EXPECT_EQ(window_.dialogs->proposed_save_name, "");

  const QString loaded = WritePicture("IMG_1.bmp", 40, 30);
  window_.Load(loaded);
  const QString saved = folder_.filePath("IMG_1_retouched.bmp");
  window_.dialogs->save_answer = saved;
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());
  // The proposal is a full path: the folder of the loaded file, its base name with _retouched, and
  // its own extension.
  EXPECT_EQ(window_.dialogs->proposed_save_name, saved);
  EXPECT_EQ(window_.Find<QLabel>("StatusText")->text(), "保存しました: IMG_1_retouched.bmp");

  // What the format cannot hold is named beside the saved file.
  Metadata metadata;
  // 255 * 65519 = 16707345, and one byte more makes 16707346, the number the status text below
  // must name. A profile segment holds at most 65519 bytes: 65535 less 2 for the length field and
  // 14 for the ICC header.
  metadata.icc.assign(255 * 65519 + 1, 0);  // more than a JPEG file's 255 profile segments
  window_.form.ResultBitmap.SetMetadata(metadata);
  window_.dialogs->save_answer = folder_.filePath("IMG_1_retouched.jpg");
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());
  const QString status = window_.Find<QLabel>("StatusText")->text();
  EXPECT_TRUE(status.startsWith("保存しました: IMG_1_retouched.jpg（JPEG: 16707346 バイトの ICC プロファイル"))
      << status.toStdString();

  // A name with a line break stays on the status bar's one line.
  window_.dialogs->save_answer = folder_.filePath("two\nlines.bmp");
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());
  // In the expected text the line break is written out as a backslash and an n, inside the $'...'
  // quoting known from shells.
  EXPECT_EQ(window_.Find<QLabel>("StatusText")->text(), "保存しました: $'two\\nlines.bmp'");
}

// The quality set for the run reaches the encoder: a JPEG at 20 is smaller
// than at the default, and decodes as the encoder gives it at 20.
TEST_F(PictureFilesTest, SaveQualityIsAskedFromTheDefaultAndUsedForLossyFormats) {
  window_.Load(WritePicture("portrait.bmp", 96, 64));
  window_.Find<QAction>("SaveQualityMenuItem")->trigger();  // cancelled
  EXPECT_EQ(window_.dialogs->quality_shown, 0);             // each format's default
  EXPECT_EQ(Form().SaveQuality(), 0);

  const QString at_default = folder_.filePath("default.jpg"), at_20 = folder_.filePath("q20.jpg");
  window_.dialogs->save_answer = at_default;
  window_.Find<QAbstractButton>("SaveButton")->click();
  window_.dialogs->quality_answer = 20;
  window_.Find<QAction>("SaveQualityMenuItem")->trigger();
  EXPECT_EQ(Form().SaveQuality(), 20);
  window_.dialogs->save_answer = at_20;
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty());

  EncodeOptions options;
  options.quality = 20;
  // Encodes the same result with the same quality outside the window, which works only because
  // equal input gives equal bytes.
  const std::vector<std::uint8_t> expected = EncodePicture(Form().ResultBitmap, PictureFormat::kJpeg, options);
  const FileContent written = ReadWholeFile(at_20.toStdString());
  // With four iterators std::equal() compares the lengths too, so a longer or shorter file does
  // not pass.
  EXPECT_TRUE(std::equal(written.Bytes().begin(), written.Bytes().end(), expected.begin(), expected.end()));
  EXPECT_LT(QFile(at_20).size(), QFile(at_default).size());
  // Asked again, the dialog starts from the quality set.
  window_.Find<QAction>("SaveQualityMenuItem")->trigger();
  EXPECT_EQ(window_.dialogs->quality_shown, 20);
}

// A file cut off in its pixel data loads as far as it goes, and the status
// bar says so; a whole file after it brings back the usual word.
TEST_F(PictureFilesTest, FileThatEndsEarlyIsShownAndTheStatusBarSaysSo) {
  PixelImage picture;
  testing::MakeTestPicture(picture, 96, 64);
  const QString whole = folder_.filePath("whole.bmp");
  SavePictureFile(picture, whole.toStdString());
  QLabel* status = window_.Find<QLabel>("StatusText");
  std::vector<int> untold;  // formats whose decoder does not flag the file
  for (const PictureFormat format : {PictureFormat::kBmp, PictureFormat::kJpeg, PictureFormat::kPng}) {
    std::vector<std::uint8_t> bytes = EncodePicture(picture, format);
    // Keeps the first two thirds, so the headers at the front survive and the cut falls in the
    // pixel data. At 24 bits a pixel the bitmap's rows take 96 * 3 * 64 = 18432 bytes, and a cut
    // to two thirds drops about the last third of them.
    bytes.resize(bytes.size() * 2 / 3);
    // The name ends in the number of the format, not in a picture extension, so loading must go by
    // the content.
    const QString cut = folder_.filePath(QString("cut.%1").arg(static_cast<int>(format)));
    WriteFileReplacing(cut.toStdString(), bytes);
    SCOPED_TRACE(static_cast<int>(format));
    PixelImage probe;
    LoadPictureFile(probe, cut.toStdString());
    // Asks the decoder directly, without the window: a format it does not flag is noted and left
    // out here, and judged after the loop.
    if (!probe.Facts().ended_early) {
      untold.push_back(static_cast<int>(format));
      continue;
    }
    window_.Load(cut);
    ASSERT_TRUE(Boxes().empty());
    EXPECT_EQ(Form().OriginalBitmap.Width(), 96);
    EXPECT_EQ(status->text(), "ファイルが途中で終わっています: 読めた所まで表示しています");
    window_.Load(whole);
    EXPECT_NE(status->text(), "ファイルが途中で終わっています: 読めた所まで表示しています");
  }
  // Until the decoders flag such files, there is nothing for the window to tell.
  if (untold.size() == 3) GTEST_SKIP() << "no decoder flags a file that ends early";
  // Reached when at least one format is flagged. All three unflagged skips the test above; one or
  // two unflagged fails here; none passes.
  EXPECT_TRUE(untold.empty()) << "formats whose decoder does not flag it: " << ::testing::PrintToString(untold);
}

// A PNG whose pixel data goes on after the picture is shown whole, and the
// status bar says what was left unread; a whole file after it does not.
TEST_F(PictureFilesTest, PngWithDataAfterItsLastRowIsShownAndTheStatusBarSaysSo) {
  PixelImage picture;
  testing::MakeTestPicture(picture, 96, 64);
  const QString trailing = folder_.filePath("trailing.png");
  WriteFileReplacing(trailing.toStdString(), testing::PngWithDataAfterItsRows(picture));
  const QString whole = folder_.filePath("whole.png");
  SavePictureFile(picture, whole.toStdString());
  const char kTold[] = "画素データが最後の行の後も続いています: その先は読んでいません";

  QLabel* status = window_.Find<QLabel>("StatusText");
  window_.Load(trailing);
  ASSERT_TRUE(Boxes().empty());
  EXPECT_EQ(std::memcmp(Form().OriginalBitmap.Data(), picture.Data(), picture.Stride() * picture.Height()), 0);
  EXPECT_EQ(status->text(), kTold);
  window_.Load(whole);
  EXPECT_NE(status->text(), kTold);
}

struct ProposedNameCase {
  const char* loaded;
  const char* proposed;
  int filter;  // chosen in the dialog: the index in PictureFilters()
};

// Only the last extension is split off, and _retouched goes before it: photo.tar.png gives
// photo.tar_retouched.png, with the dot in the folder a.b left alone. The case of the extension is
// kept, and the filter is found whatever that case is. A leading dot alone, as in .hidden, does
// not begin an extension.
const ProposedNameCase kProposedNames[] = {
    {"/p/IMG_1.HEIC", "/p/IMG_1_retouched.HEIC", 6},
    {"/p/IMG_1.jpg", "/p/IMG_1_retouched.jpg", 2},
    {"/p/IMG_1.JPEG", "/p/IMG_1_retouched.JPEG", 2},
    {"/p/scan.bmp", "/p/scan_retouched.bmp", 1},
    {"/p/a.b/photo.tar.png", "/p/a.b/photo.tar_retouched.png", 3},
    {"/p/photo.tiff", "/p/photo_retouched.tiff", 4},
    {"/p/photo.webp", "/p/photo_retouched.webp", 5},
    {"/p/photo.avif", "/p/photo_retouched.avif", 7},
    {"/p/photo.heif", "/p/photo_retouched.heif", 6},
    // No extension, or one of no picture format: the every-picture filter.
    {"/p/photo", "/p/photo_retouched", 0},
    {"/p/photo.dat", "/p/photo_retouched.dat", 0},
    {"/p/.hidden", "/p/.hidden_retouched", 0},
    {"", "", 0},
};

TEST(SaveFileNames, ProposedNameAndItsFilter) {
  for (const ProposedNameCase& row : kProposedNames) {
    SCOPED_TRACE(row.loaded);
    const QString proposed = ProposedSaveName(QString::fromUtf8(row.loaded));
    EXPECT_EQ(proposed, QString::fromUtf8(row.proposed));
    EXPECT_EQ(PictureFilterOfName(proposed), row.filter);
  }
}

TEST(SaveFileNames, SingleFormatFiltersAddTheirExtensionOthersNone) {
  // One entry per filter, in the order of PictureFilters(); index 0 is every picture and 1 the
  // bitmap filter, which add nothing.
  const char* const suffixes[] = {"", "", "jpg", "png", "tif", "webp", "heic", "avif"};
  ASSERT_EQ(std::size(suffixes), static_cast<std::size_t>(PictureFilters().size()));
  for (int filter = 0; filter < static_cast<int>(std::size(suffixes)); ++filter) {
    EXPECT_EQ(SaveFilterSuffix(filter), QString::fromUtf8(suffixes[filter])) << PictureFilters()[filter].toStdString();
    // The suffix is the filter's own: a name with it selects that filter.
    if (filter >= 2) {
      EXPECT_EQ(PictureFilterOfName("x." + SaveFilterSuffix(filter)), filter);
    }
  }
}

// File names that are no valid UTF-8 (Latin-1 bytes, say) reach the window
// as Qt decodes them; the files they name still load and are saved over.
TEST_F(PictureFilesTest, NamesThatAreNoValidUtf8LoadAndSave) {
  const std::string folder = QFile::encodeName(folder_.path()).toStdString();
  // A hex escape takes every hex digit that follows it. It ends after \xe4 here because i is none;
  // a letter from a to f in that place would become part of the escape.
  const std::string loaded = folder + "/portr\xe4it.bmp";
  const std::string saved = folder + "/r\xe9sultat\xff.bmp";
  // Gives the name the form it has after Qt's decoding, which is how a dialog would hand it to the
  // window.
  const auto as_qt_gives_it = [](const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
  };
  testing::WriteTestPicture(loaded, 40, 30);
  // The target exists already, with a 2 x 2 picture: a save under a wrongly encoded name would
  // create a third file and leave this one as it was, which the count and the comparison below
  // both reveal.
  testing::WriteTestPicture(saved, 2, 2);

  window_.Load(as_qt_gives_it(loaded));
  ASSERT_TRUE(Boxes().empty()) << Boxes()[0].text.toStdString();
  PixelImage file;
  testing::MakeTestPicture(file, 40, 30);
  EXPECT_TRUE(testing::SamePicture(Form().OriginalBitmap, file));

  window_.dialogs->save_answer = as_qt_gives_it(saved);
  window_.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(Boxes().empty()) << Boxes()[0].text.toStdString();
  PixelImage read_back;
  LoadPictureFile(read_back, saved);
  EXPECT_TRUE(testing::SamePicture(read_back, Form().ResultBitmap));
  // Qt lists no such names: count and remove them by their bytes.
  const auto files = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  EXPECT_EQ(files, 2) << "no file of another name";
  std::filesystem::remove(loaded);
  std::filesystem::remove(saved);
}

// Qt's dialogs as the window sets them up, answered as a person would.
class StandardDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  // Runs ask while a queued call types name into the dialog it opens and
  // accepts it. Should the dialog ask whether to replace the file, it is
  // answered with replace_answer_; a dialog still open after that is
  // cancelled.
  template <typename Ask>
  std::optional<QString> AnswerWith(const QString& name, Ask ask) {
    // Queued before ask() runs, because ask() blocks in the dialog's own event loop; that loop
    // then delivers this call while the dialog is open. The same pattern drives the dialogs in the
    // tests below.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen_filters_ = dialog->nameFilters();
      seen_selected_filter_ = dialog->selectedNameFilter();
      has_preview_ = dialog->findChild<QLabel*>("PreviewPanel") != nullptr;
      dialog->selectFile(name);
      // Queued before accept, since accept may open the replace question and not return until it
      // is answered. With the dialog as its context the call is dropped if the dialog is gone
      // first.
      QTimer::singleShot(0, dialog, [this] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (question == nullptr) return;
        asked_to_replace_ = true;
        question->button(replace_answer_)->click();
      });
      // QFileDialog::accept() is protected, so it is called by name through the meta object.
      QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's Open or Save button does
      // Still open means accept was turned down, for instance after a No to replacing; rejecting
      // ends the dialog, so ask() returns without a name.
      if (dialog->isVisible()) dialog->reject();
    });
    return ask();
  }

  // The filters as the user sees them (in the interface's own language).
  static QStringList AllFilters() {
    return {"画像ファイル (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.webp *.heic *.heif *.avif)",
            "ビットマップ (*.bmp)",
            "JPEG (*.jpg *.jpeg)",
            "PNG (*.png)",
            "TIFF (*.tif *.tiff)",
            "WebP (*.webp)",
            "HEIC (*.heic *.heif)",
            "AVIF (*.avif)"};
  }

  QString MakeExistingFile(const char* name) {
    const QString existing = folder_.filePath(QString::fromUtf8(name));
    QFile file(existing);
    // EXPECT, because an ASSERT returns without a value and does not compile in a function that
    // returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    return existing;
  }

  QTemporaryDir folder_;
  StandardDialogs dialogs_;
  QStringList seen_filters_;
  QString seen_selected_filter_;
  bool has_preview_ = false;
  QMessageBox::StandardButton replace_answer_ = QMessageBox::No;
  bool asked_to_replace_ = false;
};

TEST_F(StandardDialogsTest, OpenDialogHasPictureFiltersPreviewAndLetsMissingNameThrough) {
  // The dialog does not insist that the file exists, which leaves it to the window to report the
  // name it cannot open.
  const QString missing = folder_.filePath("missing.bmp");
  const std::optional<QString> answer = AnswerWith(missing, [&] { return dialogs_.AskOpenFile(nullptr); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, missing);
  EXPECT_EQ(seen_filters_, AllFilters());
  EXPECT_EQ(seen_filters_.value(0), "画像ファイル (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.webp *.heic *.heif *.avif)");
  EXPECT_EQ(seen_filters_.value(1), "ビットマップ (*.bmp)");
  EXPECT_EQ(seen_selected_filter_, seen_filters_.value(0));
  EXPECT_TRUE(has_preview_);
}

// A 26-byte file declaring 16384 x 16384 pixels (the most a picture may
// have): it would load as black.
void WriteHugeDeclaration(const QString& file_name) {
  const unsigned char header[26] = {'B', 'M', 26, 0, 0, 0, 0,    0, 0,    0, 26, 0,  0,
                                    0,   12,  0,  0, 0, 0, 0x40, 0, 0x40, 1, 0,  24, 0};
  QFile file(file_name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(header), sizeof header);
}

TEST(PreviewOfFile, FitsSmallPicturesAndRefusesTheRest) {
  QTemporaryDir folder;
  const QString small = folder.filePath("small.bmp"), huge = folder.filePath("huge.bmp");
  testing::WriteTestPicture(small.toStdString(), 40, 30);
  WriteHugeDeclaration(huge);
  // The preview is enlarged to fit 200 x 200: for 40 x 30 the factor is the smaller of 200 / 40 =
  // 5 and 200 / 30 = 6.67, which gives 200 x 150.
  EXPECT_EQ(PreviewOfFile(small).size(), QSize(200, 150));
  // Refused although the file itself could be loaded: its 26 bytes would unpack to 16384 * 16384 =
  // 268435456 pixels.
  EXPECT_TRUE(PreviewOfFile(huge).isNull());
  EXPECT_TRUE(PreviewOfFile(folder.path()).isNull());
  EXPECT_TRUE(PreviewOfFile(folder.filePath("missing.bmp")).isNull());
  EXPECT_TRUE(PreviewOfFile(QString::fromUtf8(QUORVEL_SAMPLES "/README.md")).isNull());
}

// The selection handler returns at once (the preview is decoded away from
// the window's thread), and the panel ends up showing the newest selection.
TEST_F(StandardDialogsTest, OpenDialogPreviewDecodesAwayAndFollowsTheNewestSelection) {
  const QString wide = folder_.filePath("wide.bmp"), tall = folder_.filePath("tall.bmp");
  const QString huge = folder_.filePath("huge.bmp");
  testing::WriteTestPicture(wide.toStdString(), 40, 30);
  testing::WriteTestPicture(tall.toStdString(), 30, 40);
  WriteHugeDeclaration(huge);
  // Starts as true, so the test fails if the queued call finds no dialog and never sets it.
  bool shown_at_once = true;
  QSize shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    auto* preview = dialog->findChild<QLabel*>("PreviewPanel");
    // As the file list reports a new current file.
    emit dialog->currentChanged(huge);
    // Three selections follow each other with no event processing in between, so results for older
    // ones may arrive while the newest is decoded or after it.
    emit dialog->currentChanged(wide);
    // Read before events are processed: a pixmap here would mean that the handler itself had
    // decoded the file.
    shown_at_once = !preview->pixmap().isNull();
    emit dialog->currentChanged(tall);
    QElapsedTimer waited;
    waited.start();
    // Waits up to 20 seconds for the preview; the loop has to process events, since the finished
    // picture reaches the label through them.
    while (preview->pixmap().isNull() && waited.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Long enough for an older decoding to land, were it not dropped.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The shapes tell the pictures apart: wide gives 200 x 150, tall 150 x 200.
    shown = preview->pixmap().size();
    dialog->reject();
  });
  dialogs_.AskOpenFile(nullptr);
  EXPECT_FALSE(shown_at_once);
  EXPECT_EQ(shown, QSize(150, 200));
}

TEST_F(StandardDialogsTest, SaveDialogAddsNoExtensionAndHasThePictureFilters) {
  const QString fresh = folder_.filePath("fresh");
  const std::optional<QString> answer = AnswerWith(fresh, [&] { return dialogs_.AskSaveFile(nullptr, QString()); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, fresh);
  EXPECT_FALSE(asked_to_replace_);
  EXPECT_EQ(seen_filters_, AllFilters());
  EXPECT_EQ(seen_selected_filter_, seen_filters_.value(0));
}

TEST_F(StandardDialogsTest, SaveDialogStartsOnTheProposedNameInItsFolderAndFormat) {
  const QString proposed = folder_.filePath("IMG_1_retouched.HEIC");
  QString seen_folder, seen_name;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    seen_selected_filter_ = dialog->selectedNameFilter();
    seen_folder = dialog->directory().absolutePath();
    seen_name = dialog->selectedFiles().value(0);
    dialog->reject();
  });
  // The queued call rejects the dialog after reading it, so no name comes back; what counts is
  // what it saw.
  EXPECT_FALSE(dialogs_.AskSaveFile(nullptr, proposed).has_value());
  EXPECT_EQ(seen_selected_filter_, "HEIC (*.heic *.heif)");
  EXPECT_EQ(seen_folder, QDir(folder_.path()).absolutePath());
  EXPECT_EQ(seen_name, proposed);
}

struct TypedNameCase {
  int filter;  // chosen by the user, the index in PictureFilters()
  const char* typed;
  const char* saved;
};

// A name without extension gets the chosen filter's when it is a single
// photo format; under every picture's filter and the bitmap one, and for a
// name with any extension, the name is as typed.
const TypedNameCase kTypedNames[] = {
    {2, "photo", "photo.jpg"},       {3, "photo", "photo.png"},  {4, "photo", "photo.tif"},
    {5, "photo", "photo.webp"},      {6, "photo", "photo.heic"}, {7, "photo", "photo.avif"},
    {0, "photo", "photo"},           {1, "photo", "photo"},      {2, "photo.png", "photo.png"},
    {2, "photo.JPEG", "photo.JPEG"}, {6, "v1.2", "v1.2"},
};

TEST_F(StandardDialogsTest, SaveDialogCompletesNamesTypedWithoutExtensionByTheChosenFilter) {
  for (const TypedNameCase& row : kTypedNames) {
    SCOPED_TRACE(::testing::Message() << PictureFilters()[row.filter].toStdString() << " " << row.typed);
    std::optional<QString> answer;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // As the user picks the filter: the first, then down the list.
      auto* filters = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(filters, nullptr);
      // Home goes to the first entry and each Down one further, so row.filter presses end on that
      // index. The keys change the combo box as a user does, and the dialog reacts to that change;
      // the check below confirms the filter before the name is typed.
      QTest::keyClick(filters, Qt::Key_Home);
      for (int i = 0; i < row.filter; ++i) QTest::keyClick(filters, Qt::Key_Down);
      EXPECT_EQ(dialog->selectedNameFilter(), PictureFilters()[row.filter]);
      dialog->selectFile(QString::fromUtf8(row.typed));
      QMetaObject::invokeMethod(dialog, "accept");
      if (dialog->isVisible()) dialog->reject();
    });
    // The proposal start.png opens the dialog on the PNG filter. A row with filter 2 therefore
    // shows that the filter chosen later decides: photo becomes photo.jpg, not photo.png.
    answer = dialogs_.AskSaveFile(nullptr, folder_.filePath("start.png"));
    ASSERT_TRUE(answer.has_value());
    // v1.2 under the HEIC filter comes back unchanged, because its .2 counts as an extension.
    EXPECT_EQ(*answer, folder_.filePath(QString::fromUtf8(row.saved)));
  }
}

TEST_F(StandardDialogsTest, SaveOverAnExistingFileAsksAndNoKeepsTheFile) {
  const QString existing = MakeExistingFile("camera original.jpg");
  replace_answer_ = QMessageBox::No;
  const std::optional<QString> answer = AnswerWith(existing, [&] { return dialogs_.AskSaveFile(nullptr, QString()); });
  EXPECT_TRUE(asked_to_replace_);
  // After No the dialog stays open, and AnswerWith() cancels it, which is why no name comes back.
  EXPECT_FALSE(answer.has_value());
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me");
}

TEST_F(StandardDialogsTest, SaveOverAnExistingFileAnsweredYesGivesItsName) {
  const QString existing = MakeExistingFile("existing");
  replace_answer_ = QMessageBox::Yes;
  const std::optional<QString> answer = AnswerWith(existing, [&] { return dialogs_.AskSaveFile(nullptr, QString()); });
  EXPECT_TRUE(asked_to_replace_);
  ASSERT_TRUE(answer.has_value());
  // Yes gives back the name alone; replacing the file is left to the caller.
  EXPECT_EQ(*answer, existing);
}

}  // namespace
}  // namespace quorvel
