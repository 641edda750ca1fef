/*
 * Checks that ui::CWndBase routes each message given to SendMsg to its named virtual handler, with
 * the packed arguments unpacked, and returns that handler's result. RecordingWnd logs every
 * handler call as a string in seen, and the test compares the whole log with the expected order at
 * the end. All window work runs inside InvokeOnUiThread while a headless UiThread is alive.
 */
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

// Records which named handler each message reached, with its unpacked arguments.
class RecordingWnd : public ui::CWndBase {
 public:
  std::vector<std::string> seen;
  // Destroying here, while seen still exists, lets OnDestroy push its "destroy" entry into a live
  // vector.
  ~RecordingWnd() override { DestroyWnd(); }

 protected:
  void OnSize(int w, int h) override { seen.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void OnPaint(Surface& s) override { seen.push_back("paint " + std::to_string(s.Width())); }
  void OnTimer(std::uintptr_t id) override { seen.push_back("timer " + std::to_string(id)); }
  // Only id 7 counts as handled, so SendMsg returns 1 for command 7 and 0 for command 8.
  bool OnCommand(int id) override { seen.push_back("command " + std::to_string(id)); return id == 7; }
  // Rows above y 3 are the top edge: (5,2) gives kHitTop and (5,3) gives kHitClient.
  int OnNcHitTest(ui::Point p) override { return p.y < 3 ? ui::kHitTop : ui::kHitClient; }
  void OnLButtonDown(ui::Point p) override { seen.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  bool OnKeyDown(std::uintptr_t key) override { seen.push_back("key " + std::to_string(key)); return true; }
  void OnDestroy() override { seen.push_back("destroy"); }
  std::intptr_t OnMessage(unsigned m, std::uintptr_t w, std::intptr_t l) override {
    seen.push_back("private " + std::to_string(m) + " " + std::to_string(w));
    // The result is w plus l, so message 11000 with 11003 and 4 returns 11007.
    return static_cast<std::intptr_t>(w) + l;
  }
};

TEST(WndBase, MessagesReachTheirNamedHandlersWithUnpackedArguments) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([] {
    RecordingWnd wnd;
    ui::WindowOptions options;
    options.rect = {0, 0, 200, 100};
    ASSERT_TRUE(wnd.CreateWnd(options));
    // Drops anything recorded during creation, so the expected log starts with the paint.
    wnd.seen.clear();
    auto surface = Surface::Create(12, 4);
    // The surface travels as a pointer in lParam, and OnPaint logs its width, 12.
    wnd.SendMsg(ui::kMsgPaint, 0, reinterpret_cast<std::intptr_t>(surface.get()));
    wnd.SendMsg(ui::kMsgTimer, 2);
    EXPECT_EQ(wnd.SendMsg(ui::kMsgCommand, 7), 1);
    EXPECT_EQ(wnd.SendMsg(ui::kMsgCommand, 8), 0);
    EXPECT_EQ(wnd.SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(5, 2)), ui::kHitTop);
    EXPECT_EQ(wnd.SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(5, 3)), ui::kHitClient);
    // The negative x has to survive MakePointParam and the unpacking, giving "down -4,30".
    wnd.SendMsg(ui::kMsgLButtonDown, 0, ui::MakePointParam(-4, 30));
    EXPECT_EQ(wnd.SendMsg(ui::kMsgKeyDown, ui::kKeyReturn), 1);
    EXPECT_EQ(wnd.SendMsg(11000, 11003, 4), 11007);
    wnd.DestroyWnd();
    // After DestroyWnd, SendMsg returns 0 and no handler runs, so nothing is logged after
    // "destroy".
    EXPECT_EQ(wnd.SendMsg(11000, 1, 1), 0);  // no window, no handler
    const std::vector<std::string> want{"paint 12",   "timer 2",    "command 7",
                                        "command 8",  "down -4,30", "key 13",
                                        "private 11000 11003", "destroy"};
    EXPECT_EQ(wnd.seen, want);
  });
}

}  // namespace
