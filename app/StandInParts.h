// The main window's parts until the skinned toolbar, the page views with their dialogs and the
// reader host take their places: each is small but real (web views on the platform's browser, a
// drawn toolbar, a login form that logs in at the store), so that the program runs end to end.
#pragma once

#include "app/MainWindowParts.h"

#include <memory>
#include <string>

// Tunables of the stand-ins; defaults are the production values.
struct StandInTunables {
  std::string pageFolder;  // where the stand-in pages are written; empty: ExeFiles/standin/
  int loginTimeoutMs = 5000;  // the login request's connect and receive limit
};

class CStandInParts : public IMainWindowParts {
 public:
  explicit CStandInParts(StandInTunables tunables = {});
  ~CStandInParts() override;

  std::unique_ptr<IStoreView> CreateStoreView(platform::ui::Window& parent,
                                              const platform::ui::Rect& rect,
                                              Store which) override;
  std::unique_ptr<IShelfView> CreateShelfView(platform::ui::Window& parent,
                                              const platform::ui::Rect& rect) override;
  std::unique_ptr<IPageView> CreateReadView(platform::ui::Window& parent,
                                            const platform::ui::Rect& rect) override;
  std::unique_ptr<IReader> CreateReader(platform::ui::Window& parent,
                                        const platform::ui::Rect& rect,
                                        IPageView& readView) override;
  std::unique_ptr<IToolbar> CreateToolbar(platform::ui::Window& parent,
                                          const platform::ui::Rect& rect,
                                          const std::string& skinFile) override;
  int RunLoginDialog(platform::ui::Window* owner) override;
  int RunSettingsDialog(platform::ui::Window* owner) override;
  void RaiseDialogs() override;

  // The folder of the stand-in pages (ends with the separator).
  std::string PageFolder() const;

 private:
  class LoginDialog;
  StandInTunables m_tunables;
  LoginDialog* m_login = nullptr;  // while it is up
};
