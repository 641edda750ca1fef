// The reader window and the read page view behind the main window's seams: the real reader host
// (reader/) in place of the stand-ins.
#pragma once

#include "app/MainWindowParts.h"
#include "reader/IssueOpener.h"

#include <memory>

// The read page view.
class CReadViewPart : public IPageView {
 public:
  CReadViewPart(platform::ui::Window& parent, const platform::ui::Rect& rect);
  void Navigate(const std::string& url) override;
  void Show(bool visible) override;
  bool IsVisible() const override;
  void SetRect(const platform::ui::Rect& rect) override;
  void SendKey(std::uintptr_t key) override;
  void Focus() override;
  void ReDownLoad(const std::string& code, const std::string& sortId,
                  const std::string& pid) override;
  // The view itself, for the opening of issues.
  CReadHtmlView& View() { return m_view; }

 private:
  CReadHtmlView m_view;
};

// The reader window with the opening of issues.
class CReaderPart : public IReader {
 public:
  CReaderPart(platform::ui::Window& parent, const platform::ui::Rect& rect,
              CReadViewPart& readView);
  ~CReaderPart() override;
  void Show(bool visible) override;
  bool IsVisible() const override;
  void SetRect(const platform::ui::Rect& rect) override;
  void SendKey(std::uintptr_t key) override;
  void Focus() override;
  void OpenIssue(const std::string& path, const std::string& price) override;
  void OpenOnline(const std::string& type, const std::string& pid) override;
  void CloseIssue() override;

 private:
  CFlashPlayerWnd m_window;
  std::unique_ptr<CIssueOpener> m_opener;
};
