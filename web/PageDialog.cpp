/*
 * Builds and runs the page dialogs: CreatePageDialog makes a hidden, frameless, fixed-size window
 * centred on the work area, names it for assistive technology, fills it with the view and loads
 * the page, and RunPageDialog then runs it modally; Escape reaches OnClose.
 */
#include "web/PageDialog.h"

#include "platform/text.h"

#include <algorithm>
#include <string>

bool CPageDialog::OnKeyDown(std::uintptr_t key) {
  if (key != platform::ui::kKeyEscape) return false;
  OnClose();
  return true;
}

bool CreatePageDialog(platform::ui::CWndBase& dialog, CKelvHtmlView& view, int width, int height,
                      int viewId, std::string_view page, std::string_view name) {
  const platform::ui::Rect area = platform::ui::GetWorkArea();
  platform::ui::WindowOptions options;
  options.title = "MuravelV3.0";
  options.frame = platform::ui::Frame::None;
  options.visible = false;
  // A dialog keeps its size: the page is made for it (a tiling desktop floats it).
  options.sizing = platform::ui::Sizing::Fixed;
  // Centring clamps at the work area's corner: a 600-wide dialog on a 500-wide area gets (500 -
  // 600) / 2 = -50, raised to 0.
  const int left = area.left + std::max(0, (area.Width() - width) / 2);
  const int top = area.top + std::max(0, (area.Height() - height) / 2);
  options.rect = {left, top, left + width, top + height};
  if (!dialog.CreateWnd(options)) return false;
  dialog.GetWnd()->SetAccessible(platform::ui::AccessRole::Dialog,
                                 platform::Utf8ToSystem(std::string(name)));
  if (!view.CreateInDialog({0, 0, width, height}, dialog.GetWnd(), viewId)) return false;
  view.Navigate2(HtmlDataFolder() + std::string(page));
  return true;
}

int RunPageDialog(platform::ui::CWndBase& dialog) {
  platform::ui::Window* window = dialog.GetWnd();
  // With no window created there is no modal loop, and the closed code is answered.
  if (!window) return kPageDialogClosed;
  return window->RunModal();
}
