// The eyes in the window: the mask made around the eyes found, the same
// bytes as quorvel-cli in either scale mode, a picture without faces as in
// spots mode, eyes placed and removed by hand, the copied command, and the
// mask view that never reaches a saved file.

#include <sys/wait.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_run.h"
#include "app/picture_view.h"
#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/exif_blob.h"
#include "formats/picture_files.h"
#include "imaging/eye_regions.h"
#include "imaging/render_result.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

class FindEyesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  std::string Path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  TMainForm& Form() { return window_.form; }
  QAction* Item(const char* name) { return window_.Find<QAction>(name); }
  QSlider* Slider(const char* name) { return window_.Find<QSlider>(name); }
  const PixelImage& Shown() { return window_.Find<PictureView>("Image")->Picture(); }

  void LoadPicture(const PixelImage& picture, const std::string& name) {
    SavePictureFile(picture, Path(name));
    window_.Load(QString::fromStdString(Path(name)));
    ASSERT_TRUE(window_.dialogs->shown_boxes.empty()) << window_.dialogs->shown_boxes[0].text.toStdString();
  }

  // Runs a command line that starts with "quorvel-cli"; the picture it
  // wrote to output, or an empty one when it failed.
  PixelImage RunCli(const std::string& command_line, const std::string& output) {
    PixelImage written;
    if (testing::RunCli(command_line.substr(std::string("quorvel-cli").size())).status != 0) return written;
    LoadPictureFile(written, output);
    written.ConvertTo24Bits();
    return written;
  }

  // quorvel-cli retouch of file at the window's slider positions with options.
  PixelImage CliResult(const std::string& file, const std::string& options) {
    const std::string command = "quorvel-cli retouch " + Path(file) + " " + Path("cli.bmp") + " --shade " +
                                std::to_string(Slider("RovivTrackBar")->value()) + " --pupil " +
                                std::to_string(Slider("SimilerTrackBar")->value()) + " " + options;
    return RunCli(command, Path("cli.bmp"));
  }

  QTemporaryDir folder_;
  testing::TestWindow window_;
};

// On photos with faces the mask is the eye regions of the faces found, and
// the window and quorvel-cli give the same bytes at either scale; the
// group picture is above the working-scale threshold.
TEST_F(FindEyesWindowTest, FoundEyesMakeTheMaskAsInTheCli) {
  EXPECT_TRUE(Item("FindEyesMenuItem")->isChecked());
  Slider("RovivTrackBar")->setValue(-150);
  for (testing::FacePhoto& photo : testing::FacePhotos()) {
    if (photo.name == "group_large") continue;  // the group above the threshold is enough
    SCOPED_TRACE(photo.name);
    LoadPicture(photo.picture, photo.name + ".bmp");
    ASSERT_EQ(Form().EyesInUse().size(), 2 * photo.faces.size());
    EXPECT_EQ(window_.Find<QLabel>("StatusText")->text(),
              QString::fromUtf8("顔が %1 人見つかりました。目のまわりを美人化します").arg(photo.faces.size()));
    PixelImage regions;
    regions.SetSize(Form().OriginalBitmap.Width(), Form().OriginalBitmap.Height());
    BuildEyeRegionMask(regions, Form().EyesInUse(), Slider("SimilerTrackBar")->value());
    EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, regions));
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult(photo.name + ".bmp", "")));
    Item("ScaleMenuItem")->trigger();  // native
    EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, regions));
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult(photo.name + ".bmp", "--scale native")));
    Item("ScaleMenuItem")->trigger();
    // The pupil slider sizes the regions.
    Slider("SimilerTrackBar")->setValue(40);
    BuildEyeRegionMask(regions, Form().EyesInUse(), 40);
    EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, regions));
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult(photo.name + ".bmp", "")));
    Slider("SimilerTrackBar")->setValue(kPupilSlider.start);
  }
}

// Without faces, find mode renders exactly as spots mode, and says why.
TEST_F(FindEyesWindowTest, PictureWithoutFacesRendersAsTheDarkSpots) {
  Slider("RovivTrackBar")->setValue(-300);
  for (const testing::PlainPicture& plain : testing::PicturesWithoutPeople()) {
    SCOPED_TRACE(plain.name);
    Item("FindEyesMenuItem")->setChecked(true);
    LoadPicture(plain.picture, plain.name + ".bmp");
    EXPECT_TRUE(Form().EyesInUse().empty());
    EXPECT_EQ(window_.Find<QLabel>("StatusText")->text(),
              QString::fromUtf8("顔が見つかりません。暗い点を瞳として美人化します"));
    PixelImage found;
    found.CopyFrom(Form().ResultBitmap);
    Item("FindEyesMenuItem")->trigger();
    EXPECT_FALSE(Item("FindEyesMenuItem")->isChecked());
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, found));
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult(plain.name + ".bmp", "--eyes spots")));
  }
}

// Spots mode on a portrait is the dark-spot mask even though it has a face.
TEST_F(FindEyesWindowTest, SpotsModeIgnoresTheFace) {
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SamplePortraitPath());
  portrait.ConvertTo24Bits();
  LoadPicture(portrait, "portrait.bmp");
  Item("FindEyesMenuItem")->trigger();
  PixelImage spots;
  spots.CopyFrom(portrait);
  BuildEyeMask(spots, portrait, DarknessThreshold(kPupilSlider.start));
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, spots));
  EXPECT_TRUE(Form().EyesInUse().empty());
  EXPECT_NE(Form().RetouchCommand().indexOf(" --eyes spots"), -1);
}

// Eyes placed by hand on a picture without faces give the bytes --eye gives,
// and the copied command renders them too; removing one drops its region.
TEST_F(FindEyesWindowTest, HandPlacedEyesAreTheCommandLinesEyes) {
  Slider("RovivTrackBar")->setValue(-200);
  const testing::PlainPicture plain = std::move(testing::PicturesWithoutPeople()[2]);  // the gradient
  LoadPicture(plain.picture, "plain.bmp");
  QMenu menu;
  Form().FillPictureMenu(menu, QPointF(200.5, 150.25));
  QAction* place = menu.findChild<QAction*>("PlaceEyeMenuItem");
  ASSERT_NE(place, nullptr);
  ASSERT_TRUE(place->isEnabled());
  EXPECT_FALSE(menu.findChild<QAction*>("RemoveEyeMenuItem")->isEnabled());  // no eye there yet
  place->trigger();
  Form().PlaceEyeAt(QPointF(260, 151));
  ASSERT_EQ(Form().EyesInUse().size(), 2u);
  EXPECT_EQ(window_.Find<QLabel>("StatusText")->text(), QString::fromUtf8("目 2 個のまわりを美人化します"));
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult("plain.bmp", "--eye 200.5,150.25 --eye 260,151")));
  const std::string copied = Form().RetouchCommand().toStdString();
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, RunCli(copied, Path("plain_retouched.bmp")))) << copied;

  QMenu over_eye;
  Form().FillPictureMenu(over_eye, QPointF(258, 150));
  QAction* remove = over_eye.findChild<QAction*>("RemoveEyeMenuItem");
  ASSERT_TRUE(remove->isEnabled());
  remove->trigger();
  ASSERT_EQ(Form().EyesInUse().size(), 1u);
  EXPECT_EQ(Form().EyesInUse()[0].x, 20050);
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult("plain.bmp", "--eye 200.5,150.25")));
  // Hand changes last until the next load.
  LoadPicture(plain.picture, "plain.bmp");
  EXPECT_TRUE(Form().EyesInUse().empty());
}

// The copied command renders what the window shows: found eyes with an
// eye added by hand, sliders moved, the skin smoothed, native scale, box
// unchecked.
TEST_F(FindEyesWindowTest, CopiedCommandRendersWhatTheWindowShows) {
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SecondPortraitPath());
  portrait.ConvertTo24Bits();
  LoadPicture(portrait, "it's here.bmp");  // a quote in the name
  Slider("RovivTrackBar")->setValue(-170);
  Slider("GammaTrackBar")->setValue(70);
  Slider("BihakuTrackBar")->setValue(40);
  Slider("SimilerTrackBar")->setValue(110);
  const auto matches = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::string copied = Form().RetouchCommand().toStdString();
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, RunCli(copied, Path("it's here_retouched.bmp")))) << copied;
  };
  matches("found eyes");
  Form().PlaceEyeAt(QPointF(265, 300));
  EXPECT_NE(Form().RetouchCommand().indexOf(" --eye "), -1);
  matches("an eye added");
  Slider("SmoothTrackBar")->setValue(60);
  EXPECT_NE(Form().RetouchCommand().indexOf(" --smooth 60"), -1);
  matches("the skin smoothed");
  Item("ScaleMenuItem")->trigger();
  matches("native scale");
  window_.Find<QCheckBox>("EyeCheckBox")->click();
  matches("whole picture");
  Item("SkinWhiteningMenuItem")->trigger();
  EXPECT_NE(Form().RetouchCommand().indexOf(" --whiten-area all"), -1);
  matches("whitening over the whole picture");
}

// The status bar says what the retouching does with the picture shown,
// whatever changed it last.
TEST_F(FindEyesWindowTest, StatusSaysWhatTheRetouchingDoes) {
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SecondPortraitPath());
  portrait.ConvertTo24Bits();
  LoadPicture(portrait, "portrait.bmp");
  QLabel* status = window_.Find<QLabel>("StatusText");
  const QString faces = QString::fromUtf8("顔が 1 人見つかりました。目のまわりを美人化します");
  ASSERT_EQ(status->text(), faces);
  window_.Find<QCheckBox>("EyeCheckBox")->click();
  EXPECT_EQ(status->text(), QString::fromUtf8("画像全体の輪郭を美人化します"));
  Slider("SimilerTrackBar")->setValue(90);  // the eye mask again
  EXPECT_EQ(status->text(), faces);
  for (std::vector<PlacedEye> eyes = Form().EyesInUse(); !eyes.empty(); eyes = Form().EyesInUse())
    Form().RemoveEyeAt(QPointF(eyes[0].x / 100.0, eyes[0].y / 100.0));
  EXPECT_EQ(status->text(), QString::fromUtf8("目をすべて外しました。暗い点を瞳として美人化します"));
  Form().UndoStack().undo();
  EXPECT_EQ(status->text(), QString::fromUtf8("目 1 個のまわりを美人化します"));
  Item("FindEyesMenuItem")->trigger();
  EXPECT_EQ(status->text(), QString::fromUtf8("顔を探していません。暗い点を瞳として美人化します"));
}

// The copied command writes the window's saved bytes, with the save's
// quality and the location left out or kept.
TEST_F(FindEyesWindowTest, CopiedCommandSavesTheWindowsBytesWithQualityAndLocation) {
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SecondPortraitPath());
  portrait.ConvertTo24Bits();
  ExifDirectories exif;
  exif.main.push_back({0x010F, kExifAscii, 6, {'Q', 'C', 'a', 'm', '1', 0}});  // Make
  exif.gps.push_back({0x0001, kExifAscii, 2, {'N', 0}});                       // GPSLatitudeRef
  Metadata metadata;
  metadata.exif = BuildExif(exif);
  portrait.SetMetadata(metadata);
  LoadPicture(portrait, "photo.jpg");
  Slider("RovivTrackBar")->setValue(-120);
  const auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  struct Case {
    int quality;
    bool drop_location;
  };
  for (const Case c : {Case{50, true}, Case{0, false}}) {
    SCOPED_TRACE(c.quality);
    window_.dialogs->quality_answer = c.quality;
    Item("SaveQualityMenuItem")->trigger();
    if (Item("DropLocationMenuItem")->isChecked() != c.drop_location) Item("DropLocationMenuItem")->trigger();
    window_.dialogs->save_answer = QString::fromStdString(Path("window.jpg"));
    window_.Find<QAbstractButton>("SaveButton")->click();
    ASSERT_TRUE(window_.dialogs->shown_boxes.empty());
    const std::string copied = Form().RetouchCommand().toStdString();
    EXPECT_EQ(copied.find(" --quality 50") != std::string::npos, c.quality == 50) << copied;
    EXPECT_EQ(copied.find(" --drop-location") != std::string::npos, c.drop_location) << copied;
    ASSERT_FALSE(RunCli(copied, Path("photo_retouched.jpg")).Empty()) << copied;
    const std::vector<char> saved = bytes(Path("window.jpg"));
    EXPECT_TRUE(saved == bytes(Path("photo_retouched.jpg"))) << copied;
    PixelImage written;
    LoadPictureFile(written, Path("window.jpg"));
    const ExifDirectories kept = ReadExifDirectories(written.GetMetadata().exif);
    EXPECT_EQ(kept.main.size(), 1u);
    EXPECT_EQ(kept.gps.empty(), c.drop_location);
  }
}

// Models that cannot be read: the status bar says why, and the picture is
// retouched with the dark spots, as quorvel-cli does.
TEST_F(FindEyesWindowTest, UnreadableModelsAreShownAndTheDarkSpotsUsed) {
  const std::filesystem::path models = Path("models");
  std::filesystem::create_directories(models);
  for (const char* name : {kFaceModelWhole, kFaceModelClose}) std::ofstream(models / name) << "not a network";
  Form().UseFaceModels(models);
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SamplePortraitPath());
  portrait.ConvertTo24Bits();
  Slider("RovivTrackBar")->setValue(-150);
  LoadPicture(portrait, "portrait.bmp");
  EXPECT_TRUE(Form().EyesInUse().empty());
  const QString status = window_.Find<QLabel>("StatusText")->text();
  EXPECT_TRUE(status.startsWith(QString::fromUtf8("顔を探せません（顔のモデルを読めません: "))) << status.toStdString();
  EXPECT_TRUE(status.endsWith(QString::fromUtf8("）。暗い点を瞳として美人化します"))) << status.toStdString();
  EXPECT_TRUE(window_.dialogs->shown_boxes.empty());
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, CliResult("portrait.bmp", "--eyes spots")));
}

// The mask view tints the result view but not the result, and the save
// writes the result.
TEST_F(FindEyesWindowTest, MaskViewNeverReachesTheSavedFile) {
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SamplePortraitPath());
  portrait.ConvertTo24Bits();
  Slider("RovivTrackBar")->setValue(-150);
  LoadPicture(portrait, "portrait.bmp");
  EXPECT_FALSE(Item("MaskViewMenuItem")->isChecked());
  PixelImage plain;
  plain.CopyFrom(Form().ResultBitmap);
  Item("MaskViewMenuItem")->trigger();
  EXPECT_FALSE(testing::SamePicture(Shown(), plain));
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, plain));
  // Tinted only where the mask has weight.
  const PlacedEye eye = Form().EyesInUse().at(0);
  EXPECT_NE(Shown().Pixel(eye.x / 100, eye.y / 100), plain.Pixel(eye.x / 100, eye.y / 100));
  EXPECT_EQ(Shown().Pixel(5, 500), plain.Pixel(5, 500));
  // The skin mask's tint is green: a cheek, below the eyes and beside the
  // nose, gains green and loses red.
  const PlacedEye other = Form().EyesInUse().at(1);
  const std::int32_t cheek_x = (eye.x * 3 + other.x) / 400,
                     cheek_y = (eye.y + other.y) / 200 + std::abs(other.x - eye.x) / 200;
  const ColorValue tinted = Shown().Pixel(cheek_x, cheek_y), untinted = plain.Pixel(cheek_x, cheek_y);
  EXPECT_GT((tinted >> 8) & 0xFF, (untinted >> 8) & 0xFF);
  EXPECT_LT(tinted & 0xFF, untinted & 0xFF);  // red, the lowest byte
  window_.dialogs->save_answer = QString::fromStdString(Path("saved.bmp"));
  window_.Find<QAbstractButton>("SaveButton")->click();
  PixelImage saved;
  LoadPictureFile(saved, Path("saved.bmp"));
  EXPECT_TRUE(testing::SamePicture(saved, plain));
  // A slider step keeps the view tinted, the result plain.
  Slider("GammaTrackBar")->setValue(80);
  EXPECT_FALSE(testing::SamePicture(Shown(), Form().ResultBitmap));
  Item("MaskViewMenuItem")->trigger();
  EXPECT_TRUE(testing::SamePicture(Shown(), Form().ResultBitmap));
}

}  // namespace
}  // namespace quorvel
