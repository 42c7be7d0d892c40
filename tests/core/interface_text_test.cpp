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
      {"%1: %3", "a.jpg: %3"},        // a marker without a value stays
      {"100% %1", "100% a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Arg(c.text, {"a.jpg", "b.jpg"}), c.expected) << c.text;
  // A value holding a marker itself is not filled again.
  EXPECT_EQ(Arg("%1 / %2", {"%2.jpg", "out.jpg"}), "%2.jpg / out.jpg");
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
