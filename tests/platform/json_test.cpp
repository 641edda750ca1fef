// JSON string literals as the bridge hands texts to pages: every character that would end or
// break a literal is escaped, everything else passes whole, and the literal reads back as the
// text it was made from.
#include "platform/common/Json.h"

#include <gtest/gtest.h>

namespace {

using platform::json::Quote;

TEST(JsonTest, QuoteEscapesWhatWouldBreakALiteralAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "\"\\u2028x\\u2029\""},   // line and paragraph separators
      {"\xE2\x80\xA7\xE2\x80", "\"\xE2\x80\xA7\xE2\x80\""},    // their neighbours and a cut one
      {"读者\"文摘\"", "\"读者\\\"文摘\\\"\""},
      {"\"", "\"\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.literal) << c.literal;
  EXPECT_EQ(platform::json::QuoteList({"a", "b\"", ""}), "[\"a\",\"b\\\"\",\"\"]");
}

TEST(JsonTest, ALongTextReadsBackWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "file:///封面/" + std::to_string(i) + ".jpg,\"标题\"\\;\n\xE2\x80\xA8";
  platform::json::Value value;
  ASSERT_TRUE(platform::json::Parse(Quote(text), value).ok);
  EXPECT_EQ(value.text, text);
}

}  // namespace
