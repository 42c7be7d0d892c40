#pragma once
// The English catalogue as a table built into the program, for the texts
// that pass through quorvel::Translate (the command line's, the picture
// files', the messages): read without Qt. The window's tr() texts use the
// same catalogue through Qt (translations.h).

#include <cstddef>
#include <span>

namespace quorvel {

struct CatalogueEntry {
  const char* context;
  const char* source;
  const char* translation;
};

// Sorted by context, then source text (std::strcmp).
extern const CatalogueEntry kEnglishCatalogue[];
extern const std::size_t kEnglishCatalogueSize;

inline std::span<const CatalogueEntry> EnglishCatalogue() { return {kEnglishCatalogue, kEnglishCatalogueSize}; }

// The English for source_text in context, or null when the catalogue has none.
const char* EnglishTextOf(const char* context, const char* source_text);

}  // namespace quorvel
