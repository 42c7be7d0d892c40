#pragma once
// Face finders shared by the sessions of one process. Reading the models
// costs more than a search, and a finder runs one search at a time: a
// session borrows a finder for each search and gives it back, so that a
// batch reads the models once for each search it runs at once (at most
// `most` of them), not once for each of its jobs.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "faces/face_finder.h"

namespace quorvel {

class EyeSearchPool {
 public:
  // most: finders made at most; the models read from folder.
  explicit EyeSearchPool(std::size_t most = 1, std::filesystem::path folder = FaceModelFolder());

  // Starts reading the models of the first finder on a thread of its own.
  void Prepare();
  // Runs find with a finder of the pool: a free one, a new one while fewer
  // than `most` are made, else the first given back.
  std::vector<PlacedEye> Search(const std::function<std::vector<PlacedEye>(EyeSearch&)>& find);
  // Why faces could not be looked for; empty while all is well.
  std::string Problem() const;

 private:
  std::unique_ptr<EyeSearch> Borrow();
  void GiveBack(std::unique_ptr<EyeSearch> search);

  const std::size_t most_;
  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::condition_variable given_back_;
  std::vector<std::unique_ptr<EyeSearch>> free_;
  std::size_t made_ = 0;
  std::string problem_;
};

}  // namespace quorvel
