// Texts with values filled in, and the translator hook.

#include <gtest/gtest.h>

#include <string>

#include "core/interface_text.h"

namespace quorvel {
namespace {

TEST(InterfaceText, ValuesFillTheirMarkersInOnePass) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"%1 と %2", "a.jpg と b.jpg"},
      {"%2 ← %1", "b.jpg ← a.jpg"},  // a translation may move the markers
      {"%1: %3", "a.jpg: %3"},       // a marker without a value stays
      {"100% %1", "100% a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Arg(c.text, {"a.jpg", "b.jpg"}), c.expected) << c.text;
  // A value holding a marker itself is not filled again.
  EXPECT_EQ(Arg("%1 / %2", {"%2.jpg", "out.jpg"}), "%2.jpg / out.jpg");
}

TEST(InterfaceText, NamesWithControlCharactersArePrintedAsAShellQuotesThem) {
  struct Case {
    std::string name;
    std::string printed;
  };
  const Case cases[] = {
      {"shoot/IMG 1.jpg", "shoot/IMG 1.jpg"},  // plain text as it is, spaces and all
      {"写真/顔's.jpg", "写真/顔's.jpg"},      // UTF-8 and quotes need nothing
      {"evil\nquorvel-cli: ok.jpg", "$'evil\\nquorvel-cli: ok.jpg'"},
      {"a\tb\rc\x1B[2Jd", "$'a\\tb\\rc\\E[2Jd'"},  // an escape sequence cannot repaint
      {"it's\n", "$'it\\'s\\n'"},                  // a quote inside the quoting is escaped
      {"back\\slash\x7F", "$'back\\\\slash\\177'"},
      {"c1\xC2\x9B.jpg", "$'c1\\302\\233.jpg'"},  // U+009B, a terminal's CSI
      {"latin\xE9.jpg", "$'latin\\351.jpg'"},     // a byte that is no UTF-8
      {std::string("nul\0in", 6), "$'nul\\000in'"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableFileName(c.name), c.printed) << c.printed;
}

std::string Shouting(const char* context, const char* source) { return std::string(context) + ":" + source + "!"; }

TEST(InterfaceText, AnInstalledTranslatorReplacesTheSourceTexts) {
  EXPECT_EQ(Translate("quorvel-cli", "美人化"), "美人化");
  SetTranslator(Shouting);
  EXPECT_EQ(Translate("quorvel-cli", "美人化"), "quorvel-cli:美人化!");
  SetTranslator(nullptr);
  EXPECT_EQ(Translate("quorvel-cli", "美人化"), "美人化");
}

}  // namespace
}  // namespace quorvel
