#pragma once
// Every text the user reads (messages, warnings, help) passes through
// Translate, so that a translation installed at start can replace it. The
// source texts are the Japanese ones; until a translator is installed, or
// when it has no entry, the source text stands unchanged.
//
// Texts with a value in them use Qt's numbered markers ("%1", "%2"), filled
// in by Arg after translating, so a translation can move them.

#include <initializer_list>
#include <string>

namespace quorvel {

// context groups the texts of one part of the program ("messages" for the
// errors below, "quorvel-cli" for the command line); the translation
// catalogue is keyed by context and source text.
std::string Translate(const char* context, const char* source_text);

// Replaces %1 with value.
std::string Arg(const std::string& text, const std::string& value);
// Replaces %1 with the first value, %2 with the second and so on, in one
// pass: a value that holds a marker itself (a file named "%2.jpg") is
// left as it is.
std::string Arg(const std::string& text, std::initializer_list<std::string> values);

// A file name as messages print it: unchanged when it is plain text, else
// quoted as a shell quotes it ($'evil\nname'), so that a line break, an
// escape sequence or a byte that is no UTF-8 in a name cannot start a
// message line of its own or repaint the terminal.
std::string PrintableFileName(const std::string& file_name);

using Translator = std::string (*)(const char* context, const char* source_text);
// Installs the function Translate hands texts to; null goes back to the
// source texts. Called once at start, before any thread runs.
void SetTranslator(Translator translator);

}  // namespace quorvel
