// The automation socket of the desktop tests: when MURAVEL_AUTOMATION names a socket path, the
// program accepts JSON lines there and answers each with one JSON line. Requests ("cmd"):
//   views                                  the live views (index, id, url, visible, screen:
//                                          [left, top, width, height] of the page on the screen,
//                                          rect: the same in its window's client area)
//   eval {view, script}                    runs script in a view, answers its value
//   call {view, name, args}                calls a page function (CallScript)
//   send {message, wparam, lparam}         sends a message to the main window
//   bridgelog {view}                       the view's last native calls, each with its time on the
//                                          user-interface thread ("ms") and the processor time
//                                          the thread spent on it ("cpu")
//   click {x, y}                           a left click at a client point of the main window
//   pointer {x, y}                         the real pointer moves to a client point of it (to a
//                                          point of the screen with "screen": true)
//   button {press}                         the real left button goes down (true) or up (false)
//   key {keys}                             a real key chord ("Right", "Control_L+equal")
//   window                                 the main window's state (visible, minimised,
//                                          maximised, active, client: its size, screen: where
//                                          its client area lies, windowManager, canMinimise)
//   toplevels                              the shown top-level windows: title, and the text of
//                                          a message box
//   screenshot {path, screen}              a PNG of the main window as the screen shows it, or
//                                          of the whole screen with "screen": true (dialogs and
//                                          the reader's window included)
// Without the variable nothing of this exists. The socket runs script in pages that hold native
// rights, so it is the user's alone: made with mode 0600 whatever the umask, and a client whose
// peer credentials name another user is closed unanswered. A build for packaging leaves all of
// it out (the CMake option MURAVEL_AUTOMATION). On Wayland the screen's pixels come from the
// compositor's screenshot tool (grim), screen coordinates from the compositor (sway), and the
// pointer and keys are the toolkit's own events (TestInput.h).
#include "platform/common/Json.h"
#include "platform/linux/GtkUi.h"
#include "platform/linux/TestInput.h"
#include "platform/text.h"
#include "platform/webview.h"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::gtk_ui {

#if MURAVEL_AUTOMATION

namespace {

constexpr std::size_t kMaxLine = 1 << 20;

std::string Error(const std::string& why) { return "{\"ok\":false,\"error\":" + json::Quote(why) + "}"; }

std::string RectJson(const ui::Rect& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.Width()) + "," + std::to_string(r.Height()) + "]";
}

bool OnWayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}

// A PNG of a part of the screen (the whole screen when `area` is null) by the compositor's
// screenshot tool.
bool CompositorScreenshot(const std::string& path, const ui::Rect* area) {
  std::vector<std::string> args = {"grim"};
  if (area) {
    args.push_back("-g");
    args.push_back(std::to_string(area->left) + "," + std::to_string(area->top) + " " +
                   std::to_string(area->Width()) + "x" + std::to_string(area->Height()));
  }
  args.push_back(path);
  std::vector<gchar*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 1;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr))
    return false;
  return g_spawn_check_wait_status(status, nullptr);
}

ui::WebView* ViewAt(const json::Value& request) {
  const std::vector<ui::WebView*> views = ui::AllWebViews();
  const double index = request["view"].number;
  if (request["view"].kind != json::Value::Kind::Number || index < 0 ||
      index >= static_cast<double>(views.size()))
    return nullptr;
  return views[static_cast<std::size_t>(index)];
}

// Runs one request on the user-interface thread.
std::string Handle(const json::Value& request) {
  const std::string cmd = request["cmd"].text;
  if (cmd == "views") {
    std::string out = "{\"ok\":true,\"views\":[";
    const std::vector<ui::WebView*> views = ui::AllWebViews();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (i) out += ",";
      out += "{\"index\":" + std::to_string(i) + ",\"id\":" + std::to_string(views[i]->Id()) +
             ",\"url\":" + json::Quote(SystemToUtf8(views[i]->GetUrl())) +
             ",\"visible\":" + (views[i]->IsVisible() ? "true" : "false");
      out += ",\"screen\":" + RectJson(ScreenRectOf(*views[i])) +
             ",\"rect\":" + RectJson(WindowRectOf(*views[i])) + "}";
    }
    return out + "]}";
  }
  if (cmd == "eval" || cmd == "call") {
    ui::WebView* view = ViewAt(request);
    if (!view) return Error("no such view");
    std::string result;
    bool ok;
    if (cmd == "eval") {
      ok = view->EvaluateScript(Utf8ToSystem(request["script"].text), &result);
    } else {
      std::vector<std::string> args;
      for (const json::Value& a : request["args"].items) args.push_back(Utf8ToSystem(a.AsText()));
      ok = view->CallScript(Utf8ToSystem(request["name"].text), args, &result);
    }
    return std::string("{\"ok\":") + (ok ? "true" : "false") +
           ",\"result\":" + json::Quote(SystemToUtf8(result)) + "}";
  }
  if (cmd == "bridgelog") {
    ui::WebView* view = ViewAt(request);
    if (!view) return Error("no such view");
    std::string out = "{\"ok\":true,\"calls\":[";
    bool first = true;
    for (const ui::BridgeCall& call : view->BridgeLog()) {
      std::vector<std::string> args;
      for (const std::string& a : call.args) args.push_back(SystemToUtf8(a));
      out += (first ? "" : ",");
      first = false;
      out += "{\"method\":" + json::Quote(SystemToUtf8(call.method)) +
             ",\"args\":" + json::QuoteList(args) +
             ",\"result\":" + (call.result ? "true" : "false") +
             ",\"ms\":" + std::to_string(call.milliseconds) +
             ",\"cpu\":" + std::to_string(call.cpuMilliseconds) + "}";
    }
    return out + "]}";
  }
  if (cmd == "toplevels") {
    std::string out = "{\"ok\":true,\"toplevels\":[";
    GList* tops = gtk_window_list_toplevels();
    bool first = true;
    for (GList* l = tops; l; l = l->next) {
      GtkWindow* top = GTK_WINDOW(l->data);
      if (!gtk_widget_get_visible(GTK_WIDGET(top))) continue;
      const gchar* title = gtk_window_get_title(top);
      gchar* text = nullptr;
      if (GTK_IS_MESSAGE_DIALOG(top)) g_object_get(top, "text", &text, nullptr);
      out += (first ? "" : ",");
      first = false;
      out += "{\"title\":" + json::Quote(title ? title : "") +
             ",\"message\":" + json::Quote(text ? text : "") + "}";
      g_free(text);
    }
    g_list_free(tops);
    return out + "]}";
  }
  // The screen and the keyboard are there before (and without) a main window: a start that
  // only shows a message box is seen and answered too.
  const bool screen = request["screen"].kind == json::Value::Kind::Bool && request["screen"].boolean;
  if (cmd == "key") {
    return PressKeys(request["keys"].text) ? "{\"ok\":true}" : Error("no test extension or key");
  }
  if (cmd == "screenshot" && screen) {
    const std::string path = request["path"].text;
    if (path.empty()) return Error("no path");
    const bool ok = OnWayland() ? CompositorScreenshot(path, nullptr)
                                : ui::SaveScreenScreenshot(Utf8ToSystem(path));
    return ok ? "{\"ok\":true}" : Error("screenshot failed");
  }
  ui::Window* main = MainWindow();
  if (!main) return Error("no main window");
  if (cmd == "send") {
    const std::intptr_t result = ui::SendMessage(
        main, static_cast<unsigned>(request["message"].number),
        static_cast<std::uintptr_t>(request["wparam"].number),
        static_cast<std::intptr_t>(request["lparam"].number));
    return "{\"ok\":true,\"result\":" + std::to_string(result) + "}";
  }
  if (cmd == "click") {
    ClickAt(*main, static_cast<int>(request["x"].number), static_cast<int>(request["y"].number));
    return "{\"ok\":true}";
  }
  if (cmd == "pointer") {
    const ui::Point point{static_cast<int>(request["x"].number),
                          static_cast<int>(request["y"].number)};
    const ui::Rect window = ToplevelScreenRect(ToplevelOf(*main));
    const ui::Point at = screen ? point : ui::Point{window.left + point.x, window.top + point.y};
    return MovePointer(at) ? "{\"ok\":true}" : Error("no test extension");
  }
  if (cmd == "button") {
    const bool press = request["press"].kind == json::Value::Kind::Bool && request["press"].boolean;
    return MoveButton(press ? ButtonMove::Press : ButtonMove::Release) ? "{\"ok\":true}"
                                                                        : Error("no test extension");
  }
  if (cmd == "window") {
    auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
    const ui::Rect onScreen =
        main->IsVisible() ? ToplevelScreenRect(ToplevelOf(*main)) : ui::Rect{};
    return "{\"ok\":true,\"visible\":" + flag(main->IsVisible()) +
           ",\"minimised\":" + flag(main->IsMinimised()) +
           ",\"maximised\":" + flag(main->IsMaximised()) +
           ",\"active\":" + flag(main->IsActive()) +
           ",\"client\":" + RectJson(main->GetClientRect()) + ",\"screen\":" + RectJson(onScreen) +
           ",\"windowManager\":" + flag(ui::HasWindowManager()) +
           ",\"canMinimise\":" + flag(ui::CanMinimise()) + "}";
  }
  if (cmd == "screenshot") {
    const std::string path = request["path"].text;
    if (path.empty()) return Error("no path");
    bool ok;
    if (OnWayland()) {
      const ui::Rect window = ToplevelScreenRect(ToplevelOf(*main));
      ok = !window.IsEmpty() && CompositorScreenshot(path, &window);
    } else {
      ok = ui::SaveScreenshot(*main, Utf8ToSystem(path));
    }
    return ok ? "{\"ok\":true}" : Error("screenshot failed");
  }
  return Error("unknown command");
}

// Whether the client on `fd` runs as this process's user.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

void ServeClient(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      json::Value request;
      std::string answer;
      if (!json::Parse(line, request).ok || request.kind != json::Value::Kind::Object)
        answer = Error("not a JSON object");
      else
        ui::InvokeOnUiThread([&] { answer = Handle(request); });
      answer += "\n";
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
    if (pending.size() > kMaxLine) break;  // a line that never ends is dropped with its client
  }
}

}  // namespace

void StartAutomation() {
  const char* path = std::getenv("MURAVEL_AUTOMATION");
  if (!path || !*path) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A socket left by an earlier run is replaced; any other file at the path is kept.
  struct stat info;
  if (::lstat(path, &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      ::close(fd);
      return;
    }
    ::unlink(path);
  }
  // Nobody else may connect from the moment the socket exists: made under a umask that leaves
  // the user alone, and set to 0600 in case the file system gave it more.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old);
  if (bound != 0 || ::chmod(path, 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  // The server lives as long as the process; each client is served in turn.
  std::thread([fd] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (SameUser(client)) ServeClient(client);
      ::close(client);
    }
  }).detach();
}

#else

void StartAutomation() {}

#endif

}  // namespace platform::gtk_ui
