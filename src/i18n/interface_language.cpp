/*
 * Picks English or Japanese for the interface from the POSIX locale variables, falling back to
 * Japanese when they name neither.
 */
#include "i18n/interface_language.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace quorvel {
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// "en", "en_GB.UTF-8", "en@quot": the language part before any '_', '.' or '@'.
std::string_view LanguagePart(std::string_view locale) { return locale.substr(0, locale.find_first_of("_.@")); }

std::optional<InterfaceLanguage> KnownLanguage(std::string_view locale) {
  const std::string_view language = LanguagePart(locale);
  if (language == "en") return InterfaceLanguage::kEnglish;
  if (language == "ja") return InterfaceLanguage::kJapanese;
  return std::nullopt;
}

}  // namespace

InterfaceLanguage InterfaceLanguageFrom(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang) {
  // The first non-empty value wins even if its language is unknown: with LC_ALL=fr, LANG=en is not
  // consulted.
  const char* locale = IsSet(lc_all) ? lc_all : IsSet(lc_messages) ? lc_messages : lang;
  if (!IsSet(locale)) return InterfaceLanguage::kJapanese;
  const std::string_view locale_language = LanguagePart(locale);
  // Tested before the list is read, so LC_ALL=C gives Japanese even with LANGUAGE=en.
  if (locale_language == "C" || locale_language == "POSIX") return InterfaceLanguage::kJapanese;

  if (IsSet(language)) {
    std::string_view list(language);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      // Unknown or empty entries are passed over, so "fr::en_GB:ja" gives English. Without a
      // colon, npos makes substr take the whole rest.
      if (const auto known = KnownLanguage(list.substr(0, colon))) return *known;
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  return KnownLanguage(locale).value_or(InterfaceLanguage::kJapanese);
}

// Unset variables arrive as null, which IsSet treats like empty ones.
InterfaceLanguage InterfaceLanguageFromEnvironment() {
  return InterfaceLanguageFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                               std::getenv("LANG"));
}

}  // namespace quorvel
