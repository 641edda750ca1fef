// The read page view: the page view in which issues are read as HTML, the issue's own view
// pages served by the loopback server ("view1.html" preview, "view2.html" whole issue) and the
// store's online reading page. Its pages call four native methods besides those of every page.
#pragma once

#include "web/KelvHtmlView.h"

#include <functional>

class CReadHtmlView : public CKelvHtmlView {
 public:
  static constexpr int kViewId = 13824;
  // The empty light-grey page left in the hidden view after C_Close.
  static constexpr const char* kClosedPage = "<html><body bgcolor=\"#E1E1E1\"></body></html>";

  // What ShowLoginDlg runs after the login dialog: the reopening of what the view shows (set by
  // the opener; unset: nothing).
  void SetAfterLogin(std::function<void()> afterLogin);

  // Native methods, each answering true to the page.
  // Nothing: paid issues read here are bought in the store's pages.
  bool C_UserBuy(const NativeArgs& args);
  // ReadPageCloseEvent (back to the last section), then the grey empty page.
  bool C_Close(const NativeArgs& args);
  // The login dialog, then the view's issue or online page again.
  bool ShowLoginDlg(const NativeArgs& args);
  // (type, category): GoShelfEvent, the bookshelf.
  bool C_GoShelf(const NativeArgs& args);

 protected:
  void BindNativeMethods(CNativeTable& table) override;

 private:
  std::function<void()> m_afterLogin;
};
