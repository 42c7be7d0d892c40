// quorvel-cli convert, run as a user runs it: every good corpus file
// becomes a 24-bit BMP with the same pixels; errors give the error type's
// message and exit status 1, usage errors 2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>

#include "cli_run.h"
#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "formats/photo_codecs.h"
#include "formats/picture_files.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// What these tests need of a run: the exit status and the text on standard error.
struct CliRun {
  int status;
  std::string error_output;
};

// Runs quorvel-cli with the arguments (each quoted), capturing standard error.
CliRun RunCli(const std::vector<std::string>& args) {
  std::string arguments;
  // Quoting keeps spaces and an empty argument intact through the shell; several tests rely on it,
  // for instance with the path "no folder/out.bmp" and an empty --quality value.
  for (const std::string& arg : args) arguments += " " + testing::ShellQuoted(arg);
  const testing::CliRun run = testing::RunCli(arguments);
  return {run.status, run.errors};
}

TEST(ConvertCommand, EveryGoodFileBecomesATwentyFourBitFileWithTheSamePixels) {
  const test::ScratchFolder folder;
  for (const auto& entry : std::filesystem::directory_iterator(test::CorpusFile("g"))) {
    const std::string output = (folder / entry.path().filename().string()).string();
    const CliRun run = RunCli({"convert", entry.path().string(), output});
    ASSERT_EQ(run.status, 0) << entry.path() << run.error_output;
    PixelImage source;
    // The library's own reading of the source gives the expected pixels, so the test checks the
    // command's path and not the decoder.
    LoadPictureFile(source, entry.path().string());
    PixelImage converted;
    LoadPictureFile(converted, output);
    EXPECT_EQ(converted.BitsPerPixel(), 24) << entry.path();
    ASSERT_EQ(converted.Width(), source.Width());
    ASSERT_EQ(converted.Height(), source.Height());
    // Width and height are asserted before this because memcmp reads the source's stride times
    // height from both buffers.
    EXPECT_EQ(0, std::memcmp(converted.Data(), source.Data(), source.Stride() * source.Height())) << entry.path();
  }
}

TEST(ConvertCommand, FailuresPrintThePlatformMessage) {
  const test::ScratchFolder folder;
  // This name is not created, so opening it fails. In each failure of this test the message names
  // the file concerned: the input in the first three, the output in the last.
  const std::string missing = (folder / "missing.bmp").string();
  CliRun run = RunCli({"convert", missing, (folder / "out.bmp").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error_output, "quorvel-cli: " + missing + ": ファイル " + missing +
                                  " は開けません (そのファイルまたはフォルダーはありません)\n");

  run = RunCli({"convert", test::CorpusFile("b/reallybig.bmp").string(), (folder / "out.bmp").string()});
  EXPECT_EQ(run.status, 1);
  // The file's name and the limit: which file of a batch, and why.
  const std::string reallybig = test::CorpusFile("b/reallybig.bmp").string();
  EXPECT_EQ(run.error_output,
            "quorvel-cli: " + reallybig +
                ": システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。 (the picture "
                "is larger than the limit of 268435456 pixels)\n");

  // Not a picture at all: the message, with the file named and why.
  const std::string text = (folder / "notes.txt").string();
  std::FILE* notes = std::fopen(text.c_str(), "w");
  std::fputs("hello", notes);
  std::fclose(notes);
  run = RunCli({"convert", text, (folder / "out.bmp").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error_output,
            "quorvel-cli: " + text + ": ストリームからの読み込みエラー (neither a BMP file nor a photo format)\n");

  // The folder "no folder" is not created, so a good input is read and the failure comes from
  // making the output.
  const std::string unwritable = (folder / "no folder" / "out.bmp").string();
  run = RunCli({"convert", test::CorpusFile("g/pal8.bmp").string(), unwritable});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error_output, "quorvel-cli: " + unwritable + ": ファイル " + unwritable +
                                  " を作成できません (そのファイルまたはフォルダーはありません)\n");
}

// Runs quorvel-cli without a shell, capturing standard error; prepare runs
// in the child just before the program starts. The status is the exit
// status, or minus the signal that ended the program.
CliRun RunCliDirectly(const std::vector<std::string>& args, const std::function<void()>& prepare) {
  // Carries the child's standard error back to this process.
  int error_pipe[2];
  // -1000 cannot be taken for a result of the program: exit statuses are 0 to 255, and signal
  // numbers are far below 1000.
  if (pipe(error_pipe) != 0) return {-1000, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    // Standard error now leads into the pipe. The two original descriptors are closed so that the
    // program does not inherit them; a read end left open there would be an extra reader.
    dup2(error_pipe[1], 2);
    close(error_pipe[0]);
    close(error_pipe[1]);
    // Runs after the fork, so a limit set here binds the child and not the test process; resource
    // limits carry over through execv.
    prepare();
    std::vector<char*> argv{const_cast<char*>(QUORVEL_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(QUORVEL_CLI, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the output buffers copied
    // from the test process, and 127 is the shell's status for a command not found.
    _exit(127);
  }
  // Must come before the reading loop: while this process holds a write end, read would not report
  // the end of the data, and the loop would wait forever.
  close(error_pipe[1]);
  std::string error;
  char buffer[512];
  // The pipe is emptied before waitpid. In the other order, a child with more to say than the pipe
  // holds would block in its write while this process waited for it to end.
  for (ssize_t got; (got = read(error_pipe[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<std::size_t>(got));
  close(error_pipe[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  // An exit with status 1 gives 1, and an end by SIGPIPE, signal 13, gives -13, so an assertion of
  // status 1 also shows that no signal ended the program.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw), error};
}

// A write that fails by a signal's occasion (the file-size limit, a pipe
// whose reader has gone) is reported like any failed write, and leaves
// nothing behind.
TEST(ConvertCommand, WritesStoppedByTheFileSizeLimitOrAGoneReaderAreStreamWriteErrors) {
  const test::ScratchFolder folder;
  const std::string input = (folder / "input.bmp").string();
  PixelImage picture;
  // 1000 * 500 pixels of 3 bytes are 1,500,000 bytes, against a limit of 65,536 below.
  picture.SetSize(1000, 500);  // 1.5 MB, more than the limit and the pipe hold
  SavePictureFile(picture, input);
  const std::string output = (folder / "keep.bmp").string();
  // The output exists beforehand with three known bytes, so the test can tell whether a failed
  // save touches it.
  test::WriteBytes(output, {1, 2, 3});

  const CliRun limited = RunCliDirectly({"convert", input, output}, [] {
    // 64 << 10 is 65,536 bytes, as both the soft and the hard limit. A write beyond it raises
    // SIGXFSZ, which by default ends the process; the status must be 1 all the same, with a
    // message.
    const rlimit small{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &small);
  });
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.error_output,
            "quorvel-cli: " + output + ": ストリームへの書き込みエラー (ファイルが大きすぎます)\n");
  EXPECT_EQ(test::ReadBytes(output), (std::vector<std::uint8_t>{1, 2, 3}));
  std::vector<std::string> names = folder.Names();
  // A folder lists its entries in no fixed order, so the names are sorted before comparing. The
  // exact list also shows that no partly written file stays behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"input.bmp", "keep.bmp"}));

  // A reader that goes away as soon as the first bytes arrive.
  const std::string fifo = (folder / "pipe.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  int ready[2];
  // Lets the reader say that it has the FIFO open, before the command is started.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    // O_NONBLOCK lets a read-only open of a FIFO return at once; without it the reader would wait
    // for a writer, which starts only after the reader has reported.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    (void)!write(ready[1], "r", 1);
    pollfd data{fd, POLLIN, 0};
    // Waits up to ten seconds for the first data and reads none of it. Leaving then closes the
    // read end, so the writer, with far more to write than the pipe holds, meets a pipe without a
    // reader.
    poll(&data, 1, 10000);
    _exit(0);
  }
  // The read below blocks until the reader's byte arrives, so the command does not start before
  // the FIFO has been opened for reading.
  char signal = 0;
  (void)!read(ready[0], &signal, 1);
  close(ready[0]);
  close(ready[1]);
  const CliRun gone = RunCliDirectly({"convert", input, fifo}, [] {});
  // Collects the ended reader, which would otherwise remain as a zombie.
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.error_output,
            "quorvel-cli: " + fifo + ": ストリームへの書き込みエラー (読み出す側がいなくなりました)\n");
}

TEST(ConvertCommand, WhatTheOutputFormatCannotHoldIsLeftOutWithAWarningNamingTheFile) {
  const test::ScratchFolder folder;
  PixelImage picture = test::PatternPicture(8, 8);
  Metadata metadata;
  // 255 * 65519 + 1 is 16,707,346 bytes, a single byte more than the segments hold, so this tests
  // the exact edge.
  metadata.icc = test::IccProfile(255 * 65519 + 1);  // too large for a JPEG's 255 segments
  picture.SetMetadata(metadata);
  const std::string input = (folder / "wide-profile.png").string();
  const std::string output = (folder / "out.jpg").string();
  // The input is a PNG because that format can hold the profile; the loss then happens in writing
  // the JPEG.
  SavePictureFile(picture, input);
  const CliRun run = RunCli({"convert", input, output});
  // Leaving the profile out is a warning and not a failure: the status stays 0, and the text names
  // the output file.
  EXPECT_EQ(run.status, 0) << run.error_output;
  EXPECT_NE(run.error_output.find("quorvel-cli: " + output + ": "), std::string::npos) << run.error_output;
  EXPECT_NE(run.error_output.find("ICC プロファイル"), std::string::npos) << run.error_output;
  PixelImage written;
  LoadPictureFile(written, output);
  // The profile must be gone altogether, not cut to the part that would fit.
  EXPECT_TRUE(written.GetMetadata().icc.empty());
}

// The system's reason of a failed save, in the interface's language: in
// Japanese under the C and Japanese locales, in English on an English desktop.
TEST(ConvertCommand, TheSystemsReasonIsInTheInterfacesLanguage) {
  const test::ScratchFolder folder;
  const std::string input = test::CorpusFile("g/pal8.bmp").string();
  const std::string no_folder = (folder / "no folder" / "out.bmp").string();
  // 304 characters, above the 255 bytes that common Linux file systems allow for one name.
  const std::string too_long = (folder / (std::string(300, 'a') + ".bmp")).string();
  struct Case {
    const char* locale;
    std::string output;
    std::string reason;
  };
  const Case cases[] = {
      {"C", no_folder, "(そのファイルまたはフォルダーはありません)"},
      {"ja_JP.UTF-8", no_folder, "(そのファイルまたはフォルダーはありません)"},
      {"en_US.UTF-8", no_folder, "(No such file or folder)"},
      {"C", too_long, "(ファイル名が長すぎます)"},
      {"en_GB.UTF-8", too_long, "(File name too long)"},
  };
  for (const Case& c : cases) {
    // LC_ALL, LC_MESSAGES and LANGUAGE take precedence over LANG, so they are removed from the
    // environment; otherwise the settings of whoever runs the test would decide the language. The
    // redirection collects standard error in a file of the scratch folder.
    const std::string command = std::string("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=") + c.locale +
                                " '" QUORVEL_CLI "' convert '" + input + "' '" + c.output + "' 2>'" +
                                (folder / "..stderr").string() + "'";
    const int raw = std::system(command.c_str());
    const std::vector<std::uint8_t> error = test::ReadBytes(folder / "..stderr");
    const std::string text(error.begin(), error.end());
    EXPECT_EQ(WEXITSTATUS(raw), 1) << c.locale;
    // The newline after the reason checks that it closes the line, with nothing following it.
    EXPECT_NE(text.find(c.reason + "\n"), std::string::npos) << c.locale << ": " << text;
  }
}

TEST(ConvertCommand, WrongArgumentsAreAUsageError) {
  const test::ScratchFolder folder;
  // None of these names is created here. Status 2 instead of 1 shows that the arguments are
  // counted before a file is opened.
  EXPECT_EQ(RunCli({"convert"}).status, 2);
  EXPECT_EQ(RunCli({"convert", "a.bmp"}).status, 2);
  EXPECT_EQ(RunCli({"convert", "a.bmp", "b.bmp", "c.bmp"}).status, 2);
}

TEST(ConvertCommand, AnOutputThatIsTheInputOrAnEmptyInputLeavesEveryFileAsItWas) {
  const test::ScratchFolder folder;
  const auto input = folder / "in.bmp";
  PixelImage picture;
  picture.SetSize(4, 4);
  SavePictureFile(picture, input.string());
  const std::vector<std::uint8_t> bytes = test::ReadBytes(input);
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::create_symlink(input, folder / "link.bmp");
  // The same file by its own name, by a path through a subfolder, and by a symbolic link; each
  // must be recognised before the output is opened, since opening it for writing would empty the
  // input.
  for (const std::string& output :
       {input.string(), (folder / "sub/../in.bmp").string(), (folder / "link.bmp").string()}) {
    const CliRun run = RunCli({"convert", input.string(), output});
    EXPECT_EQ(run.status, 2) << output;
    EXPECT_NE(run.error_output.find("は INPUT '" + input.string() + "' と同じファイルです"), std::string::npos)
        << run.error_output;
  }
  // Compared once after all three runs, so a change made by one of them would show here.
  EXPECT_EQ(test::ReadBytes(input), bytes);

  // An empty file would be an empty picture, written as an empty output.
  const auto empty = folder / "empty.bmp";
  test::WriteBytes(empty, {});
  const auto output = folder / "out.bmp";
  test::WriteBytes(output, {'k', 'e', 'e', 'p'});
  // On Linux the files under /proc report a size of 0 although reading them gives text, so the
  // second source must be treated like the empty file.
  for (const std::string& source : {empty.string(), std::string("/proc/self/stat")}) {
    const CliRun run = RunCli({"convert", source, output.string()});
    EXPECT_EQ(run.status, 1) << source;
    EXPECT_EQ(run.error_output, "quorvel-cli: " + source + ": ファイルに画像がありません (空のファイルです)\n");
    // The output's earlier content must outlive a failed conversion.
    EXPECT_EQ(test::ReadBytes(output), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  }
}

TEST(ConvertCommand, PhotoFormatsInAndOutWithQuality) {
  const test::ScratchFolder folder;
  const std::string portrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";
  PixelImage source;
  LoadPictureFile(source, portrait);
  // Lossless outputs keep every pixel; a JPEG is smaller at a lower quality.
  for (const char* name : {"portrait.png", "portrait.tif", "portrait.PNG.bmp"}) {
    // In "portrait.PNG.bmp" only the last extension may choose the format; the check after the
    // loop looks at the bytes written to confirm a BMP.
    const std::string output = (folder / name).string();
    const CliRun run = RunCli({"convert", portrait, output});
    ASSERT_EQ(run.status, 0) << name << run.error_output;
    PixelImage converted;
    LoadPictureFile(converted, output);
    ASSERT_EQ(converted.Width(), source.Width()) << name;
    EXPECT_EQ(0, std::memcmp(converted.Data(), source.Data(), source.Stride() * source.Height())) << name;
  }
  EXPECT_EQ(SniffPictureFormat(test::ReadBytes(folder / "portrait.PNG.bmp")), PictureFormat::kBmp);
  const std::string fine = (folder / "fine.jpg").string();
  const std::string coarse = (folder / "coarse.jpeg").string();
  // These two runs use the PNG and TIFF written by the loop above. Both hold the portrait's exact
  // pixels, so the JPEG can be compared with one encoded straight from source.
  ASSERT_EQ(RunCli({"convert", (folder / "portrait.png").string(), fine}).status, 0);
  ASSERT_EQ(RunCli({"convert", "--quality", "30", (folder / "portrait.tif").string(), coarse}).status, 0);
  const std::vector<std::uint8_t> fine_bytes = test::ReadBytes(fine);
  EXPECT_EQ(SniffPictureFormat(fine_bytes), PictureFormat::kJpeg);
  // Equal byte for byte, so the command may add nothing of its own to the encoder's output.
  EXPECT_EQ(fine_bytes, EncodeJpeg(source, {}));  // the default quality, as the library writes it
  EXPECT_LT(test::ReadBytes(coarse).size(), fine_bytes.size());
}

TEST(ConvertCommand, BrokenPhotoNamesTheFileAndTheLibrarysReason) {
  const test::ScratchFolder folder;
  // The start-of-image marker and the first bytes of the next one: enough to be taken for a JPEG,
  // after which the data ends.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  const std::string input = (folder / "photo.jpg").string();
  test::WriteBytes(input, jpeg);
  const CliRun run = RunCli({"convert", input, (folder / "out.png").string()});
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 matches just at the start, so this tests the beginning of the message
  // and leaves the JPEG library's own wording open.
  EXPECT_EQ(run.error_output.rfind("quorvel-cli: " + input + ": ビットマップイメージが不正です (JPEG: ", 0), 0u)
      << run.error_output;
  EXPECT_EQ(run.error_output.back(), '\n');
  // A failed read must not leave an output file, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST(ConvertCommand, QualityOutsideItsRangeIsAUsageError) {
  const test::ScratchFolder folder;
  // 0 and 101 lie just outside the range 1 to 100, and the other two are no numbers at all. The
  // input a.bmp is not created, so the value must be refused before any file is opened.
  for (const char* quality : {"0", "101", "high", ""}) {
    const CliRun run = RunCli({"convert", "--quality", quality, "a.bmp", "b.jpg"});
    EXPECT_EQ(run.status, 2) << quality;
    EXPECT_NE(run.error_output.find("--quality には 1..100 の整数を指定します"), std::string::npos) << quality;
  }
}

}  // namespace
}  // namespace quorvel
