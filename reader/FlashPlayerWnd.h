// The reader window: a child of the main window that plays the reader movie for the issue in
// the memory file store, answers the movie's requests and carries out what it asks (file
// locations, the variables, buying, closing, the subscription page, logging in).
//
// There is no Flash player: CShockwaveflash1 is the platform's movie view playing our HTML5
// reader, whose file is loaded as text/html with the base location as its address.
// Movie and program exchange the invoke messages of reader/ReaderProtocol.h. User-interface
// thread only.
#pragma once

#include "platform/webview.h"
#include "platform/wnd.h"
#include "reader/Purchase.h"
#include "reader/ReaderProtocol.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The movie control: one movie view in the reader window.
class CShockwaveflash1 {
 public:
  // What the control reports: the movie's requests, and a movie that could not be loaded.
  struct Events {
    std::function<void(const std::string& request)> flashCall;
    std::function<void(const std::string& url)> loadFailed;
  };
  static constexpr int kControlId = 1112;

  // Creates the view in `parent`; the movie's calls are accepted from pages under `trusted`.
  bool Create(platform::ui::Window& parent, const platform::ui::Rect& rect,
              const std::string& trusted, Events events);
  // Loads the movie file as text/html with `baseUrl` as its address; false when the file
  // cannot be read or is empty.
  bool LoadMovie(int layer, const std::string& moviePath, const std::string& baseUrl);
  // Shows a page of our own instead of a movie (UTF-8 HTML, no bridge).
  void ShowPage(const std::string& html);
  // Calls the movie with an invoke text; its reply (not used by the host).
  std::string CallFunction(std::string_view request);
  // The value the current request answers to the movie.
  void SetReturnValue(std::string_view value);
  void MoveWindow(const platform::ui::Rect& rect);
  void Show(bool visible);
  void SendKey(std::uintptr_t key);
  // Gives the movie the keyboard, so that the keys turn its pages.
  void Focus();
  // The movie view (null before Create).
  platform::ui::WebView* GetView() const { return m_view.get(); }

 private:
  std::unique_ptr<platform::ui::WebView> m_view;
};

// What the reader window asks of whoever opens issues.
struct FlashPlayerHooks {
  // The movie's login button: shows the account's login dialog and opens the issue again. When
  // unset the login dialog is shown and nothing is reopened.
  std::function<void()> showLogin;
  // A purchase of (type, pid) succeeded: true once the store holds the owner's page index.
  std::function<bool(const std::string& type, const std::string& pid)> bought;
  // A purchase of (type, pid) ended with the store's answer (after the movie heard it).
  std::function<void(const std::string& type, const std::string& pid,
                     const PurchaseAnswer& answer)>
      purchaseEnded;
};

class CFlashPlayerWnd : public platform::ui::CWndBase {
 public:
  static constexpr int kWindowId = 13909;

  CFlashPlayerWnd() = default;
  ~CFlashPlayerWnd() override;

  // Creates the window as a visible child of `parent`; the movie path is taken now.
  bool Create(platform::ui::Window& parent, const platform::ui::Rect& rect, int id = kWindowId);
  void SetHooks(FlashPlayerHooks hooks) { m_hooks = std::move(hooks); }

  // Shows the issue (type, pid) of the memory file store in a new movie, replacing any other.
  void OpenMovie(const std::string& type, const std::string& pid, ServerLocation where);
  // Ends the movie; type and pid become empty.
  void CloseMovie();
  // Gives the movie a key-down of Enter.
  void ForwardEnter();
  // A request of the movie (the control's FlashCall).
  void OnFlashCall(const std::string& request);

  void Show(bool visible);
  bool IsVisible() const;
  void SetRect(const platform::ui::Rect& rect);

  // The control, null when no movie is shown.
  CShockwaveflash1* GetControl() const { return m_control.get(); }
  const std::string& GetType() const { return m_type; }
  const std::string& GetPid() const { return m_pid; }
  const std::string& GetBaseLocation() const { return m_baseLocation; }
  const std::string& GetMoviePath() const { return m_moviePath; }
  // Whether a purchase is on its way.
  bool IsBuying() const { return m_purchase.IsRunning(); }

 protected:
  void OnSize(int width, int height) override;
  void OnDestroy() override;

 private:
  void DropControl();
  void ShowFailure(const std::string& detail);
  void AnswerOpenMag();
  void StartPurchase();
  void ShowLoginDialog();

  std::unique_ptr<CShockwaveflash1> m_control;
  std::string m_baseLocation;
  std::string m_moviePath;
  std::string m_type, m_pid;
  ServerLocation m_where = ServerLocation::Loopback;
  std::string m_streamName = kStreamName;
  int m_generation = 0;  // counts movies: answers meant for an earlier one are dropped
  bool m_failureShown = false;
  platform::ui::Rect m_rect;
  FlashPlayerHooks m_hooks;
  CPurchase m_purchase;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
