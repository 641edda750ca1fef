// The reader protocol as tables: locations, request reading, the texts sent to the movie and
// the purchase answers.
#include "net/MyHttp.h"
#include "platform/text.h"
#include "reader/Purchase.h"
#include "reader/ReaderProtocol.h"
#include "web/Account.h"
#include "web/HtmlViewTunables.h"

#include <gtest/gtest.h>

namespace {

std::string Sys(const char* utf8) { return platform::Utf8ToSystem(utf8); }

// ShiftPath keeps only what follows the argument's last slash and appends it to the base location,
// so any folder part of the argument is dropped. A trailing slash or an empty argument leaves just
// the base. ShiftPathReturn wraps the resulting location in one string element, which is the form
// the movie reads back.
TEST(ReaderProtocol, ShiftPathTakesTheNameAfterTheLastSlash) {
  const std::string base = BaseLocation("mag", "55435", ServerLocation::Loopback, 8024);
  ASSERT_EQ(base, "http://127.0.0.1:8024/mag/55435/");
  struct Case {
    const char* argument;
    const char* location;
  } cases[] = {
      {"pages/12.swf", "http://127.0.0.1:8024/mag/55435/12.swf"},
      {"12.swf", "http://127.0.0.1:8024/mag/55435/12.swf"},
      {"a/b/c/", "http://127.0.0.1:8024/mag/55435/"},
      {"", "http://127.0.0.1:8024/mag/55435/"},
      {"/p001.jpg", "http://127.0.0.1:8024/mag/55435/p001.jpg"},
  };
  for (const Case& c : cases) {
    // Streaming the argument names the failing row, since the table has no other label.
    EXPECT_EQ(ShiftPath(base, c.argument), c.location) << c.argument;
    EXPECT_EQ(ShiftPathReturn(ShiftPath(base, c.argument)),
              std::string("<string>") + c.location + "</string>");
  }
  // The virtual-folder base uses backslash separators and ends in one, unlike the loopback form,
  // which is an http location ending in a slash.
  EXPECT_EQ(BaseLocation("book", "7", ServerLocation::VirtualFolder, 8024),
            "x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43\\book\\7\\");
  // A name holding markup characters stays one escaped value.
  EXPECT_EQ(ShiftPathReturn(ShiftPath(base, "x/a<&b.jpg")),
            "<string>http://127.0.0.1:8024/mag/55435/a&lt;&amp;b.jpg</string>");
}

// ParseFlashRequest yields a value only for an invoke element that has an arguments child. It
// returns the name attribute and the arguments as strings, in the order given. An argument reading
// null becomes an empty string, whether it is a string or a number, and escaped characters come
// back unescaped. Missing arguments, another element name, non-XML text and empty text all give no
// value.
TEST(ReaderProtocol, RequestsAreReadStringsFirstThenNumbers) {
  struct Case {
    const char* text;
    bool read;
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"<invoke name=\"C_ShiftPath\" returntype=\"xml\"><arguments><string>pages/1.jpg</string>"
       "</arguments></invoke>",
       true, "C_ShiftPath", {"pages/1.jpg"}},
      {"<invoke name=\"C_GetOpenMag\" returntype=\"xml\"><arguments></arguments></invoke>", true,
       "C_GetOpenMag", {}},
      {"<invoke name=\"X\" returntype=\"xml\"><arguments><string>null</string><string>a</string>"
       "</arguments></invoke>",
       true, "X", {"", "a"}},
      {"<invoke name=\"X\" returntype=\"xml\"><arguments><string>a</string><number>5</number>"
       "<number>null</number></arguments></invoke>",
       true, "X", {"a", "5", ""}},
      {"<invoke name=\"X\" returntype=\"xml\"><arguments><string>a&lt;&amp;b</string>"
       "</arguments></invoke>",
       true, "X", {"a<&b"}},
      {"<invoke name=\"X\" returntype=\"xml\"></invoke>", false, "", {}},
      {"<call name=\"X\"><arguments/></call>", false, "", {}},
      {"not xml at all", false, "", {}},
      {"", false, "", {}},
  };
  for (const Case& c : cases) {
    std::optional<FlashRequest> r = ParseFlashRequest(c.text);
    ASSERT_EQ(r.has_value(), c.read) << c.text;
    // A row that is rightly unread has nothing more to check.
    if (!r) continue;
    EXPECT_EQ(r->name, c.name) << c.text;
    EXPECT_EQ(r->args, c.args) << c.text;
  }
}

// FormatInvoke always writes returntype xml and one string element per argument, escaping <, > and
// &. Parsing its own output gives back the original arguments, so the two functions are inverse on
// these values.
TEST(ReaderProtocol, InvokeTextsEscapeTheirValues) {
  EXPECT_EQ(FormatInvoke("F_ReUserBuyInfo", {"0", "lack"}),
            "<invoke name=\"F_ReUserBuyInfo\" returntype=\"xml\"><arguments><string>0</string>"
            "<string>lack</string></arguments></invoke>");
  EXPECT_EQ(FormatInvoke("F_OpenMag", {"http://127.0.0.1:8024/mag/55435/stream"}),
            "<invoke name=\"F_OpenMag\" returntype=\"xml\"><arguments><string>"
            "http://127.0.0.1:8024/mag/55435/stream</string></arguments></invoke>");
  const std::string text = FormatInvoke("F_ReUserBuyInfo", {"0", "<b>&</b>"});
  EXPECT_EQ(text,
            "<invoke name=\"F_ReUserBuyInfo\" returntype=\"xml\"><arguments><string>0</string>"
            "<string>&lt;b&gt;&amp;&lt;/b&gt;</string></arguments></invoke>");
  // What the program writes, its own reading gives back unchanged.
  std::optional<FlashRequest> back = ParseFlashRequest(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, (std::vector<std::string>{"0", "<b>&</b>"}));
}

// FlashVarsArguments returns a fixed thirteen-value list. The first value changes with the id
// argument, the third carries the user id, the seventh the kind, and the last the client mode: 1
// for Enterprise. An empty user id puts 1159 in the third place. The other places here are
// constant "0" or empty.
TEST(ReaderProtocol, FlashVarsHaveThirteenValuesInOrder) {
  EXPECT_EQ(FlashVarsArguments("55435", "mag", "77", ClientMode::Enterprise),
            (std::vector<std::string>{"NTU0MzU=", "0", "77", "", "", "", "mag", "0", "", "", "",
                                      "", "1"}));
  // Nobody logged in: the nobody id; the personal mode sends "0".
  EXPECT_EQ(FlashVarsArguments("56001", "book", "", ClientMode::Personal),
            (std::vector<std::string>{"NTYwMDE=", "0", "1159", "", "", "", "book", "0", "", "",
                                      "", "", "0"}));
}

// ReportedPosition needs at least two arguments, both whole numbers of at least 1. A ".0" tail is
// accepted, and further arguments are ignored. Fractions, zero, negatives, trailing letters, empty
// text and the ten-digit value are refused. OpenAtPageArgument turns page 5 of 24 into "5" and the
// last page into "1". A default position gives no argument.
TEST(ReaderProtocol, AReportedPageIsTwoWholeNumbers) {
  const struct {
    std::vector<std::string> args;
    std::optional<ReadPosition> position;
  } cases[] = {
      {{"5", "24"}, ReadPosition{5, 24}},
      {{"5.0", "24.0"}, ReadPosition{5, 24}},  // as <number> arguments may read
      {{"24", "24", "extra"}, ReadPosition{24, 24}},
      {{"5.5", "24"}, std::nullopt},
      {{"0", "24"}, std::nullopt},
      {{"5", "0"}, std::nullopt},
      {{"-5", "24"}, std::nullopt},
      {{"5x", "24"}, std::nullopt},
      {{"", "24"}, std::nullopt},
      {{"1234567890", "24"}, std::nullopt},
      {{"5"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty argument list prints no label, which avoids indexing an empty vector.
    EXPECT_EQ(ReportedPosition(c.args), c.position) << (c.args.empty() ? "" : c.args[0]);
  }
  // Where the next opening starts: the page, the first page again after the end, nowhere new
  // for an issue never read.
  EXPECT_EQ(OpenAtPageArgument({5, 24}), std::optional<std::string>("5"));
  EXPECT_EQ(OpenAtPageArgument({24, 24}), std::optional<std::string>("1"));
  EXPECT_EQ(OpenAtPageArgument({}), std::nullopt);
}

// Both the user name and the password are percent-encoded in the query: + becomes %2B, / becomes
// %2F, & becomes %26, space becomes %20 and # becomes %23. Because of this, none of them can split
// or end the query. The test writes into the shared account instance, so it must clear the user at
// the end.
TEST(ReaderProtocol, ThePurchaseAddressCarriesTheAccountsNameAndPasswordEncoded) {
  CUserInfo& user = CAccount::Instance().User();
  user.userid = "7";
  user.username = "YWJj+/8-";
  user.password = "p&w #";
  EXPECT_EQ(PurchaseUrlFor(CAccount::Instance(), "mag", "55"),
            GetHtmlViewTunables().hosts.apiServer +
                "/ebooks/system/index.php/index/magBuy/?vs=1&uid=7&pwd=p%26w%20%23&type=mag"
                "&act=client&username=YWJj%2B%2F8-&pid=55&source=");
  // EXPECT failures do not return, so this clearing always runs and later tests start without a
  // user.
  user.ClearUser();
}

// Only the exact replies "exist", "1", "lack" and "error" map to fixed system-encoded messages.
// Status "1" is given only for "exist" and "1". Any other HTTP_OK reply, including "1 ", "Error"
// and the empty string, has status "0" and is itself the message after conversion. A connect, send
// or status failure gives the network-error message whatever the reply says.
TEST(ReaderProtocol, PurchaseRepliesAreComparedExactly) {
  struct Case {
    int result;
    const char* reply;
    PurchaseAnswer answer;
  } cases[] = {
      {HTTP_OK, "exist", {"1", Sys("证明已经购买过")}},
      {HTTP_OK, "1", {"1", Sys("购买成功")}},
      {HTTP_OK, "1 ", {"0", "1 "}},
      {HTTP_OK, "lack", {"0", Sys("余额不足")}},
      {HTTP_OK, "error", {"0", Sys("购买失败")}},
      {HTTP_OK, "Error", {"0", "Error"}},
      {HTTP_OK, "", {"0", ""}},
      {HTTP_OK, "余额<b>&", {"0", Sys("余额<b>&")}},
      {HTTP_ERR_CONNECT, "1", {"0", Sys("网络连接出错")}},
      {HTTP_ERR_SEND, "", {"0", Sys("网络连接出错")}},
      {HTTP_ERR_STATUS, "1", {"0", Sys("网络连接出错")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PurchaseAnswerFor(c.result, c.reply), c.answer) << c.reply << " " << c.result;
}

// An unknown reply longer than 300 characters is cut to its first 300 characters in the system
// encoding, and an ellipsis is added. The 300-'a' and 301-'a' rows below bracket that limit.
TEST(ReaderProtocol, ALongPurchaseReplyIsCutOnACharacterBoundary) {
  // A megabyte of Chinese text (three UTF-8 bytes, two GBK bytes a character) with an ASCII
  // letter first, so that a cut by bytes would split a character.
  std::string reply = "x";
  while (reply.size() < (1u << 20)) reply += "购买失败原因";
  const PurchaseAnswer answer = PurchaseAnswerFor(HTTP_OK, reply);
  EXPECT_EQ(answer.status, "0");
  std::string expected = "x";
  // Each pass appends the next two-byte character of the six-character phrase, cycling by i % 6.
  // The loop stops at 1 + 2 * 299 = 599 bytes, that is "x" plus 299 characters, 300 in all.
  for (int i = 0; expected.size() < 1 + 2 * 299; ++i) expected += Sys("购买失败原因").substr((i % 6) * 2, 2);
  EXPECT_EQ(answer.message, expected + Sys("…"));
  // Short replies stay whole.
  EXPECT_EQ(PurchaseAnswerFor(HTTP_OK, std::string(300, 'a')).message, std::string(300, 'a'));
  EXPECT_EQ(PurchaseAnswerFor(HTTP_OK, std::string(301, 'a')).message,
            std::string(300, 'a') + Sys("…"));
}

}  // namespace
