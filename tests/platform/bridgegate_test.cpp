// The bridge's gate as both backends drive it, for what the headless page model cannot show:
// server redirects, addresses in other spellings, tokens bound to their document.
#include "platform/common/BridgeGate.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using ui_common::Arrival;
using ui_common::BridgeGate;

// The program's load of `url` reaching `final` through `redirects`, up to its commit when shown.
Arrival Load(BridgeGate& gate, const std::string& url, const std::vector<std::string>& redirects,
             const std::string& final) {
  gate.ProgramLoads(url);
  gate.LoadStarted(url);
  for (const std::string& r : redirects) gate.Redirected(r);
  const Arrival arrival = gate.DocumentArrives(final);
  if (arrival == Arrival::Show) gate.Committed(final);
  else gate.LoadEnded();
  return arrival;
}

TEST(BridgeGate, TheProgramsLoadFollowsRedirectsOnlyWithinThePagesTheViewHolds) {
  BridgeGate gate({"http://127.0.0.1:8180", "file:///data/"}, ui::PageScope::TrustedPages);
  // Within the store: the page it ends on is the program's.
  EXPECT_EQ(Load(gate, "http://127.0.0.1:8180/login", {"http://127.0.0.1:8180/ebooks/"},
                 "http://127.0.0.1:8180/ebooks/"),
            Arrival::Show);
  EXPECT_FALSE(gate.Hello(gate.Secret()).empty());
  // Sent on to another origin: the program's load fails (reported as what it asked for), and
  // the store page stays with its bridge.
  EXPECT_EQ(Load(gate, "http://127.0.0.1:8180/out", {"http://127.0.0.2:8180/evil"},
                 "http://127.0.0.2:8180/evil"),
            Arrival::Fail);
  EXPECT_EQ(gate.ProgramUrl(), "http://127.0.0.1:8180/out");
  EXPECT_TRUE(gate.DocumentTrusted());
  // Sent away and back into the store: the page it ends on is shown, without the bridge.
  EXPECT_EQ(Load(gate, "http://127.0.0.1:8180/out",
                 {"http://127.0.0.2:8180/evil", "http://127.0.0.1:8180/ebooks/?x"},
                 "http://127.0.0.1:8180/ebooks/?x"),
            Arrival::Show);
  EXPECT_TRUE(gate.Hello(gate.Secret()).empty());
  // An untrusted page the program loads that sends it to a trusted one gives no bridge either.
  EXPECT_EQ(Load(gate, "file:///elsewhere/a.html", {"http://127.0.0.1:8180/ebooks/"},
                 "http://127.0.0.1:8180/ebooks/"),
            Arrival::Show);
  EXPECT_TRUE(gate.Hello(gate.Secret()).empty());
  // A view that shows any page shows it, without the bridge.
  BridgeGate open({"http://127.0.0.1:8180"}, ui::PageScope::AnyPage);
  EXPECT_EQ(Load(open, "http://127.0.0.1:8180/out", {"http://127.0.0.2:8180/evil"},
                 "http://127.0.0.2:8180/evil"),
            Arrival::Show);
  EXPECT_TRUE(open.Hello(open.Secret()).empty());
  // Back to the store by a second redirect: not the program's any more.
  EXPECT_EQ(Load(open, "http://127.0.0.1:8180/out",
                 {"http://127.0.0.2:8180/evil", "http://127.0.0.1:8180/ebooks/"},
                 "http://127.0.0.1:8180/ebooks/"),
            Arrival::Show);
  EXPECT_TRUE(open.Hello(open.Secret()).empty());
}

TEST(BridgeGate, TheSamePageInAnotherSpellingIsTheProgramsPage) {
  const struct {
    std::string asked, shown;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8180", "http://127.0.0.1:8180/", true},
      {"HTTP://127.0.0.1:80/x?a=b", "http://127.0.0.1/x?a=b", true},
      {"http://127.0.0.1:8180/x?name=a+b%2B", "http://127.0.0.1:8180/x?name=a+b%2b#top", true},
      {"file:///data/a b/中文.html", "file:///data/a%20b/%E4%B8%AD%E6%96%87.html", true},
      {"http://127.0.0.1:8180/x", "http://127.0.0.1:8181/x", false},
      {"http://127.0.0.1:8180/x", "http://127.0.0.1:8180/y", false},
      {"http://127.0.0.1:8180/x", "http://127.0.0.1:8180@127.0.0.2/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui_common::NormalisedAddress(c.asked) == ui_common::NormalisedAddress(c.shown),
              c.same)
        << c.asked << " / " << c.shown;
  }
}

TEST(BridgeGate, ATokenLivesAsLongAsItsDocumentAndOnlyTheSecretGetsIt) {
  BridgeGate gate({"file:///data/"}, ui::PageScope::TrustedPages);
  EXPECT_TRUE(gate.Hello(gate.Secret()).empty());  // no document yet
  ASSERT_EQ(Load(gate, "file:///data/a.html", {}, "file:///data/a.html"), Arrival::Show);
  EXPECT_TRUE(gate.Hello("").empty());
  EXPECT_TRUE(gate.Hello(std::string(32, '0')).empty());
  const std::string token = gate.Hello(gate.Secret());
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(gate.Hello(gate.Secret()).empty());  // once a document
  EXPECT_TRUE(gate.Admits(token));
  EXPECT_FALSE(gate.Admits(""));
  // A load starts: nothing is answered; it fails: the document and its token are back.
  gate.ProgramLoads("file:///data/b.html");
  gate.LoadStarted("file:///data/b.html");
  EXPECT_FALSE(gate.Admits(token));
  gate.LoadEnded();
  EXPECT_TRUE(gate.Admits(token));
  // A new document: the old token is dead, the new one has its own.
  ASSERT_EQ(Load(gate, "file:///data/b.html", {}, "file:///data/b.html"), Arrival::Show);
  EXPECT_FALSE(gate.Admits(token));
  const std::string second = gate.Hello(gate.Secret());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, token);
  // Its process ends: nothing until it is loaded again, then a new token.
  gate.DocumentGone();
  EXPECT_FALSE(gate.Admits(second));
  gate.ReloadsGoneDocument();
  gate.LoadStarted("file:///data/b.html");
  EXPECT_EQ(gate.DocumentArrives("file:///data/b.html"), Arrival::Show);
  gate.Committed("file:///data/b.html");
  EXPECT_FALSE(gate.Hello(gate.Secret()).empty());
  // Two views never share a secret.
  BridgeGate other({"file:///data/"}, ui::PageScope::TrustedPages);
  EXPECT_NE(other.Secret(), gate.Secret());
}

}  // namespace
