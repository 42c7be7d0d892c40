#include "cli/batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The extension --format writes.
std::string ExtensionOfFormat(const std::string& format) {
  if (format == "jpeg") return ".jpg";
  if (format == "tiff") return ".tif";
  return "." + format;
}

// An input with the path its output takes under the output folder: the
// file's name, or for a file found in a folder its path inside that folder.
struct Input {
  fs::path file;
  fs::path relative;
};

// The picture files of a folder, and of its subfolders when recursive;
// the output folder itself is skipped, so a second run does not retouch
// the first run's outputs.
void AddFolder(const fs::path& folder, bool recursive, const fs::path& output_folder, std::vector<Input>& inputs) {
  const auto add = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() && HasPictureExtension(entry.path().filename().string()))
      inputs.push_back({entry.path(), entry.path().lexically_relative(folder)});
  };
  if (!recursive) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) add(entry);
    return;
  }
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::error_code error;
    if (it->is_directory() && fs::equivalent(it->path(), output_folder, error))
      it.disable_recursion_pending();
    else
      add(*it);
  }
}

// The same file whatever the spelling of its name (./a, a, dir/../a, links).
fs::path Identity(const fs::path& file) { return fs::weakly_canonical(fs::absolute(file)); }

}  // namespace

bool HasPictureExtension(const std::string& file_name) {
  static const char* const kExtensions[] = {".bmp", ".jpg", ".jpeg", ".png", ".tif",
                                           ".tiff", ".webp", ".heic", ".heif", ".avif"};
  const std::string extension = Lowercase(fs::path(file_name).extension().string());
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

std::vector<BatchItem> PlanBatch(const RetouchRequest& request) {
  const fs::path output_folder = *request.output_folder;
  std::vector<Input> inputs;
  for (const std::string& name : request.inputs) {
    std::error_code error;
    if (fs::is_directory(name, error)) {
      try {
        AddFolder(name, request.recursive, output_folder, inputs);
      } catch (const fs::filesystem_error& failure) {
        throw UsageError("cannot read the folder '" + name + "': " + failure.code().message());
      }
    } else {
      // A file that cannot be read fails on its own when its turn comes.
      inputs.push_back({name, fs::path(name).filename()});
    }
  }
  if (inputs.empty()) throw UsageError("no picture files to retouch");
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.file < b.file; });

  std::vector<BatchItem> plan;
  std::map<fs::path, fs::path> input_of_output;
  std::map<fs::path, fs::path> inputs_by_identity;
  for (const Input& input : inputs) inputs_by_identity.emplace(Identity(input.file), input.file);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    fs::path name = input.relative;
    const std::string extension = request.format ? ExtensionOfFormat(*request.format) : name.extension().string();
    name.replace_filename(name.stem().string() + request.suffix + extension);
    const fs::path output = output_folder / name;
    const fs::path identity = Identity(output);
    // Every shard checks the whole list, so all agree on whether to start.
    if (const auto same = inputs_by_identity.find(identity); same != inputs_by_identity.end())
      throw UsageError("'" + input.file.string() + "' would be written to '" + output.string() +
                       "', replacing the input '" + same->second.string() + "'");
    if (const auto [taken, fresh] = input_of_output.emplace(identity, input.file); !fresh)
      throw UsageError("'" + taken->second.string() + "' and '" + input.file.string() +
                       "' would both be written to '" + output.string() + "'");
    if (static_cast<std::int64_t>(i) % request.shard.count == request.shard.index)
      plan.push_back({input.file.string(), output.string()});
  }
  return plan;
}

}  // namespace quorvel::cli
