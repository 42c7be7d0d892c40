// The interface's language: chosen from the environment as gettext would,
// and the English catalogue reaching the error messages, the command
// line's texts and the window's.

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include "core/interface_text.h"
#include "core/platform_error.h"
#include "i18n/interface_language.h"
#include "i18n/text_catalogue.h"
#include "i18n/translations.h"

namespace quorvel {
namespace {

// Checks how four locale settings lead to an interface language, and then what the chosen language
// does to translated texts. The settings are passed as plain arguments, so the choice is tested
// without changing the process environment. The remaining tests switch the language through
// UseInterfaceLanguage or InstallTranslations and look up texts by their source wording. That
// selection outlives a single test, which is why the catalogue tests share a fixture that restores
// Japanese.
struct LanguageCase {
  const char* language;
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  InterfaceLanguage expected;
};

class InterfaceLanguageChoice : public testing::TestWithParam<LanguageCase> {};

// A null pointer stands for a variable that is not set, an empty string for one set to nothing;
// both must give the same choice.
TEST_P(InterfaceLanguageChoice, FollowsTheMessagesLocaleAndLanguageList) {
  const LanguageCase& c = GetParam();
  EXPECT_EQ(InterfaceLanguageFrom(c.language, c.lc_all, c.lc_messages, c.lang), c.expected);
}

constexpr auto kJa = InterfaceLanguage::kJapanese;
constexpr auto kEn = InterfaceLanguage::kEnglish;
INSTANTIATE_TEST_SUITE_P(
    Environments, InterfaceLanguageChoice,
    testing::Values(LanguageCase{nullptr, nullptr, nullptr, nullptr, kJa},  // nothing set
                    LanguageCase{nullptr, nullptr, nullptr, "C", kJa},
                    LanguageCase{nullptr, nullptr, nullptr, "C.UTF-8", kJa},
                    LanguageCase{nullptr, nullptr, nullptr, "POSIX", kJa},
                    LanguageCase{"en", nullptr, nullptr, "C.UTF-8", kJa},  // LANGUAGE ignored under C
                    LanguageCase{nullptr, nullptr, nullptr, "ja_JP.UTF-8", kJa},
                    LanguageCase{nullptr, nullptr, nullptr, "en_US.UTF-8", kEn},
                    LanguageCase{nullptr, nullptr, nullptr, "en_GB", kEn},
                    LanguageCase{nullptr, nullptr, nullptr, "de_DE.UTF-8", kJa},        // no German: the source texts
                    LanguageCase{"", "", "", "en_US.UTF-8", kEn},                       // empty counts as unset
                    LanguageCase{nullptr, "ja_JP.UTF-8", nullptr, "en_US.UTF-8", kJa},  // LC_ALL first
                    LanguageCase{nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", kEn},  // then LC_MESSAGES
                    LanguageCase{nullptr, "C", nullptr, "en_US.UTF-8", kJa},
                    LanguageCase{"en_US:ja", nullptr, nullptr, "de_DE.UTF-8", kEn},  // LANGUAGE decides
                    LanguageCase{"fr:ja:en", nullptr, nullptr, "en_US.UTF-8", kJa},  // its first known entry
                    LanguageCase{"fr:de", nullptr, nullptr, "en_US.UTF-8", kEn}));   // none known: the locale

// Each test leaves the source texts in place for the next.
class EnglishCatalogue : public testing::Test {
 protected:
  // GoogleTest runs this even when an ASSERT ends the test early, so a failure cannot leave
  // English on for later tests.
  void TearDown() override { UseInterfaceLanguage(InterfaceLanguage::kJapanese); }
};

TEST_F(EnglishCatalogue, TranslatesThePlatformMessagesWithTheirValues) {
  ASSERT_TRUE(UseInterfaceLanguage(InterfaceLanguage::kEnglish));
  EXPECT_EQ(ErrorText(ErrorKind::kInvalidBitmap), "Bitmap image is not valid");
  EXPECT_EQ(ErrorText(ErrorKind::kCannotOpenFile, "写真.bmp"), "Cannot open file 写真.bmp");
  EXPECT_EQ(ErrorText(ErrorKind::kCannotCreateFile, "out.bmp"), "Cannot create file out.bmp");

  // Switching back within the same test shows that the texts are looked up at each call, not fixed
  // by the first language used.
  ASSERT_TRUE(UseInterfaceLanguage(InterfaceLanguage::kJapanese));
  EXPECT_EQ(ErrorText(ErrorKind::kInvalidBitmap), "ビットマップイメージが不正です");
  EXPECT_EQ(ErrorText(ErrorKind::kCannotOpenFile, "写真.bmp"), "ファイル 写真.bmp は開けません");
}

// The lookup key is the source text itself, so a missing entry falls back to readable Japanese.
TEST_F(EnglishCatalogue, LeavesTextsItDoesNotKnowAsTheyAre) {
  ASSERT_TRUE(UseInterfaceLanguage(InterfaceLanguage::kEnglish));
  EXPECT_EQ(Translate("messages", "カタログにない文"), "カタログにない文");
}

TEST_F(EnglishCatalogue, ReachesTheWindowsTextsThroughQt) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kEnglish));
  EXPECT_EQ(QCoreApplication::translate("TMainForm", "画像読み込み"), "Load picture");
  EXPECT_EQ(QCoreApplication::translate("TMainForm", "画像保存"), "Save picture");
}

// The table the command line reads is the catalogue Qt reads, entry for
// entry: the same English for every text of it, and every text of the
// command line and the messages in it.
TEST_F(EnglishCatalogue, TheCommandLinesTableIsTheWindowsCatalogue) {
  QTranslator qt_catalogue;
  ASSERT_TRUE(qt_catalogue.load(QStringLiteral(":/translations/quorvel_en.qm")));
  ASSERT_GT(quorvel::EnglishCatalogue().size(), 50u);
  for (const CatalogueEntry& entry : quorvel::EnglishCatalogue()) {
    SCOPED_TRACE(std::string(entry.context) + ": " + entry.source);
    EXPECT_EQ(qt_catalogue.translate(entry.context, entry.source).toStdString(), entry.translation);
    ASSERT_NE(EnglishTextOf(entry.context, entry.source), nullptr);
    EXPECT_STREQ(EnglishTextOf(entry.context, entry.source), entry.translation);
  }
  EXPECT_EQ(EnglishTextOf("quorvel-cli", "カタログにない文"), nullptr);
  ASSERT_TRUE(UseInterfaceLanguage(InterfaceLanguage::kEnglish));
  EXPECT_EQ(
      Translate("quorvel-cli", "ファイルが途中で終わっています: 読めた所まで処理しました"),
      qt_catalogue.translate("quorvel-cli", "ファイルが途中で終わっています: 読めた所まで処理しました").toStdString());
  EXPECT_NE(Translate("quorvel-cli", "ファイルが途中で終わっています: 読めた所まで処理しました"),
            "ファイルが途中で終わっています: 読めた所まで処理しました");
}

// Qt's own dialog texts have English sources, so Japanese needs a loaded translation here, whereas
// the program's own texts are already Japanese.
TEST(JapaneseInterface, QtDialogsSpeakJapanese) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), InterfaceLanguage::kJapanese));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "ファイル名(&N):");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "キャンセル");
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  // Must exist before the tests run, since they dereference QCoreApplication::instance().
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
