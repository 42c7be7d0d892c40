// Linked into the tests that run quorvel-cli and read what it says: they
// expect its texts in their source language, Japanese, whatever the locale
// of the machine running them. (The English texts have tests of their own.)

#include <cstdlib>

namespace {
const bool kSourceLanguage = [] {
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  return true;
}();
}  // namespace
