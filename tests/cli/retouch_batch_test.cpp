// quorvel-cli retouch INPUT... -o OUTDIR, run as a program: output names and
// refusals, failures that leave the rest of the batch going (unreadable
// entries, planted links, empty inputs, threads that cannot start), files at
// once against one at a time, the progress line, shards, resumed runs.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli_run.h"
#include "formats/picture_files.h"
#include "random_picture.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files under folder, as paths relative to it, sorted.
std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

class RetouchBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The work folder sits one level down, so that a file escaping it
    // (a suffix climbing out of OUTDIR) still lands in a folder of ours.
    root_ = fs::temp_directory_path() / ("quorvel_batch_" + std::to_string(::getpid()));
    folder_ = root_ / "work";
    fs::remove_all(root_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A small picture of random bytes at name (under the test's folder).
  void MakePicture(const std::string& name, std::uint32_t seed, std::int32_t width = 40, std::int32_t height = 30) {
    fs::create_directories((folder_ / name).parent_path());
    PixelImage picture;
    testing::FillRandom(picture, width, height, seed);
    SavePictureFile(picture, Path(name));
  }

  // Runs quorvel-cli retouch in the test's folder with the arguments;
  // returns the exit status and keeps standard error in errors_.
  // options: limits, or a command the program runs under (another user).
  int Run(const std::string& arguments, testing::CliRunOptions options = {}) {
    options.folder = folder_.string();
    const testing::CliRun run = testing::RunCli("retouch " + arguments, options);
    errors_ = run.errors;
    return run.status;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path root_;
  fs::path folder_;
  std::string errors_;
};

struct NamingCase {
  std::string arguments;
  int status;
  std::set<std::string> outputs;  // written under out/
  std::string message;            // part of standard error
};

TEST_F(RetouchBatch, OutputsAreNamedAfterTheirInputsAndCollisionsAreRefused) {
  MakePicture("a.bmp", 1);
  MakePicture("b.bmp", 2);
  MakePicture("shoot/c.bmp", 3);
  MakePicture("shoot/D.JPG", 4);  // a BMP under a photo name: taken by its extension
  MakePicture("shoot/day2/e.bmp", 5);
  MakePicture("other/a.bmp", 6);
  MakePicture("other/a.png", 7);
  std::ofstream(Path("shoot/notes.txt")) << "not a picture";
  const NamingCase cases[] = {
      {"a.bmp b.bmp -o out", 0, {"a.bmp", "b.bmp"}, "美人化 2 件、破損 0 件、失敗 0 件 ("},
      {"a.bmp --suffix=-soft -o out", 0, {"a-soft.bmp"}, ""},
      {"a.bmp --format jpeg --suffix _web -o out", 0, {"a_web.jpg"}, ""},
      {"a.bmp b.bmp --format tiff -o out", 0, {"a.tif", "b.tif"}, ""},
      {"shoot -o out", 0, {"c.bmp", "D.JPG"}, ""},
      {"-r shoot -o out", 0, {"c.bmp", "D.JPG", "day2/e.bmp"}, ""},
      {"shoot/c.bmp -o shoot", 2, {}, "入力 'shoot/c.bmp' を置き換えてしまいます"},
      {"a.bmp other/a.bmp -o out", 2, {}, "がどちらも 'out/a.bmp' に書き出されてしまいます"},
      {"other/a.bmp other/a.png --format png -o out", 2, {}, "がどちらも 'out/a.png' に書き出されてしまいます"},
      {"a.bmp a.bmp -o out", 2, {}, "がどちらも"},
      {"a.bmp -o out --mask-out mask.bmp", 2, {}, "--mask-out が書き出すマスクは 1 つです"},
      {"a.bmp out.bmp --suffix x", 2, {}, "--suffix は -o OUTDIR と一緒に使います"},
      {"a.bmp -o out --format gif",
       2,
       {},
       "--format には bmp, jpeg, png, tiff, webp, heic, avif のどれかを指定します ('gif' は不可)"},
      {"a.bmp -o out --shard 3/3", 2, {}, "--shard には 0 <= K < N となる K/N を指定します ('3/3' は不可)"},
      {"a.bmp -o out -j 0", 2, {}, "--jobs には 1..1024 の整数を指定します ('0' は不可)"},
      {"shoot/notes.txt.d -o", 2, {}, "-o には値が必要です"},
      {"a.bmp -o --whole", 2, {}, "-o には値が必要です。オプション '--whole' は値になりません"},
      {"empty -o out", 2, {}, "美人化する画像ファイルがありません"},
      {"a.bmp --suffix /../../x -o out", 2, {}, "--suffix に '/' は使えません"},
      {"a.bmp -o ''", 2, {}, "-o にはフォルダー名が必要です ('' は不可)"},
      {"a.bmp -o -dir", 2, {}, "(\"-\" で始まる値は --output-dir=値 と書きます)"},
      {"a.bmp b.bmp -o shoot/notes.txt",
       2,
       {},
       "retouch: OUTDIR 'shoot/notes.txt' はフォルダーではありません\nquorvel-cli retouch --help を参照してください\n"},
      {"a.bmp b.bmp -o out -j 1000", 0, {"a.bmp", "b.bmp"}, "美人化 2 件、破損 0 件、失敗 0 件 ("},
  };
  fs::create_directories(folder_ / "empty");
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove_all(folder_ / "out");
    EXPECT_EQ(Run(c.arguments), c.status) << errors_;
    EXPECT_EQ(FilesUnder(folder_ / "out"), c.outputs);
    EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
  }
  EXPECT_EQ(FilesUnder(folder_ / "shoot").size(), 4u) << "a refused batch wrote into the input folder";
  EXPECT_FALSE(fs::exists(root_ / "x.bmp"));
  EXPECT_FALSE(fs::exists(folder_ / "x.bmp"));
  EXPECT_FALSE(fs::exists(folder_ / "=-dir"));
}

TEST_F(RetouchBatch, LinksPlantedInTheOutputFolderAreRefusedUnlessAsked) {
  MakePicture("in/a.bmp", 1);
  MakePicture("in/b.bmp", 2);
  MakePicture("in/sub/c.bmp", 3);
  std::ofstream(Path("victim.txt")) << "keep";
  fs::create_directories(folder_ / "out");
  fs::create_directories(folder_ / "elsewhere");
  fs::create_symlink("../victim.txt", folder_ / "out/a.bmp");
  fs::create_directory_symlink("../elsewhere", folder_ / "out/sub");

  EXPECT_EQ(Run("-r in -o out"), 1);
  EXPECT_NE(errors_.find("ファイル out/a.bmp を作成できません (a symbolic link, not followed)"), std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("ファイル out/sub/c.bmp を作成できません (the folder sub is a symbolic link, not followed)"),
            std::string::npos)
      << errors_;
  EXPECT_EQ(ReadText(folder_ / "victim.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(folder_ / "elsewhere"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out/b.bmp"));

  EXPECT_EQ(Run("-r in -o out --follow-links"), 0) << errors_;
  EXPECT_EQ(ReadText(folder_ / "victim.txt").substr(0, 2), "BM");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "elsewhere/c.bmp"));
}

// The loop of links and the folder nobody may read are reported by name;
// the other picture is retouched. Run as another user when the tests run as
// root, which may read any folder.
TEST_F(RetouchBatch, EntriesThatCannotBeReadAreReportedAndTheRestGoOn) {
  MakePicture("in/a.bmp", 1);
  MakePicture("in/locked/b.bmp", 2);
  fs::create_symlink("loop.bmp", folder_ / "in/loop.bmp");
  fs::permissions(folder_ / "in/locked", fs::perms::none);
  fs::permissions(folder_, fs::perms::all);
  const std::string as_another_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  testing::CliRunOptions other_user;
  other_user.wrapper = as_another_user;
  EXPECT_EQ(Run("-r in -o out", other_user), 1);
  fs::permissions(folder_ / "in/locked", fs::perms::owner_all);
  EXPECT_NE(errors_.find("quorvel-cli: in/loop.bmp: シンボリックリンクの階層が多すぎます\n"), std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("quorvel-cli: in/locked: アクセス権がありません\n"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("美人化 1 件、破損 0 件、失敗 2 件 ("), std::string::npos) << errors_;
  EXPECT_EQ(FilesUnder(folder_ / "out"), std::set<std::string>{"a.bmp"});
}

TEST_F(RetouchBatch, SkipExistingResumesAStoppedRunAndAnEmptyInputReplacesNothing) {
  MakePicture("in/a.bmp", 1);
  MakePicture("in/b.bmp", 2);
  std::ofstream(Path("in/empty.bmp")).close();
  // Outputs written before the stop (whole pictures: one cut short is
  // written again, see the hostile cases).
  MakePicture("out/a.bmp", 3);
  MakePicture("out/empty.bmp", 4);
  const std::string done_before = ReadText(folder_ / "out/a.bmp");
  const std::string keep = ReadText(folder_ / "out/empty.bmp");

  EXPECT_EQ(Run("in -o out --skip-existing"), 0);
  EXPECT_EQ(ReadText(folder_ / "out/a.bmp"), done_before);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out/b.bmp"));
  EXPECT_NE(errors_.find("美人化 1 件、破損 0 件、スキップ 2 件、失敗 0 件 ("), std::string::npos) << errors_;

  EXPECT_EQ(Run("in -o out"), 1);
  EXPECT_EQ(errors_.find("quorvel-cli: in/empty.bmp: ファイルに画像がありません (空のファイルです)\n美人化 2 件、破損 "
                         "0 件、失敗 1 件 ("),
            0u)
      << errors_;
  EXPECT_EQ(ReadText(folder_ / "out/empty.bmp"), keep);
}

// Here no thread can start (its stack would not fit the address space): the
// batch goes on in the thread it has.
TEST_F(RetouchBatch, AThreadThatCannotStartLeavesTheFilesToTheOthers) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  if (std::system("ulimit -s 2000000 2>/dev/null") != 0) GTEST_SKIP() << "the stack limit cannot be raised";
  for (int i = 0; i < 3; ++i) MakePicture("in/p" + std::to_string(i) + ".bmp", static_cast<std::uint32_t>(i));
  testing::CliRunOptions limits;
  limits.limits = "ulimit -v 1000000 && ulimit -s 2000000 &&";
  EXPECT_EQ(Run("in -o out -j 2", limits), 0) << errors_;
  EXPECT_EQ(FilesUnder(folder_ / "out").size(), 3u);
}

TEST_F(RetouchBatch, ABrokenFileIsReportedAndTheOthersAreWritten) {
  MakePicture("in/a.bmp", 1);
  std::ofstream(Path("in/b.bmp")) << "not a bitmap";
  MakePicture("in/c.bmp", 3);
  EXPECT_EQ(Run("in -o out --whole --shade 200"), 1);
  EXPECT_NE(errors_.find("quorvel-cli: in/b.bmp: "), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("美人化 2 件、破損 0 件、失敗 1 件 ("), std::string::npos) << errors_;
  EXPECT_EQ(FilesUnder(folder_ / "out"), (std::set<std::string>{"a.bmp", "c.bmp"}));

  EXPECT_EQ(Run("in/a.bmp missing.bmp -o out2"), 1);
  EXPECT_NE(errors_.find("quorvel-cli: missing.bmp: ファイル missing.bmp は開けません"), std::string::npos) << errors_;
  EXPECT_EQ(FilesUnder(folder_ / "out2"), std::set<std::string>{"a.bmp"});
}

TEST_F(RetouchBatch, FilesAtOnceWriteTheSameBytesAsOneAtATime) {
  // Large enough that one file's filters split into bands at -j 1.
  for (std::uint32_t i = 0; i < 4; ++i) MakePicture("in/p" + std::to_string(i) + ".bmp", i, 600, 400);
  fs::copy_file(QUORVEL_SAMPLES "/astronaut.bmp", Path("in/portrait.bmp"));
  for (const std::string sliders : {"--whole --shade -250 --whiten 40", "--shade 300 --contrast -20 --pupil 150"}) {
    SCOPED_TRACE(sliders);
    fs::remove_all(folder_ / "one");
    fs::remove_all(folder_ / "two");
    ASSERT_EQ(Run("in -o one -j 1 " + sliders), 0) << errors_;
    ASSERT_EQ(Run("in -o two -j 2 " + sliders), 0) << errors_;
    const std::set<std::string> written = FilesUnder(folder_ / "one");
    ASSERT_EQ(written.size(), 5u);
    ASSERT_EQ(FilesUnder(folder_ / "two"), written);
    for (const std::string& name : written)
      EXPECT_EQ(ReadText(folder_ / "one" / name), ReadText(folder_ / "two" / name)) << name;
  }
}

// Runs the command with standard error (and output) on a pseudo-terminal;
// returns everything the terminal received.
std::string RunOnTerminal(const std::string& command) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0)
      received.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the child has closed the terminal
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return received;
}

TEST_F(RetouchBatch, ProgressLineOnlyOnATerminal) {
  MakePicture("in/a.bmp", 1);
  MakePicture("in/b.bmp", 2);
  ASSERT_EQ(Run("in -o out"), 0);
  EXPECT_EQ(errors_.find('\r'), std::string::npos) << errors_;
  EXPECT_EQ(errors_.find("ファイル、"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("美人化 2 件、破損 0 件、失敗 0 件"), std::string::npos) << errors_;

  const std::string command = "cd '" + folder_.string() + "' && '" QUORVEL_CLI "' retouch in -o out2";
  const std::string shown = RunOnTerminal(command);
  EXPECT_NE(shown.find("\r\033[K2/2 ファイル、"), std::string::npos) << shown;
  EXPECT_NE(shown.find("、残り "), std::string::npos) << shown;
  EXPECT_NE(shown.find("美人化 2 件、破損 0 件、失敗 0 件"), std::string::npos) << shown;
  EXPECT_EQ(FilesUnder(folder_ / "out2").size(), 2u);

  EXPECT_EQ(RunOnTerminal(command + " --quiet"), "");
}

TEST_F(RetouchBatch, ShardsTogetherCoverEveryInputOnce) {
  for (int i = 0; i < 8; ++i) MakePicture("in/p" + std::to_string(i) + ".bmp", static_cast<std::uint32_t>(i), 8, 8);
  std::multiset<std::string> written;
  for (int k = 0; k < 3; ++k) {
    const std::string out = "shard" + std::to_string(k);
    ASSERT_EQ(Run("in -o " + out + " --shard " + std::to_string(k) + "/3"), 0) << errors_;
    const std::set<std::string> files = FilesUnder(folder_ / out);
    EXPECT_GE(files.size(), 2u);
    written.insert(files.begin(), files.end());
  }
  const std::set<std::string> inputs = FilesUnder(folder_ / "in");
  EXPECT_EQ(written, std::multiset<std::string>(inputs.begin(), inputs.end()));
}

}  // namespace
}  // namespace quorvel
