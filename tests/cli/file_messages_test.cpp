// quorvel-cli run as a user runs it, on one file (retouch, convert) and on a
// batch: every failure names its file, a damaged input is warned about and
// has its own exit status, and the command line speaks one language.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_run.h"
#include "core/pixel_image.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, double share) {
  bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
  return bytes;
}

std::vector<std::uint8_t> PortraitAs(PictureFormat format) {
  PixelImage portrait;
  LoadPictureFile(portrait, kPortrait);
  return EncodePicture(portrait, format);
}

// The three ways a file goes through the program.
enum class Use { kRetouch, kConvert, kBatch };

const char* NameOf(Use use) {
  switch (use) {
    case Use::kRetouch: return "retouch";
    case Use::kConvert: return "convert";
    case Use::kBatch: return "batch";
  }
  return "";
}

class CliMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quorvel_cli_messages_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "in");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs quorvel-cli in the test's folder; keeps standard output and error.
  // limits: shell commands run before it (such as ulimit).
  int Run(const std::string& arguments, const std::string& limits = "") {
    testing::CliRunOptions options;
    options.folder = folder_.string();
    options.limits = limits;
    const testing::CliRun run = testing::RunCli(arguments, options);
    output_ = run.output;
    errors_ = run.errors;
    return run.status;
  }

  // Runs input (under in/) through the program in the given use, to the
  // output name (under out/); returns the exit status.
  int RunOn(Use use, const std::string& input, const std::string& output, const std::string& limits = "") {
    switch (use) {
      case Use::kRetouch: return Run("retouch --eyes spots in/" + input + " out/" + output, limits);
      case Use::kConvert: return Run("convert in/" + input + " out/" + output, limits);
      case Use::kBatch: return Run("retouch --eyes spots in/" + input + " -o out", limits);
    }
    return -1;
  }

  fs::path folder_;
  std::string output_;
  std::string errors_;
};

struct FailureCase {
  const char* kind;
  const char* input;  // under in/; the batch writes out/ + its name
  std::function<void(const fs::path& folder)> prepare;
  bool names_output;    // the failure concerns the output, not the input
  std::string message;  // what follows "quorvel-cli: FILE: "
  std::string limits = "";
};

TEST_F(CliMessages, EveryFailureNamesItsFile) {
  const FailureCase cases[] = {
      {"cannot open", "missing.jpg", [](const fs::path&) {}, false,
       "ファイル in/missing.jpg は開けません (そのファイルまたはフォルダーはありません)\n"},
      {"not a picture", "notes.jpg",
       [](const fs::path& folder) { std::ofstream(folder / "in/notes.jpg") << "these are my notes, not a photo"; },
       false, "ビットマップイメージが不正です (neither a BMP file nor a photo format)\n"},
      {"damaged header", "header.jpg",
       [](const fs::path& folder) {
         WriteBytes(folder / "in/header.jpg", FirstBytes(PortraitAs(PictureFormat::kJpeg), 0.001));
       },
       false, "ビットマップイメージが不正です (JPEG: "},
      {"beyond the decoding budget", "reallybig.bmp",
       [](const fs::path& folder) {
         fs::copy_file(std::string(QUORVEL_TESTDATA) + "/bmpsuite/b/reallybig.bmp", folder / "in/reallybig.bmp");
       },
       false,
       "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。 (the picture is larger than"},
      {"cannot create the output", "a.bmp",
       [](const fs::path& folder) {
         fs::copy_file(kPortrait, folder / "in/a.bmp");
         fs::create_directories(folder / "out/a.bmp");  // a folder where the file should go
       },
       true, "ファイル out/a.bmp を作成できません\n"},
      {"write error", "a.bmp", [](const fs::path& folder) { fs::copy_file(kPortrait, folder / "in/a.bmp"); }, true,
       "ストリームへの書き込みエラー (ファイルが大きすぎます)\n", "ulimit -f 64 &&"},
  };
  for (const Use use : {Use::kRetouch, Use::kConvert, Use::kBatch}) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(std::string(NameOf(use)) + ": " + c.kind);
      fs::remove_all(folder_ / "in");
      fs::remove_all(folder_ / "out");
      fs::create_directories(folder_ / "in");
      fs::create_directories(folder_ / "out");
      c.prepare(folder_);
      EXPECT_EQ(RunOn(use, c.input, c.input, c.limits), 1) << errors_;
      const std::string named = std::string(c.names_output ? "out/" : "in/") + c.input;
      EXPECT_EQ(errors_.find("quorvel-cli: " + named + ": " + c.message), 0u) << errors_;
      if (use == Use::kBatch) {
        EXPECT_NE(errors_.find("美人化 0 件、破損 0 件、失敗 1 件 ("), std::string::npos) << errors_;
      }
    }
  }
}

// Cut files: what they hold is written, the user is warned by name, and the
// exit status tells a script that the output is not the whole picture.
TEST_F(CliMessages, ADamagedInputIsWrittenWithAWarningAndItsOwnStatus) {
  struct Cut {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Cut cuts[] = {
      {"cut.jpg", FirstBytes(PortraitAs(PictureFormat::kJpeg), 0.6)},
      {"cut.png", FirstBytes(PortraitAs(PictureFormat::kPng), 0.5)},
      {"cut.bmp", FirstBytes(PortraitAs(PictureFormat::kBmp), 0.5)},
  };
  const std::string warning = ": ファイルが途中で終わっています: 読めた所まで処理しました\n";
  for (const Cut& cut : cuts) {
    for (const Use use : {Use::kRetouch, Use::kConvert, Use::kBatch}) {
      SCOPED_TRACE(std::string(NameOf(use)) + ": " + cut.name);
      fs::remove_all(folder_ / "out");
      fs::create_directories(folder_ / "out");
      WriteBytes(folder_ / "in" / cut.name, cut.bytes);
      EXPECT_EQ(RunOn(use, cut.name, std::string(cut.name) + ".bmp", ""), 3) << errors_;
      if (use == Use::kBatch) {
        EXPECT_EQ(errors_.rfind(
                      "quorvel-cli: in/" + std::string(cut.name) + warning + "美人化 0 件、破損 1 件、失敗 0 件 (", 0),
                  0u)
            << errors_;
      } else {
        EXPECT_EQ(errors_, "quorvel-cli: in/" + std::string(cut.name) + warning);
      }
      const fs::path written =
          folder_ / "out" / (use == Use::kBatch ? std::string(cut.name) : std::string(cut.name) + ".bmp");
      EXPECT_TRUE(fs::is_regular_file(written));
      if (use == Use::kConvert) {
        PixelImage loaded, converted;
        LoadPictureFile(loaded, (folder_ / "in" / cut.name).string());
        LoadPictureFile(converted, written.string());
        ASSERT_EQ(converted.Width(), loaded.Width());
        EXPECT_EQ(0, std::memcmp(converted.Data(), loaded.Data(),
                                 static_cast<std::size_t>(loaded.Stride() * loaded.Height())));
      }
      fs::remove(folder_ / "in" / cut.name);
    }
  }

  // In a batch every file is counted once; a failure outweighs damage.
  fs::remove_all(folder_ / "out");
  WriteBytes(folder_ / "in/a.bmp", PortraitAs(PictureFormat::kBmp));
  WriteBytes(folder_ / "in/cut.jpg", cuts[0].bytes);
  EXPECT_EQ(Run("retouch --eyes spots in -o out"), 3) << errors_;
  EXPECT_NE(errors_.find("美人化 1 件、破損 1 件、失敗 0 件 ("), std::string::npos) << errors_;
  std::ofstream(folder_ / "in/notes.bmp") << "not a picture";
  EXPECT_EQ(Run("retouch --eyes spots in -o out2"), 1) << errors_;
  EXPECT_NE(errors_.find("美人化 1 件、破損 1 件、失敗 1 件 ("), std::string::npos) << errors_;
}

// Usage errors are in the language of the rest: the program's own texts,
// CLI11's refusals told in them, the offending option or value kept.
TEST_F(CliMessages, UsageErrorsAndHelpSpeakTheProgramsLanguage) {
  const std::pair<std::string, std::string> refusals[] = {
      {"retouch a.bmp b.bmp --brightness 3", "quorvel-cli: retouch: '--brightness' というオプションはありません\n"},
      {"retouch a.bmp b.bmp --pupil", "quorvel-cli: retouch: --pupil には値が必要です\n"},
      {"retouch a.bmp b.bmp --shade=-400",
       "quorvel-cli: retouch: --shade には -300..300 の整数を指定します ('-400' は不可)\n"},
      {"retouch a.bmp", "quorvel-cli: retouch: retouch には INPUT と OUTPUT、または INPUT... -o OUTDIR が必要です\n"},
      {"convert a.bmp", "quorvel-cli: convert: convert には INPUT と OUTPUT が必要です\n"},
      {"convert --colour a.bmp b.bmp", "quorvel-cli: convert: '--colour' というオプションはありません\n"},
      {"convert a.bmp b.jpg --quality high",
       "quorvel-cli: convert: --quality には 1..100 の整数を指定します ('high' は不可)\n"},
      {"transmogrify a.bmp",
       "quorvel-cli: 'transmogrify' というコマンドはありません (quorvel-cli --help を参照してください)\n"},
  };
  for (const auto& [arguments, first_line] : refusals) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 2);
    EXPECT_EQ(errors_.substr(0, errors_.find('\n') + 1), first_line);
  }
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(errors_.rfind("使い方: quorvel-cli コマンド", 0), 0u) << errors_;

  for (const std::string help : {"--help", "retouch --help", "convert --help", "retouch a.bmp --help"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(Run(help), 0);
    EXPECT_EQ(output_.rfind("使い方: quorvel-cli", 0), 0u) << output_;
    EXPECT_NE(output_.find("--quality N      非可逆形式の画質"), std::string::npos) << output_;
  }
  EXPECT_EQ(Run("retouch --help"), 0);
  EXPECT_NE(output_.find("--no-curves      トーンカーブ"), std::string::npos);
  EXPECT_NE(output_.find("3 すべて書き出したが"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
