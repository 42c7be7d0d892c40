/*
 * Turns program messages and file names into text fit to show. A message is looked up through one
 * replaceable translator shared by the whole program, then its numbered markers are filled with
 * values. File names take a separate path: each is checked character by character as UTF-8, and
 * one that holds control characters or invalid bytes is rewritten in the shell's $'...' quoting,
 * so it shows on one line and can still be told apart.
 */
#include "core/interface_text.h"

#include <string_view>

namespace quorvel {
namespace {
Translator installed_translator = nullptr;
}  // namespace

// Until a translator is set, the source text is its own translation and context has no effect.
std::string Translate(const char* context, const char* source_text) {
  if (installed_translator == nullptr) return source_text;
  return installed_translator(context, source_text);
}

// Fills %1 to %9 in a single pass, so a marker inside an inserted value stays as it is. A marker
// with no matching value is copied unchanged, and %12 is %1 followed by the character 2.
std::string Arg(const std::string& text, std::initializer_list<std::string> values) {
  std::string filled;
  filled.reserve(text.size());
  for (std::string::size_type at = 0; at < text.size(); ++at) {
    const bool marker = text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
    const std::size_t number = marker ? static_cast<std::size_t>(text[at + 1] - '0') : 0;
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

namespace {

// The length of the UTF-8 sequence text starts with, or 0 when it starts
// with no valid one (a stray byte, an overlong or cut form, a surrogate).
std::size_t Utf8SequenceLength(std::string_view text) {
  // Reads byte 0 at once, so text must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Continuation bytes (0x80 to 0xBF) cannot lead, and 0xC0 and 0xC1 could only begin overlong
  // forms, so all of these give 0.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
  if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
  if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
  return length;
}

// Whether a character (its UTF-8 bytes) is a control character: C0, DEL
// or C1 (U+0080 to U+009F, which some terminals obey).
bool IsControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

}  // namespace

std::string PrintableFileName(const std::string& file_name) {
  const std::string_view name(file_name);
  bool plain = true;
  for (std::size_t at = 0; at < name.size() && plain;) {
    const std::size_t length = Utf8SequenceLength(name.substr(at));
    plain = length != 0 && !IsControl(name.substr(at, length));
    // An invalid byte adds 0 here, but plain is then false and ends the loop.
    at += length;
  }
  if (plain) return file_name;
  std::string quoted = "$'";
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8SequenceLength(name.substr(at));
    if (length != 0 && !IsControl(name.substr(at, length))) {
      if (name[at] == '\\' || name[at] == '\'') quoted += '\\';
      quoted += name.substr(at, length);
      at += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(name[at]);
    switch (byte) {
      case '\a': quoted += "\\a"; break;
      case '\b': quoted += "\\b"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      case '\v': quoted += "\\v"; break;
      case '\f': quoted += "\\f"; break;
      case '\r': quoted += "\\r"; break;
      case 0x1B: quoted += "\\E"; break;
      default: {
        // Three octal digits, padded with zeros, keep a digit that follows in the name out of the
        // escape. U+009B (bytes C2 9B) becomes \302\233.
        static const char kDigits[] = "01234567";
        quoted += '\\';
        quoted += kDigits[byte >> 6];
        quoted += kDigits[(byte >> 3) & 7];
        quoted += kDigits[byte & 7];
      }
    }
    ++at;  // a C1 character's second byte is quoted on its own turn
  }
  return quoted + "'";
}

// Passing nullptr brings back the untranslated source text.
void SetTranslator(Translator translator) { installed_translator = translator; }

}  // namespace quorvel
