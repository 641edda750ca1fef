// The headless user-interface loop: a queue of tasks and a timer list served by one thread,
// windows that are message targets with in-memory paint surfaces, scripted dialogs and a
// recorded tray.
#include "platform/headless/headless.h"
#include "platform/common/UiCommon.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One running message loop, the outer one or a modal one. Frames sit on Loop::frames while they
// run, so the last one pushed is the innermost; quit ends it and code is what the loop returns.
struct LoopFrame {
  bool quit = false;
  int code = 0;
};

// A repeating timer. When it fires, due moves to the firing time plus period. For example, with a
// period of 50 ms, due at 100 and served at 260, it fires once and is next due at 310, not three
// times to catch up.
struct Timer {
  ui::Window* window;
  std::uintptr_t id;
  std::chrono::milliseconds period;
  Clock::time_point due;
};

// tasks, hasUi and ui are shared with other threads and read or written only under lock. wake is
// notified whenever a task is queued.
struct Loop {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool hasUi = false;
  std::thread::id ui;
  // The rest belongs to the user-interface thread.
  std::vector<LoopFrame*> frames;
  std::vector<Timer> timers;
  std::set<ui::Window*> dirty;
};

// A function-local static, so the loop exists on first use whichever thread asks first.
Loop& TheLoop() {
  static Loop loop;
  return loop;
}

// Scripted user and recorded shell, guarded by their own lock.
std::mutex g_scriptLock;
// Answers for message boxes, taken front first, one per box.
std::deque<ui::MessageBoxAnswer> g_answers;
std::vector<headless::ShownMessageBox> g_shown;
std::string g_folderChoice;
// Used by the next ShowPopupMenu only, which puts it back to 0.
int g_menuChoice = 0;
std::vector<std::string> g_openedUrls;
std::vector<std::string> g_shownFiles;
ui::Point g_cursor;
ui::Rect g_workArea{0, 0, 1920, 1040};
headless::Desktop g_desktop;
// The hit codes given to BeginResizeDrag, kept until TakeResizeDrags or SetDesktop clears them.
std::vector<int> g_resizeDrags;

// One step of loop work. A queued task is run alone if there is one. Otherwise the step waits
// until a task arrives or the earlier of deadline and the soonest timer, then fires the due timers
// and paints the dirty windows. The wait is skipped while paints are pending.
void RunOneTask(Loop& loop, Clock::time_point deadline) {
  std::function<void()> task;
  {
    std::unique_lock<std::mutex> hold(loop.lock);
    Clock::time_point until = deadline;
    // For example, with deadline an hour away and a timer due in 20 ms, the wait lasts at most 20
    // ms.
    for (const Timer& t : loop.timers) until = std::min(until, t.due);
    if (loop.tasks.empty() && loop.dirty.empty())
      loop.wake.wait_until(hold, until, [&] { return !loop.tasks.empty(); });
    if (!loop.tasks.empty()) {
      task = std::move(loop.tasks.front());
      loop.tasks.pop_front();
    }
  }
  // The task runs after the lock is released, so it can post further tasks. Timers and paints wait
  // for a later call that finds the queue empty.
  if (task) {
    task();
    return;
  }
  // Timers that are due fire once each; a handler may kill or restart any of them.
  const Clock::time_point now = Clock::now();
  // Due timers are gathered first and their messages sent afterwards, because a kMsgTimer handler
  // may call SetTimer or KillTimer and change loop.timers while it is being walked.
  std::vector<std::pair<ui::Window*, std::uintptr_t>> due;
  for (Timer& t : loop.timers) {
    if (t.due <= now) {
      due.emplace_back(t.window, t.id);
      t.due = now + t.period;
    }
  }
  for (auto& [window, id] : due) ui::SendMessage(window, ui::kMsgTimer, id, 0);
  // Pending paints go last, as a window system delivers them.
  std::set<ui::Window*> dirty;
  // The set is swapped out, so a window invalidated while painting goes into a fresh set for a
  // later pass instead of the one being walked.
  dirty.swap(loop.dirty);
  for (ui::Window* window : dirty) {
    // An earlier paint or timer handler may have destroyed the window, and the local copy still
    // holds its pointer.
    if (!ui::IsWindow(window)) continue;
    // Only the kMsgPaint delivery matters here; the surface is thrown away.
    auto surface = headless::RenderWindow(*window);
    (void)surface;
  }
}

// A window is a record of geometry, visibility, focus and accessibility, plus a message handler
// reached through ui::SendMessage and ui_common::DeliverOnUiThread. Registering with ui_common is
// what makes ui::IsWindow true for it until the destructor unregisters it. The statics below hold
// the process-wide capture, active and focus state.
class HeadlessWindow final : public ui::Window {
 public:
  HeadlessWindow(const ui::WindowOptions& options, ui::MessageHandler handler)
      : m_options(options),
        m_rect(options.rect),
        m_visible(options.visible),
        m_handler(std::make_shared<ui::MessageHandler>(std::move(handler))) {
    ui_common::RegisterWindow(this);
    s_all.push_back(this);
  }
  // kMsgDestroy goes out first, while the window is still registered. Then its timers and pending
  // paint are dropped so the loop never sends to freed memory, and a modal loop running on it is
  // ended.
  ~HeadlessWindow() override {
    ui::SendMessage(this, ui::kMsgDestroy, 0, 0);
    Loop& loop = TheLoop();
    std::erase_if(loop.timers, [this](const Timer& t) { return t.window == this; });
    loop.dirty.erase(this);
    // RunModal's frame lives on its stack. Setting quit makes that loop return, and there it finds
    // IsWindow false and leaves m_modal alone.
    if (m_modal) m_modal->quit = true;
    if (s_focused == this) s_focused = nullptr;
    std::erase(s_all, this);
    ui_common::UnregisterWindow(this);
  }

  // The handler is held through a shared_ptr copy, so a SetHandler made from inside the running
  // handler replaces m_handler without freeing the function still executing. With no handler the
  // answer is 0.
  std::intptr_t Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::shared_ptr<ui::MessageHandler> handler = m_handler;
    return (handler && *handler) ? (*handler)(message, wParam, lParam) : 0;
  }

  int Id() const override { return m_options.id; }
  ui::Window* Parent() const override { return m_options.parent; }
  // Hide keeps the minimised and maximised flags, so showing it again with Restore returns it to
  // the state it had.
  void Show(ui::ShowMode mode) override {
    switch (mode) {
      case ui::ShowMode::Hide: m_visible = false; break;
      case ui::ShowMode::Normal: m_visible = true; m_minimised = false; break;
      case ui::ShowMode::Minimise:
        m_visible = true;
        if (Desktop().minimise) m_minimised = true;  // a desktop without it ignores the request
        break;
      case ui::ShowMode::Maximise:
        m_visible = true;
        m_minimised = false;
        if (!m_options.parent && Desktop().windowManager && !m_maximised) {
          // The window manager's maximise: the work area, the state before the size.
          m_restoreRect = m_rect;
          // The flag is set before SetRect, so a kMsgSize handler already sees IsMaximised true.
          m_maximised = true;
          SetRect(ui::GetWorkArea());
        }
        // For a child, or without a window manager, only the flag changes and the size stays as it
        // was.
        m_maximised = true;
        break;
      case ui::ShowMode::Restore:
        m_visible = true;
        // Minimised is undone before maximised. So maximise, then minimise, then Restore leaves
        // the window maximised, and a second Restore brings back the old size.
        if (m_minimised) {
          m_minimised = false;
        } else if (m_maximised) {
          m_maximised = false;
          // If no size was saved, because the window manager did not maximise it, the window keeps
          // its current size.
          if (Desktop().windowManager && !m_restoreRect.IsEmpty()) SetRect(m_restoreRect);
        }
        break;
    }
  }
  // Nothing is dragged; the hit code is only recorded for TakeResizeDrags. Without a window
  // manager the call answers false and records nothing.
  bool BeginResizeDrag(int hit) override {
    if (!Desktop().windowManager) return false;
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_resizeDrags.push_back(hit);
    return true;
  }
  bool IsVisible() const override { return m_visible; }
  bool IsMinimised() const override { return m_minimised; }
  bool IsMaximised() const override { return m_maximised; }
  bool IsActive() const override;
  void SetForeground() override { headless::Activate(this); }
  void SetTitle(std::string_view title) override { m_options.title = title; }
  ui::Rect GetRect() const override { return m_rect; }
  void SetRect(const ui::Rect& given) override {
    // A top-level is held to its minimum size, as a window system holds it.
    ui::Rect rect = given;
    if (!m_options.parent) {
      // For example, with a minimum of 200×100, given {10,10,60,60} gives {10,10,210,110}.
      rect.right = rect.left + std::max(rect.Width(), m_minWidth);
      rect.bottom = rect.top + std::max(rect.Height(), m_minHeight);
    }
    const bool resized = rect.Width() != m_rect.Width() || rect.Height() != m_rect.Height();
    m_rect = rect;
    // A pure move sends nothing; kMsgSize carries the new width and height packed by
    // MakePointParam.
    if (resized)
      ui::SendMessage(this, ui::kMsgSize, 0, ui::MakePointParam(rect.Width(), rect.Height()));
  }
  // No frame: the client area is the whole rect, with its origin at 0,0.
  ui::Rect GetClientRect() const override { return {0, 0, m_rect.Width(), m_rect.Height()}; }
  // A child's rect is in its parent's client coordinates, so the origin is carried up through
  // every parent. For example, a parent at (100,50) and a child at (10,20) put the client point
  // (5,5) at (115,75).
  ui::Point ClientToScreen(ui::Point p) const override {
    ui::Point origin{m_rect.left, m_rect.top};
    if (m_options.parent) origin = m_options.parent->ClientToScreen(origin);
    return {origin.x + p.x, origin.y + p.y};
  }
  // The region is ignored and the whole window is marked. The paint happens on a later RunOneTask
  // pass, and several invalidations give one paint.
  void Invalidate(const ui::Rect*) override { TheLoop().dirty.insert(this); }
  // Paints only when a paint is pending, and removes the mark so the loop does not paint the
  // window again.
  void Update() override {
    if (TheLoop().dirty.erase(this)) headless::RenderWindow(*this);
  }
  // An existing timer with the same id is replaced. A period below 1 ms is raised to 1 ms, so a 0
  // period does not make the timer due on every pass.
  void SetTimer(std::uintptr_t id, std::chrono::milliseconds period) override {
    KillTimer(id);
    period = std::max(period, std::chrono::milliseconds(1));
    TheLoop().timers.push_back({this, id, period, Clock::now() + period});
  }
  void KillTimer(std::uintptr_t id) override {
    std::erase_if(TheLoop().timers,
                  [&](const Timer& t) { return t.window == this && t.id == id; });
  }
  void SetCapture() override { s_capture = this; }
  void ReleaseCapture() override {
    if (s_capture == this) s_capture = nullptr;
  }
  bool HasCapture() const override { return s_capture == this; }
  // A nested loop on the same thread that serves tasks, timers and paints until EndModal,
  // QuitMessageLoop or the window's destruction sets quit. The ModalScope lasts for the whole
  // loop, and the window is shown first.
  int RunModal() override {
    const ui_common::ModalScope modal;
    Show(ui::ShowMode::Normal);
    LoopFrame frame;
    m_modal = &frame;
    Loop& loop = TheLoop();
    loop.frames.push_back(&frame);
    while (!frame.quit) RunOneTask(loop, Clock::now() + std::chrono::hours(1));
    loop.frames.pop_back();
    // If the window was destroyed inside the loop, only its address is compared here; its members
    // are not touched.
    if (ui::IsWindow(this)) m_modal = nullptr;
    return frame.code;
  }
  // When no modal loop is running on the window, this only hides it.
  void EndModal(int code) override {
    if (m_modal) {
      m_modal->code = code;
      m_modal->quit = true;
    }
    Show(ui::ShowMode::Hide);
  }
  void SetHandler(ui::MessageHandler handler) override {
    m_handler = std::make_shared<ui::MessageHandler>(std::move(handler));
  }
  void SetMinSize(int width, int height) override {
    m_minWidth = std::max(width, 0);
    m_minHeight = std::max(height, 0);
  }
  void SetCursor(ui::Cursor cursor) override { m_cursor = cursor; }
  ui::Cursor GetCursor() const { return m_cursor; }
  void SetFocusable(bool focusable) override { m_focusable = focusable; }
  // Any view focus is dropped first, so a window and a view never hold the focus together. The old
  // window gets kMsgKillFocus before the new one gets kMsgSetFocus. A window that is not
  // focusable, or already focused, sees no messages.
  void TakeFocus() override {
    if (!m_focusable || s_focused == this) return;
    headless::FocusView(nullptr);
    ui::Window* old = s_focused;
    s_focused = this;
    if (ui::IsWindow(old)) ui::SendMessage(old, ui::kMsgKillFocus, 0, 0);
    ui::SendMessage(this, ui::kMsgSetFocus, 0, 0);
  }
  bool HasFocus() const override { return s_focused == this; }
  void SetAccessible(ui::AccessRole role, std::string_view name) override {
    m_accessRole = role;
    m_accessName = std::string(name);
  }
  void SetAccessParts(const std::vector<ui::AccessPart>& parts) override { m_parts = parts; }
  ui::AccessRole AccessRole() const { return m_accessRole; }
  const std::string& AccessName() const { return m_accessName; }
  const std::vector<ui::AccessPart>& AccessParts() const { return m_parts; }

  // The window holding the pointer capture; only that window's ReleaseCapture clears it.
  static inline ui::Window* s_capture = nullptr;
  // Every live window in the order it was made (children paint over their parent in it).
  static inline std::vector<HeadlessWindow*> s_all;
  // Always a top-level or null; set by headless::Activate.
  static inline ui::Window* s_active = nullptr;
  static inline ui::Window* s_focused = nullptr;  // a window (not a view) with the focus

 private:
  // Copied under the script lock because tests call SetDesktop from their own thread.
  static headless::Desktop Desktop() {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    return g_desktop;
  }

  ui::WindowOptions m_options;
  ui::Rect m_rect;
  ui::Rect m_restoreRect;  // before the window manager maximised it
  bool m_visible;
  bool m_minimised = false;
  bool m_maximised = false;
  // Points at the frame on RunModal's stack, only while that loop runs.
  LoopFrame* m_modal = nullptr;
  std::shared_ptr<ui::MessageHandler> m_handler;
  int m_minWidth = 0, m_minHeight = 0;
  ui::Cursor m_cursor = ui::Cursor::Arrow;
  bool m_focusable = false;
  ui::AccessRole m_accessRole = ui::AccessRole::Panel;
  std::string m_accessName;
  std::vector<ui::AccessPart> m_parts;
};

// Walks up to the window with no parent; null gives null.
ui::Window* TopLevelOf(ui::Window* window) {
  while (window && window->Parent()) window = window->Parent();
  return window;
}

// True for the active top-level and for every window under it.
bool HeadlessWindow::IsActive() const {
  return s_active && s_active == TopLevelOf(const_cast<HeadlessWindow*>(this));
}

// The tray as the program set it up.
struct Tray {
  // Null until CreateTrayIcon and again after the icon is destroyed; the headless tray calls
  // answer 0 while it is null.
  ui::Window* owner = nullptr;
  unsigned callback = 0;
  headless::TrayState state;
};
Tray g_tray;
// What TrayIcon::IsShown answers; LoseTrayHost and SetTrayHostAvailable change it.
bool g_trayHost = true;
// Keyed by address and not removed when a window is destroyed, so GetWindowIcon checks IsWindow
// before answering.
std::map<const ui::Window*, std::vector<std::string>> g_windowIcons;

// Destroying the icon resets the whole record, so GetTrayState then reports present false and the
// tray calls do nothing.
class HeadlessTray final : public ui::TrayIcon {
 public:
  ~HeadlessTray() override { g_tray = Tray{}; }
  bool IsShown() const override { return g_trayHost; }
  bool SetTooltip(std::string_view tip) override {
    g_tray.state.tip = ui_common::CutTip(tip);
    return true;
  }
};

}  // namespace

namespace ui_common {

// The window is taken as a HeadlessWindow, the type this backend's CreateWindow makes. result
// receives the handler's answer, or 0 when there is none.
void DeliverOnUiThread(ui::Window* window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::intptr_t* result) {
  *result = static_cast<HeadlessWindow*>(window)->Deliver(message, wParam, lParam);
}

}  // namespace ui_common

namespace ui {

// The first thread to call becomes the user-interface thread. Later calls answer true only on that
// same thread.
bool Initialise() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> hold(loop.lock);
  if (loop.hasUi) return loop.ui == std::this_thread::get_id();
  loop.hasUi = true;
  loop.ui = std::this_thread::get_id();
  return true;
}

bool IsUiThread() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> hold(loop.lock);
  return loop.hasUi && loop.ui == std::this_thread::get_id();
}

// The hour-long deadline only bounds each wait; the loop runs until its frame's quit is set.
int RunMessageLoop() {
  Loop& loop = TheLoop();
  LoopFrame frame;
  loop.frames.push_back(&frame);
  while (!frame.quit) RunOneTask(loop, Clock::now() + std::chrono::hours(1));
  loop.frames.pop_back();
  return frame.code;
}

// Posted rather than done at once, so it ends whichever loop is innermost when the task runs. With
// no UI thread nothing is queued and nothing ends.
void QuitMessageLoop(int code) {
  PostToUiThread([code] {
    Loop& loop = TheLoop();
    // The innermost loop ends, a modal one included (as a quit message ends a modal loop).
    if (!loop.frames.empty()) {
      loop.frames.back()->quit = true;
      loop.frames.back()->code = code;
    }
  });
}

// Without a UI thread the task is dropped.
void PostToUiThread(std::function<void()> task) {
  Loop& loop = TheLoop();
  {
    std::lock_guard<std::mutex> hold(loop.lock);
    if (!loop.hasUi) return;  // nobody would ever run it
    loop.tasks.push_back(std::move(task));
  }
  loop.wake.notify_all();
}

// On the UI thread the task runs at once, because waiting for itself would never end. Otherwise
// the caller blocks until the loop has run it, which keeps the reference to task valid. With no UI
// thread it returns without running the task.
void InvokeOnUiThread(const std::function<void()>& task) {
  if (IsUiThread()) {
    task();
    return;
  }
  struct State {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  Loop& loop = TheLoop();
  {
    std::lock_guard<std::mutex> hold(loop.lock);
    if (!loop.hasUi) return;
    loop.tasks.push_back([state, &task] {
      task();
      std::lock_guard<std::mutex> h(state->lock);
      state->finished = true;
      state->done.notify_all();
    });
  }
  loop.wake.notify_all();
  std::unique_lock<std::mutex> hold(state->lock);
  state->done.wait(hold, [&] { return state->finished; });
}

// Waits in slices of at most 10 ms, so done is checked often. For example, with a 25 ms timeout
// and done never true, it runs steps until the deadline and answers false.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Loop& loop = TheLoop();
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    RunOneTask(loop, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
  }
  return true;
}

// The handler gets one kMsgSize with the starting size before CreateWindow returns, so it can lay
// out without a SetRect.
std::unique_ptr<Window> CreateWindow(const WindowOptions& options, MessageHandler handler) {
  auto window = std::make_unique<HeadlessWindow>(options, std::move(handler));
  SendMessage(window.get(), kMsgSize, 0,
              MakePointParam(options.rect.Width(), options.rect.Height()));
  return window;
}

Point GetCursorPos() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  return g_cursor;
}
bool HasWindowManager() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  return g_desktop.windowManager;
}
bool CanMinimise() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  return g_desktop.minimise;
}
Rect GetScreenRect() { return {0, 0, 1920, 1080}; }
Rect GetWorkArea() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  return g_workArea;
}

// The scripted choice is used once and reset even when it is not used. It counts only if an item
// has that command. For example, script 5 with items 1 and 2 gives 0. A valid choice sends
// kMsgCommand to the owner before returning.
int ShowPopupMenu(Window& owner, const std::vector<MenuItem>& items) {
  int choice;
  {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    choice = g_menuChoice;
    g_menuChoice = 0;
  }
  const bool offered = std::any_of(items.begin(), items.end(),
                                   [&](const MenuItem& m) { return m.command == choice; });
  if (choice == 0 || !offered) return 0;
  SendMessage(&owner, kMsgCommand, static_cast<std::uintptr_t>(choice), 0);
  return choice;
}

// There is one tray record, so a second icon overwrites the first's owner, tip, icon and menu.
std::unique_ptr<TrayIcon> CreateTrayIcon(Window& owner, unsigned callbackMessage,
                                         std::string_view tip, std::string_view iconPath,
                                         const std::vector<MenuItem>& menu) {
  g_tray.owner = &owner;
  g_tray.callback = callbackMessage;
  g_tray.state = {true, ui_common::CutTip(tip), std::string(iconPath), menu};
  return std::make_unique<HeadlessTray>();
}

// The text is stored as CutMessage gives it. No loop runs while the box is up, so an answer comes
// back at once, and the script lock is held for the whole call.
MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption,
                                MessageBoxKind kind) {
  const ui_common::ModalScope modal;
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_shown.push_back({ui_common::CutMessage(text), std::string(caption), kind});
  if (!g_answers.empty()) {
    const MessageBoxAnswer answer = g_answers.front();
    g_answers.pop_front();
    return answer;
  }
  return kind == MessageBoxKind::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::No;
}

// The scripted folder is used once and cleared, so a later chooser gets an empty answer
// (cancelled) unless scripted again.
std::string ChooseFolder(Window*, std::string_view, std::string_view) {
  const ui_common::ModalScope modal;
  std::lock_guard<std::mutex> hold(g_scriptLock);
  std::string out;
  out.swap(g_folderChoice);
  return out;
}

bool OpenUrl(std::string_view url) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_openedUrls.emplace_back(url);
  return true;
}

// Only paths that Surface::LoadPicture can read are kept. The record is replaced even when none
// can be read, and the answer is then false.
bool SetWindowIcon(Window& window, const std::vector<std::string>& pngPaths) {
  std::vector<std::string> readable;
  for (const std::string& path : pngPaths)
    if (Surface::LoadPicture(path)) readable.push_back(path);
  g_windowIcons[&window] = readable;
  return !readable.empty();
}

// Paints the window now through RenderWindow; false when no surface could be made or the PNG could
// not be written.
bool SaveScreenshot(Window& window, std::string_view path) {
  auto surface = headless::RenderWindow(window);
  return surface && surface->SavePng(path);
}

// There is no screen to capture here, so this always answers false.
bool SaveScreenScreenshot(std::string_view) { return false; }

bool ShowInFileManager(std::string_view path) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_shownFiles.emplace_back(path);
  return true;
}

}  // namespace ui

namespace headless {

// SetDesktop({}) resets the desktop and the recorded drags. The constructor waits until the thread
// has called Initialise, so calls made right after construction find a UI thread. The thread
// touches started, ready and up only before that wait ends.
UiThread::UiThread() {
  SetDesktop({});
  std::mutex started;
  std::condition_variable ready;
  bool up = false;
  m_thread = std::thread([&] {
    ui::Initialise();
    {
      std::lock_guard<std::mutex> hold(started);
      up = true;
    }
    ready.notify_all();
    ui::RunMessageLoop();
    // Work queued after the end still runs, so that no sender waits for ever.
    Loop& loop = TheLoop();
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> hold(loop.lock);
        if (loop.tasks.empty()) {
          // hasUi is cleared under the same lock that PostToUiThread and InvokeOnUiThread check.
          // So every task is either run by this loop or refused, and no InvokeOnUiThread caller
          // waits on a task nobody will run.
          loop.hasUi = false;
          break;
        }
        task = std::move(loop.tasks.front());
        loop.tasks.pop_front();
      }
      task();
    }
    // Leaves no timers, paints or frames behind for the next UiThread.
    loop.timers.clear();
    loop.dirty.clear();
    loop.frames.clear();
  });
  std::unique_lock<std::mutex> hold(started);
  ready.wait(hold, [&] { return up; });
}

// The quit is posted before the join, and tasks still queued after it run before the thread ends.
UiThread::~UiThread() {
  ui::QuitMessageLoop(0);
  m_thread.join();
}

// Replaces any answers still left from an earlier script.
void ScriptMessageBoxAnswers(std::vector<ui::MessageBoxAnswer> answers) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_answers.assign(answers.begin(), answers.end());
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  std::vector<ShownMessageBox> out;
  out.swap(g_shown);
  return out;
}

void ScriptFolderChoice(std::string folder) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_folderChoice = std::move(folder);
}

void ScriptMenuChoice(int command) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_menuChoice = command;
}

std::vector<std::string> TakeOpenedUrls() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  std::vector<std::string> out;
  out.swap(g_openedUrls);
  return out;
}

std::vector<std::string> TakeShownFiles() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  std::vector<std::string> out;
  out.swap(g_shownFiles);
  return out;
}

void SetCursorPos(ui::Point point) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_cursor = point;
}

// A null window leaves no window active. The old top-level gets kMsgActivate with 0 before the new
// one gets it with 1; activating the already active top-level sends nothing.
void Activate(ui::Window* window) {
  ui::Window* top = TopLevelOf(window);
  ui::Window* old = HeadlessWindow::s_active;
  if (old == top) return;
  HeadlessWindow::s_active = top;
  if (old && ui::IsWindow(old)) ui::SendMessage(old, ui::kMsgActivate, 0, 0);
  if (top) ui::SendMessage(top, ui::kMsgActivate, 1, 0);
}

// The surface is at least 1×1 even for an empty client area, and its address travels in
// kMsgPaint's lParam. Children are painted recursively in making order, so later ones cover
// earlier ones. The answer is null when Surface::Create fails.
std::unique_ptr<Surface> RenderWindow(ui::Window& window) {
  const ui::Rect client = window.GetClientRect();
  auto surface = Surface::Create(std::max(client.Width(), 1), std::max(client.Height(), 1));
  if (!surface) return nullptr;
  ui::SendMessage(&window, ui::kMsgPaint, 0, reinterpret_cast<std::intptr_t>(surface.get()));
  // Shown children lie over their parent, later ones over earlier ones, as on a screen.
  const std::vector<HeadlessWindow*> all = HeadlessWindow::s_all;
  for (HeadlessWindow* child : all) {
    if (child->Parent() != &window || !child->IsVisible() || !ui::IsWindow(child)) continue;
    auto picture = RenderWindow(*child);
    if (picture) surface->Copy(*picture, 0, 0, child->GetRect());
  }
  return surface;
}

void SetWorkArea(ui::Rect area) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_workArea = area;
}

// Changing the desktop also forgets recorded resize drags.
void SetDesktop(Desktop desktop) {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  g_desktop = desktop;
  g_resizeDrags.clear();
}

std::vector<int> TakeResizeDrags() {
  std::lock_guard<std::mutex> hold(g_scriptLock);
  std::vector<int> out;
  out.swap(g_resizeDrags);
  return out;
}

ui::Cursor CursorOf(const ui::Window& window) {
  return static_cast<const HeadlessWindow&>(window).GetCursor();
}

// Null when no window has the focus or the focused one is no longer registered.
ui::Window* FocusedWindow() {
  ui::Window* w = HeadlessWindow::s_focused;
  return ui::IsWindow(w) ? w : nullptr;
}

// The old window is told with kMsgKillFocus after s_focused is cleared, so its handler already
// sees no focus.
void DropWindowFocus() {
  ui::Window* old = FocusedWindow();
  HeadlessWindow::s_focused = nullptr;
  if (old) ui::SendMessage(old, ui::kMsgKillFocus, 0, 0);
}

Accessible AccessibleOf(const ui::Window& window) {
  const auto& w = static_cast<const HeadlessWindow&>(window);
  return {w.AccessRole(), w.AccessName(), w.AccessParts()};
}

// The part index travels as wParam of the given message.
void AccessAction(ui::Window& window, int index, unsigned message) {
  ui::SendMessage(&window, message, static_cast<std::uintptr_t>(index), 0);
}

// The hit-test answer picks the cursor through CursorOfHit before the move is delivered, so a
// kMsgMouseMove handler already sees that cursor.
void MoveMouse(ui::Window& window, ui::Point client) {
  const std::intptr_t hit =
      ui::SendMessage(&window, ui::kMsgNcHitTest, 0, ui::MakePointParam(client.x, client.y));
  window.SetCursor(ui::CursorOfHit(static_cast<int>(hit)));
  ui::SendMessage(&window, ui::kMsgMouseMove, 0, ui::MakePointParam(client.x, client.y));
}

TrayState GetTrayState() { return g_tray.state; }

void SetTrayHostAvailable(bool available) { g_trayHost = available; }

// From now on TrayIcon::IsShown answers false. The owner is told with kTrayHostLost in lParam, and
// its answer is returned (0 with no icon).
std::intptr_t LoseTrayHost() {
  g_trayHost = false;
  if (!g_tray.owner) return 0;
  return ui::SendMessage(g_tray.owner, g_tray.callback, 0, ui::kTrayHostLost);
}

// The map is user-interface state, so it is read on that thread; a destroyed window answers empty
// even if icons were recorded.
std::vector<std::string> GetWindowIcon(ui::Window* window) {
  std::vector<std::string> icons;
  ui::InvokeOnUiThread([&] {
    auto it = g_windowIcons.find(window);
    if (it != g_windowIcons.end() && ui::IsWindow(window)) icons = it->second;
  });
  return icons;
}

// Sent to the owner as its callback message with kTrayActivate in lParam; the handler's answer is
// returned.
std::intptr_t ActivateTray() {
  if (!g_tray.owner) return 0;
  return ui::SendMessage(g_tray.owner, g_tray.callback, 0, ui::kTrayActivate);
}

// The command goes straight to the owner as kMsgCommand, whether or not the menu holds it.
std::intptr_t ChooseTrayCommand(int command) {
  if (!g_tray.owner) return 0;
  return ui::SendMessage(g_tray.owner, ui::kMsgCommand, static_cast<std::uintptr_t>(command), 0);
}

}  // namespace headless
}  // namespace platform
