#include "cli/batch_plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "cli/file_identity.h"
#include "core/interface_text.h"
#include "core/platform_error.h"
#include "formats/picture_formats.h"

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

// The extension --format writes.
std::string ExtensionOfFormat(const std::string& format) {
  const PictureFormatEntry* entry = EntryOfOption(format);
  return "." + (entry != nullptr ? std::string(entry->extensions[0]) : format);
}

// An input with the path its output takes under the output folder: the
// file's name, or for a file found in a folder its path inside that folder.
// An entry that could not be read, or that is left out, carries the reason
// instead.
struct Input {
  fs::path file;
  fs::path relative;
  std::string unreadable;
  std::string skipped;
};

// The picture files of a folder, and of its subfolders when recursive
// (never through a linked folder). The output folder itself is not taken,
// so a second run does not retouch the first run's outputs, but its
// pictures are listed as left out: the user sees them among the inputs.
// An entry that cannot be read is listed with its reason and the rest go
// on; a FIFO, socket or device with a picture's name is listed as left out.
void AddFolder(const fs::path& folder, const fs::path& top, bool recursive, const fs::path& output_folder,
               std::vector<Input>& inputs) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const bool picture_name = HasPictureExtension(entry.path().filename().string());
    std::error_code entry_error;
    const fs::file_status status = entry.status(entry_error);
    if (entry_error) {
      // A link to nothing is not a picture; a loop or a refusal may hide one.
      if (picture_name || entry_error != std::errc::no_such_file_or_directory)
        inputs.push_back({entry.path(), {}, SystemErrorText(entry_error.value()), {}});
      continue;
    }
    if (fs::is_directory(status)) {
      std::error_code ignored;
      if (!recursive || entry.is_symlink(ignored)) continue;
      if (!fs::equivalent(entry.path(), output_folder, ignored)) {
        AddFolder(entry.path(), top, recursive, output_folder, inputs);
        continue;
      }
      std::vector<Input> inside;
      AddFolder(entry.path(), top, recursive, output_folder, inside);
      for (Input& left_out : inside)
        inputs.push_back(
            {std::move(left_out.file), {}, {}, Translate("quorvel-cli", "出力フォルダーの中にあるため入力にしません")});
    } else if (fs::is_regular_file(status) && picture_name) {
      inputs.push_back({entry.path(), entry.path().lexically_relative(top), {}, {}});
    } else if (picture_name) {
      // A FIFO, socket or device: opening it could wait, and it is no picture.
      inputs.push_back({entry.path(), {}, {}, Translate("quorvel-cli", "通常のファイルではないため飛ばしました")});
    }
  }
  if (error) inputs.push_back({folder, {}, SystemErrorText(error.value()), {}});
}

}  // namespace

bool HasPictureExtension(const std::string& file_name) {
  const std::string extension = fs::path(file_name).extension().string();
  return !extension.empty() && EntryOfExtension(std::string_view(extension).substr(1)) != nullptr;
}

std::vector<BatchItem> PlanBatch(const RetouchRequest& request) {
  const fs::path output_folder = *request.output_folder;
  std::error_code error;
  if (fs::exists(output_folder, error) && !fs::is_directory(output_folder, error))
    throw UsageError(Arg(Translate("quorvel-cli", "OUTDIR '%1' はフォルダーではありません"),
                         PrintableFileName(output_folder.string())));
  std::vector<Input> inputs;
  for (const std::string& name : request.inputs) {
    if (fs::is_directory(name, error)) {
      AddFolder(name, name, request.recursive, output_folder, inputs);
    } else {
      // A file that cannot be read fails on its own when its turn comes.
      inputs.push_back({name, fs::path(name).filename(), {}, {}});
    }
  }
  if (inputs.empty()) throw UsageError(Translate("quorvel-cli", "美人化する画像ファイルがありません"));
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.file < b.file; });

  std::vector<BatchItem> plan;
  std::map<std::string, fs::path> input_of_output;
  std::map<std::string, fs::path> inputs_by_identity;
  std::map<std::string, fs::path> left_out_by_identity;
  for (const Input& input : inputs) {
    if (!input.skipped.empty()) {
      left_out_by_identity.emplace(FileIdentity(input.file), input.file);
    } else if (input.unreadable.empty()) {
      inputs_by_identity.emplace(FileIdentity(input.file), input.file);
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    const bool mine = static_cast<std::int64_t>(i) % request.shard.count == request.shard.index;
    if (!input.unreadable.empty() || !input.skipped.empty()) {
      if (mine) plan.push_back({input.file.string(), {}, input.unreadable, input.skipped});
      continue;
    }
    fs::path name = input.relative;
    const std::string extension = request.format ? ExtensionOfFormat(*request.format) : name.extension().string();
    name.replace_filename(name.stem().string() + request.suffix + extension);
    const fs::path output = output_folder / name;
    const std::string identity = FileIdentity(output.string());
    // Every shard checks the whole list, so all agree on whether to start.
    if (const auto same = inputs_by_identity.find(identity); same != inputs_by_identity.end())
      throw UsageError(Arg(Translate("quorvel-cli", "'%1' は '%2' に書き出され、入力 '%3' を置き換えてしまいます"),
                           {PrintableFileName(input.file.string()), PrintableFileName(output.string()),
                            PrintableFileName(same->second.string())}));
    // A picture the walk left out of the inputs because it lies in OUTDIR
    // may be the user's own, not an earlier run's output: there is no
    // telling, so it is never replaced. Without --skip-existing the run
    // stops; with it, the input is skipped whatever the picture holds.
    const auto kept = left_out_by_identity.find(identity);
    if (kept != left_out_by_identity.end() && !request.skip_existing)
      throw UsageError(Arg(Translate("quorvel-cli",
                                     "'%1' は '%2' に書き出され、出力フォルダーの中の画像 '%3' "
                                     "(入力にしていません) を置き換えてしまいます: --skip-existing "
                                     "で残すか、入力フォルダーの外に書き出してください"),
                           {PrintableFileName(input.file.string()), PrintableFileName(output.string()),
                            PrintableFileName(kept->second.string())}));
    if (const auto [taken, fresh] = input_of_output.emplace(identity, input.file); !fresh)
      throw UsageError(Arg(Translate("quorvel-cli", "'%1' と '%2' がどちらも '%3' に書き出されてしまいます"),
                           {PrintableFileName(taken->second.string()), PrintableFileName(input.file.string()),
                            PrintableFileName(output.string())}));
    const std::string skipped =
        kept == left_out_by_identity.end()
            ? std::string()
            : Arg(Translate("quorvel-cli", "出力フォルダーの中の画像 '%1' を残すため飛ばしました"),
                  PrintableFileName(kept->second.string()));
    if (mine) plan.push_back({input.file.string(), output.string(), {}, skipped});
  }
  return plan;
}

}  // namespace quorvel::cli
