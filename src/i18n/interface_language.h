#pragma once
// Which language the interface speaks. Japanese is the source of every text
// and the default; English is chosen for an English desktop, by the same
// environment variables gettext reads.

namespace quorvel {

enum class InterfaceLanguage { kJapanese, kEnglish };

// The locale that names messages is the first set of LC_ALL, LC_MESSAGES,
// LANG. Unset, "C" or "POSIX" (with any suffix): Japanese, whatever
// LANGUAGE says. Otherwise LANGUAGE, a colon-separated list of preferences,
// decides by its first entry that is English or Japanese, and without one
// the locale's own language does: English for en*, Japanese for anything
// else.
InterfaceLanguage InterfaceLanguageFrom(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang);

// The same, read from this process's environment.
InterfaceLanguage InterfaceLanguageFromEnvironment();

}  // namespace quorvel
