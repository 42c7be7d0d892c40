// The window in English for an English desktop, and exactly today's
// Japanese texts otherwise.

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QDockWidget>

#include <gtest/gtest.h>

#include "app/file_names.h"
#include "app/main_form.h"
#include "i18n/translations.h"

namespace quorvel {
namespace {

// The strings are copies, so they stay valid after the form they were read from is gone.
struct WindowTexts {
  QString load, save, eye_box, result_title, original_title;
  QStringList slider_tips;     // the five sliders'
  QStringList value_box_tips;  // the value boxes beside them
  QString pupil_ends, drop_location;
};

// Builds a fresh form, reads its texts and lets the form go at the return. The language must be
// installed before the call, because the texts are taken straight after construction. Each name
// has to belong to a child of the type asked for; findChild gives null otherwise, and the result
// is used at once.
WindowTexts TextsOfANewWindow() {
  TMainForm form;
  // The check box is a QAbstractButton too, so this one lookup serves it as well as the two
  // buttons.
  const auto text = [&](const char* name) { return form.findChild<QAbstractButton*>(name)->text(); };
  const auto title = [&](const char* name) { return form.findChild<QDockWidget*>(name)->windowTitle(); };
  WindowTexts texts;
  texts.load = text("LoadButton");
  texts.save = text("SaveButton");
  texts.eye_box = text("EyeCheckBox");
  texts.result_title = title("ToolWindow973");
  texts.original_title = title("ToolWindow974");
  // The order here is the order of the expected lists in both language tests. The names do not
  // match the tips word for word: "Gamma", second, carries the whitening tip and "Bihaku", third,
  // the contrast tip. Each name is completed twice, as in "GammaTrackBar" and "GammaValueBox".
  for (const char* slider : {"Roviv", "Gamma", "Bihaku", "Similer", "Smooth"}) {
    texts.slider_tips << form.findChild<QWidget*>(QString(slider) + "TrackBar")->toolTip();
    texts.value_box_tips << form.findChild<QLineEdit*>(QString(slider) + "ValueBox")->toolTip();
  }
  // Joined in a fixed order, so one comparison checks both labels and also fails if they are
  // swapped.
  texts.pupil_ends =
      form.findChild<QLabel*>("StaticText9")->text() + " / " + form.findChild<QLabel*>("StaticText10")->text();
  texts.drop_location = form.findChild<QAction*>("DropLocationMenuItem")->text();
  return texts;
}

TEST(InterfaceLanguageOfTheWindow, EnglishCatalogueGivesEnglishTexts) {
  // Has to come before the form is built. A failed install ends the test here instead of reporting
  // a mismatch for each text.
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  const WindowTexts texts = TextsOfANewWindow();
  EXPECT_EQ(texts.load, "Load picture");
  EXPECT_EQ(texts.save, "Save picture");
  EXPECT_EQ(texts.eye_box, "Only around the eyes");
  EXPECT_EQ(texts.result_title, "Retouched");
  EXPECT_EQ(texts.original_title, "Original");
  // Comparing whole lists checks the count and the order too. Adjacent literals without a comma
  // join, so these lines hold five entries.
  EXPECT_EQ(texts.slider_tips, QStringList({"Degree of beauty", "Degree of whitening", "Contrast",
                                            "Size of the area around the eyes found (smaller to the left). When no "
                                            "face is found, how dark a spot must be to count as a pupil",
                                            "Evens out spots and blotches on the skin of the faces found (more to the "
                                            "right; pore texture is kept). 0: off"}));
  // The limits are part of the text, so a tip that names another range fails.
  EXPECT_EQ(texts.value_box_tips, QStringList({"Degree of beauty (-300..300): type a value, then Enter",
                                               "Degree of whitening (20..100): type a value, then Enter",
                                               "Contrast (-50..100): type a value, then Enter",
                                               "Pupil detection (0..255): type a value, then Enter",
                                               "Smooth skin (0..100): type a value, then Enter"}));
  EXPECT_EQ(texts.pupil_ends, "Pupil: smaller / Pupil: larger");
  EXPECT_EQ(texts.drop_location, "Leave out location");
}

// The English texts are longer than the Japanese: each of the settings'
// labels still shows the whole of its text.
TEST(InterfaceLanguageOfTheWindow, EnglishLabelsOfTheSettingsAreNotCutOff) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  TMainForm form;
  // findChildren searches at any depth, so labels inside nested containers are measured as well.
  for (const QLabel* label : form.findChild<QWidget*>("ToolWindow972Client")->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    // Both sides are in pixels, and the text is measured as one line in the label's own font. A
    // text exactly as wide as its label passes.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }
}

// The file dialogs' filters: each format's name and patterns, the names of
// every picture and of the bitmap in English.
TEST(InterfaceLanguageOfTheWindow, EnglishCatalogueGivesEnglishFileFilters) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  const QStringList filters = PictureFilters();
  // Must stop the test on a mismatch, since the lines below index up to 7.
  ASSERT_EQ(filters.size(), 8);
  EXPECT_EQ(filters[0], "Pictures (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.webp *.heic *.heif *.avif)");
  EXPECT_EQ(filters[1], "Bitmap (*.bmp)");
  EXPECT_EQ(filters[2], "JPEG (*.jpg *.jpeg)");
  EXPECT_EQ(filters[7], "AVIF (*.avif)");
}

TEST(InterfaceLanguageOfTheWindow, JapaneseIsTheSourceTextAsEver) {
  // English goes in first so that the Japanese install has something to replace; if the English
  // catalogue stayed active, the texts below would come out in English.
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kJapanese));
  const WindowTexts texts = TextsOfANewWindow();
  EXPECT_EQ(texts.load, "画像読み込み");
  EXPECT_EQ(texts.save, "画像保存");
  EXPECT_EQ(texts.eye_box, "目の周りだけ美人化する");
  EXPECT_EQ(texts.result_title, "美人画像");
  EXPECT_EQ(texts.original_title, "元の画像");
  // Same slider order as in the English test: whitening comes second and contrast third.
  EXPECT_EQ(texts.slider_tips,
            QStringList({"美人度", "美白度", "コントラスト",
                         "見つけた目のまわりの範囲の大きさ（左ほど小さく）。顔が見つからないときは、瞳とみなす暗さ",
                         "見つけた顔の肌のしみやむらをならします（右ほど強く。毛穴のきめは残します）。0 でしない"}));
  EXPECT_EQ(texts.value_box_tips,
            QStringList({"美人度 (-300..300): 数値を入力して Enter", "美白度 (20..100): 数値を入力して Enter",
                         "コントラスト (-50..100): 数値を入力して Enter", "瞳検出 (0..255): 数値を入力して Enter",
                         "美肌 (0..100): 数値を入力して Enter"}));
  EXPECT_EQ(texts.pupil_ends, "瞳検出(小) / 瞳検出(大)");
  EXPECT_EQ(texts.drop_location, "位置情報を残さない");
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so the variable must be set before
  // that. A value given by the caller is kept; an empty one counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need a living QApplication, so it is created before the tests run and outlasts them.
  // It takes Qt's own options out of argv before GoogleTest reads the rest.
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
