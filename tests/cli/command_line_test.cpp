// The retouch command line read into a request, and batches planned from
// it, without running the program: which spellings name one file, which
// options are refused, and folder entries that cannot be read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <system_error>

#include "cli/batch_plan.h"
#include "cli/commands.h"
#include "cli/convert_request.h"
#include "cli/file_identity.h"
#include "cli/retouch_request.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

// A fresh folder, made the current one for relative names, removed after.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current folder belongs to the whole process, so it is remembered here for TearDown to
    // restore.
    previous_ = fs::current_path();
    // The process id keeps test processes that run at the same time out of each other's folder;
    // remove_all then clears what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("quorvel_command_line_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted. Were it left standing in a deleted
    // folder, fs::current_path() in the next SetUp would throw.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static void Touch(const fs::path& name) {
    // A bare name such as "in.jpg" has an empty parent path, which cannot be created; made
    // absolute first, its parent is folder_.
    fs::create_directories(fs::absolute(name).parent_path());
    std::ofstream(name) << "x";
  }

  fs::path previous_;
  fs::path folder_;
};

// Two spellings and whether they name one file, with relative names taken from the fixture's
// folder.
struct SpellingCase {
  std::string a;
  std::string b;
  bool same;
};

TEST_F(CommandLine, OneFileHoweverItsNameIsSpelled) {
  Touch("in.jpg");
  Touch("d/other.jpg");
  // A hard link has a name of its own and nothing in it that leads to in.jpg, so only the file's
  // identity on disk can show the two are one.
  fs::create_hard_link("in.jpg", "hard.jpg");
  fs::create_symlink("in.jpg", "soft.jpg");
  // new.png is not created, so this link leads to nothing yet. Writing through it would create
  // new.png, which is why the two count as one file.
  fs::create_symlink("new.png", "dangling.png");
  fs::create_directory_symlink("d", "linked");
  const std::string here = folder_.string();
  // The pairs cover files that exist, where identity can be asked of the system, and names not yet
  // written, where the folder part must be resolved and the last part compared. So linked/new.png
  // equals d/new.png through the folder link, while out.png and out.PNG stay two files.
  const SpellingCase cases[] = {
      {"in.jpg", "in.jpg", true},
      {"in.jpg", "./in.jpg", true},
      {"in.jpg", "d/../in.jpg", true},
      {"in.jpg", "soft.jpg", true},
      {"in.jpg", "hard.jpg", true},
      {"d/other.jpg", "linked/other.jpg", true},
      {"out.png", here + "/out.png", true},  // neither exists yet
      {"out.png", "d/../out.png", true},
      {"new.png", "dangling.png", true},
      {"linked/new.png", "d/new.png", true},
      {"in.jpg", "d/other.jpg", false},
      {"out.png", "out.PNG", false},
      {"out.png", "d/out.png", false},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(SameFile(c.a, c.b), c.same);
  }
}

// Arguments as they follow the word "retouch", and the refusal they must give.
struct RefusalCase {
  std::vector<std::string> args;
  std::string message;  // all of the UsageError's message
};

TEST_F(CommandLine, RefusedCommandLinesSayWhy) {
  Touch("in.jpg");
  fs::create_symlink("in.jpg", "soft.jpg");
  fs::create_symlink("mask.png", "mask-link.png");
  // The absolute spelling of out.png, to be matched with the relative one although neither file
  // exists.
  const std::string out = folder_.string() + "/out.png";
  // No folder d is made in this test, so the system cannot open "d/../in.jpg"; that match has to
  // come from working out the name. The messages quote each name as it was typed, not as it was
  // resolved.
  const RefusalCase cases[] = {
      {{"in.jpg", "in.jpg"}, "OUTPUT 'in.jpg' は INPUT 'in.jpg' と同じファイルです"},
      {{"in.jpg", "d/../in.jpg"}, "OUTPUT 'd/../in.jpg' は INPUT 'in.jpg' と同じファイルです"},
      {{"in.jpg", "soft.jpg"}, "OUTPUT 'soft.jpg' は INPUT 'in.jpg' と同じファイルです"},
      {{"in.jpg", "out.png", "--mask-out", out}, "--mask-out '" + out + "' は OUTPUT 'out.png' と同じファイルです"},
      {{"in.jpg", "mask.png", "--mask-out", "mask-link.png"},
       "--mask-out 'mask-link.png' は OUTPUT 'mask.png' と同じファイルです"},
      {{"in.jpg", "out.png", "--mask-out=./in.jpg"}, "--mask-out './in.jpg' は INPUT 'in.jpg' と同じファイルです"},
      {{"in.jpg", "-o", "out", "--suffix", "/../../x"}, "--suffix に '/' は使えません ('/../../x' は不可)"},
      {{"in.jpg", "-o", ""}, "-o にはフォルダー名が必要です ('' は不可)"},
      {{"in.jpg", "-o", "-dir"},
       "-o には値が必要です。オプション '-dir' は値になりません (\"-\" で始まる値は --output-dir=値 と書きます)"},
      {{"in.jpg", "out.png", "--skip-existing"}, "--skip-existing は -o OUTDIR と一緒に使います"},
      {{"in.jpg", "out.png", "--follow-links"}, "--follow-links は -o OUTDIR と一緒に使います"},
      // What CLI11 would take or refuse in its own words.
      {{"in.jpg", "out.png", "--brightness", "3"}, "'--brightness' というオプションはありません"},
      {{"in.jpg", "out.png", "--mask-out"}, "--mask-out には値が必要です"},
      {{"in.jpg", "out.png", "--jobs=many"}, "--jobs には 1..1024 の整数を指定します ('many' は不可)"},
      {{"in.jpg", "out.png", "--eyes", "all"}, "--eyes には find, spots のどれかを指定します ('all' は不可)"},
      {{"in.jpg"}, "retouch には INPUT と OUTPUT、または INPUT... -o OUTDIR が必要です"},
  };
  for (const RefusalCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE(joined);
    try {
      ParseRetouchArguments(c.args);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining cases, where FAIL
      // would leave the test.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(CommandLine, ConvertRefusalsSayWhyAndItsQualityIsRead) {
  Touch("a.bmp");
  // The files are named in the order INPUT, OUTPUT, and 101 is the first value above the allowed
  // range.
  const RefusalCase cases[] = {
      {{"a.bmp"}, "convert には INPUT と OUTPUT が必要です"},
      {{"a.bmp", "b.bmp", "c.bmp"}, "convert には INPUT と OUTPUT が必要です"},
      {{"a.bmp", "./a.bmp"}, "OUTPUT './a.bmp' は INPUT 'a.bmp' と同じファイルです"},
      {{"--colour", "a.bmp", "b.bmp"}, "'--colour' というオプションはありません"},
      {{"a.bmp", "b.jpg", "--quality"}, "--quality には値が必要です"},
      {{"a.bmp", "b.jpg", "--quality", "101"}, "--quality には 1..100 の整数を指定します ('101' は不可)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ParseConvertArguments(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // The "--quality=40" spelling, placed before the file names, must not shift which of them is the
  // input.
  const std::optional<ConvertRequest> request = ParseConvertArguments({"--quality=40", "a.bmp", "b.jpg"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->input, "a.bmp");
  EXPECT_EQ(request->output, "b.jpg");
  EXPECT_EQ(request->quality, 40);
}

TEST_F(CommandLine, BatchOptionsAreRead) {
  // "--output-dir=-dir" is the way to give a folder whose name begins with "-"; the separate form
  // "-o -dir" is refused in RefusedCommandLinesSayWhy.
  const std::optional<RetouchRequest> request =
      ParseRetouchArguments({"a.jpg", "--output-dir=-dir", "--skip-existing", "--follow-links", "-j", "1000",
                             "--suffix", "_soft", "--no-curves"});
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->settings.tone_curves);
  EXPECT_EQ(request->output_folder, "-dir");
  EXPECT_TRUE(request->skip_existing);
  EXPECT_TRUE(request->follow_links);
  EXPECT_EQ(request->jobs, 1000);  // capped when the batch runs, by what the machine holds
  EXPECT_EQ(request->suffix, "_soft");
}

// Fills a request by hand, so the planning tests do not depend on the argument parser; fields not
// set here keep their defaults.
RetouchRequest BatchOf(std::vector<std::string> inputs, const std::string& output_folder, bool recursive = false) {
  RetouchRequest request;
  request.inputs = std::move(inputs);
  request.output_folder = output_folder;
  request.recursive = recursive;
  return request;
}

TEST_F(CommandLine, AnOutputFolderThatIsAFileIsRefusedOnce) {
  Touch("in/a.jpg");
  Touch("in/b.jpg");
  Touch("taken");
  try {
    // Two pictures wait in the folder, yet the bad OUTDIR must stop the whole plan with one
    // exception instead of giving one failure for each picture.
    PlanBatch(BatchOf({"in"}, "taken"));
    ADD_FAILURE() << "planned";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), "OUTDIR 'taken' はフォルダーではありません");
  }
}

TEST_F(CommandLine, EntriesThatCannotBeReadArePlannedAsFailuresAndTheRestGoOn) {
  Touch("in/a.jpg");
  Touch("in/sub/b.jpg");
  Touch("in/sub/deeper/c.jpg");
  // A relative link target is resolved from the link's own folder, so this link points at itself
  // and opening it fails with too many levels of links.
  fs::create_symlink("loop.jpg", "in/loop.jpg");
  fs::create_symlink("loop", "in/loop");  // a loop without a picture's name
  fs::create_symlink("missing.jpg", "in/gone.jpg");
  fs::create_symlink("missing", "in/gone");         // a link to nothing, and no picture's name
  fs::create_directory_symlink("..", "in/sub/up");  // not followed, so no endless walk

  // Recursive, and with an output folder that does not exist yet: planning must accept that.
  const std::vector<BatchItem> plan = PlanBatch(BatchOf({"in"}, "out", true));
  std::vector<std::string> seen;
  // Each item becomes one line, with the output for a readable entry and the reason in parentheses
  // for the others, so a mismatch prints the whole plan.
  for (const BatchItem& item : plan)
    seen.push_back(item.input + " -> " + (item.unreadable.empty() ? item.output : "(" + item.unreadable + ")"));
  // The system's reasons, in the interface's language.
  const std::string loop = "シンボリックリンクの階層が多すぎます";
  const std::string missing = "そのファイルまたはフォルダーはありません";
  // The order is checked too. in/gone is absent, being a broken link without a picture's name,
  // whereas in/loop is reported although its name is no picture's. Subfolders are repeated under
  // out, as in/sub/b.jpg shows.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "in/a.jpg -> out/a.jpg",
                      "in/gone.jpg -> (" + missing + ")",
                      "in/loop -> (" + loop + ")",
                      "in/loop.jpg -> (" + loop + ")",
                      "in/sub/b.jpg -> out/sub/b.jpg",
                      "in/sub/deeper/c.jpg -> out/sub/deeper/c.jpg",
                  }));
}

TEST_F(CommandLine, AnUnreadableSubfolderIsPlannedAsAFailure) {
  // Permission bits do not stop root, so the folder below would be read and the expected failure
  // would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder (the batch test runs this as another user)";
  Touch("in/a.jpg");
  Touch("in/locked/b.jpg");
  fs::permissions("in/locked", fs::perms::none);
  const std::vector<BatchItem> plan = PlanBatch(BatchOf({"in"}, "out", true));
  // Restored before the assertions, because a failing ASSERT leaves the test at once and TearDown
  // could then not empty the locked folder.
  fs::permissions("in/locked", fs::perms::owner_all);
  // The locked folder counts as one item of its own; b.jpg inside it cannot be seen and so is not
  // planned. The size is asserted first because the lines below index the plan.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].output, "out/a.jpg");
  EXPECT_EQ(plan[1].input, "in/locked");
  EXPECT_EQ(plan[1].unreadable, "アクセス権がありません");
}

}  // namespace
}  // namespace quorvel::cli

namespace quorvel::cli {
namespace {

// Every failure becomes one message naming the file it concerns: a file's
// own (already named), a library's with its reason, memory, and any other
// kind (a filter refusing an argument, a thread that cannot start), which
// must still be a message and not an abort.
TEST(FailureMessages, EveryKindOfFailureIsOneMessageNamingTheFile) {
  // work stands for the processing of "in.bmp"; message is the full text expected from its
  // failure.
  struct Case {
    const char* name;
    std::function<void()> work;
    std::string message;
  };
  // FileFailure already names out.jpg, so "in.bmp: " is not put before it; the other kinds do get
  // that prefix. The thread case builds its expected text from the same system_error, so it does
  // not depend on the standard library's wording.
  const Case cases[] = {
      {"a file's", [] { throw FileFailure("out.jpg: full", "disk"); }, "out.jpg: full (disk)"},
      {"a library's", [] { throw PlatformError(ErrorKind::kStreamReadError, "EOF"); },
       "in.bmp: " + ErrorText(ErrorKind::kStreamReadError) + " (EOF)"},
      {"memory", [] { throw std::bad_alloc(); }, "in.bmp: " + ErrorText(ErrorKind::kOutOfMemory)},
      {"a thread's", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       std::string("in.bmp: ") +
           std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()},
      {"none", [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Work that succeeds gives no message, which value_or turns into the empty string of the
    // "none" case.
    EXPECT_EQ(FailureMessage("in.bmp", c.work).value_or(""), c.message);
  }
}

}  // namespace
}  // namespace quorvel::cli
