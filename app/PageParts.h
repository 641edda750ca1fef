// The main window's parts in the running program: the real page views of web/ (both stores,
// the bookshelf), the account's login dialog and the settings dialog, the skinned toolbar, and
// the reader host (app/ReaderParts.h), each behind the main window's seams.
#pragma once

#include "app/MainWindowParts.h"

#include <memory>
#include <string>

class CPageParts : public IMainWindowParts {
 public:
  CPageParts();
  ~CPageParts() override;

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
};
