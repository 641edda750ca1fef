// The base of every page view: an embedded browser placed in a dialog or in the main window,
// the bridge both ways (a table of native methods the page calls through `window.external`,
// page functions called by name with string arguments), no context menu, script message boxes
// titled "Nivora", and a local error page with a retry when a navigation fails.
//
// Pages of the data folder, of the store's three base addresses and of the loopback server get
// the bridge. They also find the store's base addresses, read-only, in `window.nativeValues`
// (`apiServer`, `webServer`, `accountSite`: "http://host:port" without a trailing "/"), so that
// the program's own pages never hard-code a host.
//
// A view's native-method table is filled by the binding helper (web/NativeTable.h); the views'
// tunables are in web/HtmlViewTunables.h. User-interface thread only.
#pragma once

#include "platform/ui.h"
#include "platform/webview.h"
#include "web/HtmlViewTunables.h"
#include "web/NativeTable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What holds a view: a dialog (MyClose closes it) or the main window (MyClose hides it, so that
// running transfers go on; the window's own close would end the program without stopping them).
enum class ViewParent { Dialog, MainWindow };

class CKelvHtmlView {
 public:
  CKelvHtmlView();
  virtual ~CKelvHtmlView();
  CKelvHtmlView(const CKelvHtmlView&) = delete;
  CKelvHtmlView& operator=(const CKelvHtmlView&) = delete;

  // Creates the view in `parent` at `rect` (parent client coordinates) with the control id.
  bool CreateInDialog(const platform::ui::Rect& rect, platform::ui::Window* parent, int id,
                      ViewParent kind = ViewParent::Dialog);
  // Starts loading `url` (a plain path is a file).
  void Navigate2(std::string_view url);
  // Calls the page function `name` with the texts; false without a document, without such a
  // function or when it failed. `result` gets the function's value as text.
  bool CallScript(std::string_view name, const std::vector<std::string>& args,
                  std::string* result = nullptr);
  // The forms with no to three arguments.
  bool CallScript(std::string_view name);
  bool CallScript(std::string_view name, const std::string& a1);
  bool CallScript(std::string_view name, const std::string& a1, const std::string& a2);
  bool CallScript(std::string_view name, const std::string& a1, const std::string& a2,
                  const std::string& a3);
  // Whether a document completed since the view was made.
  bool HasDocument() const;
  // The embedded browser (null before CreateInDialog).
  platform::ui::WebView* GetWebView() const { return m_view.get(); }
  // The window that holds the view.
  platform::ui::Window* GetParent() const { return m_parent; }
  // The address whose navigation failed last (empty when none).
  const std::string& GetFailedUrl() const { return m_failedUrl; }
  // The page's title for message boxes.
  const std::string& GetTitle() const { return m_title; }
  // The names of the view's native methods, in table order.
  std::vector<std::string> GetNativeMethodNames() const { return m_table.Names(); }
  // Shows or hides the view; whether it is shown.
  void Show(bool visible);
  bool IsVisible() const;
  void SetRect(const platform::ui::Rect& rect);

  // Native methods of every page.
  // Navigates again to the failed address; true.
  bool ReErrorHtml(const NativeArgs& args);
  // Closes the dialog that holds the view (its answer), or hides the main window (true); false
  // when the parent is gone.
  bool MyClose(const NativeArgs& args);

  // The data folder's error page ("Error.html" in any letter case), empty when there is none.
  static std::string FindErrorPage(std::string_view dataFolder);

 protected:
  // Adds the view's native methods; a subclass calls its base first.
  virtual void BindNativeMethods(CNativeTable& table);
  // A top-level document completed.
  virtual void OnDocumentComplete(const std::string& url);
  // A navigation failed: the error page is shown (once: a failing error page is not retried).
  virtual void OnNavigateError(const std::string& url);

 private:
  std::unique_ptr<platform::ui::WebView> m_view;
  platform::ui::Window* m_parent = nullptr;
  ViewParent m_parentKind = ViewParent::Dialog;
  CNativeTable m_table;
  std::string m_title;
  std::string m_failedUrl;
  bool m_errorPageLoading = false;  // the error page was asked for and has not completed
};
