// The window in English for an English desktop, and exactly today's
// Japanese texts otherwise.

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>

#include <gtest/gtest.h>

#include "app/file_names.h"
#include "app/main_form.h"
#include "i18n/translations.h"

namespace quorvel {
namespace {

struct WindowTexts {
  QString load, save, eye_box, result_title, original_title;
};

WindowTexts TextsOfANewWindow() {
  TMainForm form;
  const auto text = [&](const char* name) { return form.findChild<QAbstractButton*>(name)->text(); };
  const auto title = [&](const char* name) { return form.findChild<QDockWidget*>(name)->windowTitle(); };
  return {text("LoadButton"), text("SaveButton"), text("EyeCheckBox"), title("ToolWindow973"),
          title("ToolWindow974")};
}

TEST(InterfaceLanguageOfTheWindow, EnglishCatalogueGivesEnglishTexts) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  const WindowTexts texts = TextsOfANewWindow();
  EXPECT_EQ(texts.load, "Load picture");
  EXPECT_EQ(texts.save, "Save picture");
  EXPECT_EQ(texts.eye_box, "Only around the eyes");
  EXPECT_EQ(texts.result_title, "Retouched");
  EXPECT_EQ(texts.original_title, "Original");
}

// The file dialogs' filters: each format's name and patterns, the names of
// every picture and of the bitmap in English.
TEST(InterfaceLanguageOfTheWindow, EnglishCatalogueGivesEnglishFileFilters) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  const QStringList filters = PictureFilters();
  ASSERT_EQ(filters.size(), 8);
  EXPECT_EQ(filters[0], "Pictures (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.webp *.heic *.heif *.avif)");
  EXPECT_EQ(filters[1], "Bitmap (*.bmp)");
  EXPECT_EQ(filters[2], "JPEG (*.jpg *.jpeg)");
  EXPECT_EQ(filters[7], "AVIF (*.avif)");
}

TEST(InterfaceLanguageOfTheWindow, JapaneseIsTheSourceTextAsEver) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kJapanese));
  const WindowTexts texts = TextsOfANewWindow();
  EXPECT_EQ(texts.load, "画像読み込み");
  EXPECT_EQ(texts.save, "画像保存");
  EXPECT_EQ(texts.eye_box, "目の周りだけ美人化する");
  EXPECT_EQ(texts.result_title, "美人画像");
  EXPECT_EQ(texts.original_title, "元の画像");
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
