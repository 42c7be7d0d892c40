/*
 * Holds one process-wide translator pointer, read without a lock, and fills numbered markers in a
 * single left-to-right scan.
 */
#include "core/interface_text.h"

namespace quorvel {
namespace {
Translator installed_translator = nullptr;
}  // namespace

std::string Translate(const char* context, const char* source_text) {
  if (installed_translator == nullptr) return source_text;
  return installed_translator(context, source_text);
}

std::string Arg(const std::string& text, std::initializer_list<std::string> values) {
  std::string filled;
  filled.reserve(text.size());
  for (std::string::size_type at = 0; at < text.size(); ++at) {
    const bool marker = text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
    const std::size_t number = marker ? static_cast<std::size_t>(text[at + 1] - '0') : 0;
    // A marker with no matching value is copied as ordinary text: "%1 (%2)" with the one value "a"
    // gives "a (%2)". The bound also keeps number - 1 inside the list.
    if (marker && number <= values.size()) {
      filled += values.begin()[number - 1];
      ++at;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

std::string Arg(const std::string& text, const std::string& value) { return Arg(text, {value}); }

void SetTranslator(Translator translator) { installed_translator = translator; }

}  // namespace quorvel
