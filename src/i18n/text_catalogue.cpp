/*
 * Finds English texts by binary search in the built-in table and, when English is chosen, hands
 * that lookup to Translate, with the source text standing in wherever the table has no entry.
 */
#include "i18n/text_catalogue.h"

#include <algorithm>
#include <cstring>

#include "core/interface_text.h"
#include "i18n/translations.h"

namespace quorvel {

namespace {

std::string TranslateWithTable(const char* context, const char* source_text) {
  const char* english = EnglishTextOf(context, source_text);
  return english != nullptr ? english : source_text;
}

}  // namespace

const char* EnglishTextOf(const char* context, const char* source_text) {
  const auto before = [](const CatalogueEntry& entry, const CatalogueEntry& key) {
    const int by_context = std::strcmp(entry.context, key.context);
    return by_context != 0 ? by_context < 0 : std::strcmp(entry.source, key.source) < 0;
  };
  const CatalogueEntry key{context, source_text, nullptr};
  const std::span<const CatalogueEntry> table = EnglishCatalogue();
  const auto found = std::lower_bound(table.begin(), table.end(), key, before);
  // lower_bound gives the first entry not below the key, which may be another text or the table's
  // end, so both strings must match before it counts as found.
  if (found == table.end() || std::strcmp(found->context, context) != 0 || std::strcmp(found->source, source_text) != 0)
    return nullptr;
  return found->translation;
}

bool UseInterfaceLanguage(InterfaceLanguage language) {
  SetTranslator(language == InterfaceLanguage::kEnglish ? &TranslateWithTable : nullptr);
  return true;
}

}  // namespace quorvel
