/*
 * Builds a borderless window holding one web view over a page in a temporary folder, then sends
 * nine newline-terminated JSON requests on the automation socket named by MURAVEL_AUTOMATION
 * through AutomationClient. The requests run on a worker thread and their answers are collected in
 * order. The main thread waits for the worker's done flag, joins it, and then checks each answer
 * against the messages the window procedure recorded and the saved screenshot. The answers are
 * checked by position, so adding a request shifts the index of every later check.
 */
#include "platform/surface.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

namespace {

using namespace platform;
using namespace desktoptest;

using Client = AutomationClient;

TEST(Automation, TheSocketListsViewsEvaluatesSendsClicksAndTakesScreenshots) {
  const char* path = std::getenv("MURAVEL_AUTOMATION");
  // Without the variable there is no socket to talk to, so the test skips instead of failing.
  if (!path) GTEST_SKIP() << "runs with MURAVEL_AUTOMATION set (ctest does that)";
  testsupport::TempDir dir;
  std::vector<std::pair<unsigned, std::intptr_t>> got;
  ui::WindowOptions wo;
  wo.rect = {0, 0, 600, 400};
  wo.frame = ui::Frame::None;
  wo.visible = true;
  // The procedure records message 20000 with its wparam and left-button-down with its lparam. It
  // answers 20000 with 7, which the "send" request must return as its result.
  auto window = ui::CreateWindow(wo, [&](unsigned msg, std::uintptr_t w, std::intptr_t l) {
    if (msg == 20000) got.emplace_back(msg, static_cast<std::intptr_t>(w));
    if (msg == ui::kMsgLButtonDown) got.emplace_back(msg, l);
    return std::intptr_t{msg == 20000 ? 7 : 0};
  });
  ui::WebViewOptions vo;
  vo.rect = {0, 100, 600, 400};
  vo.id = 13824;
  vo.trustedOrigins = {FolderPrefix(dir)};
  // C_HtmlLoad is the only native method registered here. The page calls it once with one
  // argument, and that single call is what the bridgelog answer must list.
  vo.methods = {{"C_HtmlLoad", [](const ui::NativeArgs&) { return true; }}};
  bool complete = false;
  vo.events.documentComplete = [&](const std::string&) { complete = true; };
  auto view = ui::CreateWebView(*window, vo);
  view->Navigate(WritePage(dir, "p.html",
                           "<html><head><meta charset=\"utf-8\"></head><body><script>window.external.C_HtmlLoad('一');"
                           "function js_Two(a,b){return a+b;}</script></body></html>"));
  // Requests start only after the document completes, so js_Two already exists for the "call"
  // request.
  ASSERT_TRUE(WaitFor([&] { return complete; }));

  const std::string shot = OutputPath("automation.png");
  std::vector<std::string> answers;
  std::atomic<bool> done{false};
  // Only this thread writes `answers`; the main thread reads it after join.
  std::thread worker([&] {
    Client client(path);
    if (client.ok()) {
      for (const char* request :
           {R"({"cmd":"views"})", R"({"cmd":"eval","view":0,"script":"6*7"})",
            R"({"cmd":"call","view":0,"name":"js_Two","args":["a","b"]})",
            R"({"cmd":"send","message":20000,"wparam":6003,"lparam":0})",
            R"({"cmd":"bridgelog","view":0})", R"({"cmd":"click","x":30,"y":40})",
            "not json", R"({"cmd":"eval","view":5,"script":"1"})"})
        answers.push_back(client.Ask(request));
      answers.push_back(client.Ask(R"({"cmd":"screenshot","path":")" + shot + R"("})"));
    }
    done = true;
  });
  // The join comes before the result is checked, so the worker never outlives the locals it
  // captured, even on a timeout.
  const bool finished = WaitFor([&] { return done.load(); }, 30s);
  worker.join();
  ASSERT_TRUE(finished);
  // Eight listed requests plus the screenshot make 9. If the client could not connect, nothing is
  // pushed and the size is 0.
  ASSERT_EQ(answers.size(), 9u);
  EXPECT_NE(answers[0].find("\"id\":13824"), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("p.html"), std::string::npos) << answers[0];
  EXPECT_EQ(answers[1], R"({"ok":true,"result":"42"})");
  EXPECT_EQ(answers[2], R"({"ok":true,"result":"ab"})");
  EXPECT_EQ(answers[3], R"({"ok":true,"result":7})");
  // A logged call's times (wall and processor) vary from run to run; the rest is exact.
  const std::string calls =
      std::regex_replace(answers[4], std::regex(R"(,"ms":[-0-9.e+]+,"cpu":[-0-9.e+]+)"), "");
  EXPECT_EQ(calls, R"({"ok":true,"calls":[{"method":"C_HtmlLoad","args":["一"],"result":true}]})")
      << answers[4];
  EXPECT_EQ(answers[5], R"({"ok":true})");
  EXPECT_NE(answers[6].find("\"ok\":false"), std::string::npos);
  // View 5 does not exist because only one view was made.
  EXPECT_NE(answers[7].find("no such view"), std::string::npos);
  EXPECT_EQ(answers[8], R"({"ok":true})");
  // The click at (30, 40) arrives as the lparam that MakePointParam packs from the same pair.
  EXPECT_EQ(got, (std::vector<std::pair<unsigned, std::intptr_t>>{
                     {20000, 6003}, {ui::kMsgLButtonDown, ui::MakePointParam(30, 40)}}));
  auto picture = Surface::LoadPicture(shot);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 600);
}

}  // namespace
