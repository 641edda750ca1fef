// What the login and settings dialogs share: a borderless window titled "MuravelV3.0",
// centred on the work area, whose whole client area is one page view of the data folder. To
// assistive technology it is a dialog named after its page ("登录", "设置"); Escape closes it as
// its page's close button does.
#pragma once

#include "platform/wnd.h"
#include "web/KelvHtmlView.h"

#include <string_view>

// The end code of a page dialog closed by its page or by the system.
inline constexpr int kPageDialogClosed = 2;

// The base of the page dialogs: Escape reaches OnClose, wherever the focus is in the page.
class CPageDialog : public platform::ui::CWndBase {
 protected:
  bool OnKeyDown(std::uintptr_t key) override;
};

// Creates `dialog`'s window (width × height) named `name` for assistive technology (UTF-8) and
// `view` filling it with the control id, and navigates the view to the data folder's `page`.
// False when the window or view failed.
bool CreatePageDialog(platform::ui::CWndBase& dialog, CKelvHtmlView& view, int width, int height,
                      int viewId, std::string_view page, std::string_view name);
// Runs the created dialog modally, then destroys the view and the window; the end code.
int RunPageDialog(platform::ui::CWndBase& dialog);
