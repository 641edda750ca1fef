// The toolbar: a child strip of the main window with a skin background (active half above,
// inactive half below) and windowless section buttons. The four section buttons (magazine
// store, book store, bookshelf, reader) are tabs of which exactly one shows pressed; a click on
// a button sends the parent window message 11000 with the button's command id. The login and
// logout buttons and the user-name label come from the skin when it names them.
//
// Use: Create(parent, rect), LoadSkin("ToolBar.xml"), then the selection operations as the main
// window switches sections (they send nothing). The buttons are named parts for assistive
// technology and take the keyboard focus (TakeFocus): arrows move between them, Enter or Space
// presses one as a click would. User-interface thread only.
#pragma once

#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/wnd.h"
#include "skin/ButtonRow.h"
#include "skin/ImageButton.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

// Tunables of the toolbar.
struct ToolBarLimits {
  int maxBackgroundHeight = 1024;  // a taller background picture is not used
};

class CMyToolBar : public platform::ui::CWndBase {
 public:
  // The message the toolbar sends its parent, and the command ids of its buttons.
  static constexpr unsigned kMsgNavigate = 11000;
  static constexpr int kCmdHome = 11001, kCmdBookStore = 11008, kCmdShelf = 11003,
                       kCmdRead = 11004, kCmdLogin = 11005, kCmdLogout = 11006;
  // The default child window id.
  static constexpr int kWindowId = 13908;
  // The buttons, in the order the toolbar feeds them the mouse (the label last).
  enum class Button { Home = 0, MakeBook, MyBook, Read, Login, Outlog, Username };

  explicit CMyToolBar(ToolBarLimits limits = {});
  ~CMyToolBar() override;

  // Creates the toolbar as a shown child of `parent` at `rect` (parent client coordinates).
  bool Create(platform::ui::Window* parent, const platform::ui::Rect& rect,
              int id = kWindowId);
  // Reads the toolbar skin `fileName` ("ToolBar.xml" or "ToolBar2.xml") and builds the toolbar.
  // False when the file held no `items`.
  bool LoadSkin(std::string_view fileName);
  // Releases the background picture and the surfaces (before loading another skin).
  void ReleaseSkin();
  // Redraws the four tabs, lays out again and redraws the window.
  void RefreshSkin();
  // Selection of the sections (no message is sent).
  void SelectStoreTab();
  void SelectBookStoreTab();
  void SelectShelfTab();
  void ShowReaderTab();
  void HideReaderTab();
  // Chooses the shown tab after (step 1) or before (step -1) the pressed one, going round, as a
  // click on it would (it is pressed and its message 11000 sent): the keyboard's way to the tabs
  // that a narrow window's toolbar cannot show. Nothing when no tab is shown.
  void ChooseNextTab(int step);
  // Switches drawing off and on.
  void SetDrawing(bool on) { m_drawing = on; }
  // Reads skins from `folder` instead of the program's skin folder.
  void SetSkinFolder(std::string folder) { m_skinFolder = std::move(folder); }

  // Gives the toolbar the keyboard focus, on the checked tab; false when no button is shown.
  // Whether it has it.
  bool TakeFocus() { return m_row.TakeFocus(); }
  bool HasFocus() const { return m_row.HasFocus(); }
  // A button (for tests and the main window's own use).
  CImageButton& GetButton(Button which);
  // The cache width (it grows with the toolbar).
  int GetCacheWidth() const { return m_cache.Width(); }

 protected:
  void OnSize(int width, int height) override;
  void OnPaint(platform::Surface& surface) override;
  bool OnCommand(int id) override;
  void OnMouseMove(platform::ui::Point client) override;
  void OnMouseLeave() override;
  void OnLButtonDown(platform::ui::Point client) override;
  void OnLButtonUp(platform::ui::Point client) override;
  // The empty stretches of the toolbar belong to the caption: they move the window, and a
  // double click there reaches the parent.
  int OnNcHitTest(platform::ui::Point client) override;
  void OnNcLButtonDblClk(int hit, platform::ui::Point client) override;
  // The buttons' keys while the toolbar has the focus; true when used.
  bool OnKeyDown(std::uintptr_t key) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnAccessAction(int index) override;
  void OnAccessFocus(int index) override;

 private:
  // Builds both surfaces at `width` from the background picture and hands them to the buttons.
  void BuildCache(int width);
  // Places every button in the client area and redraws.
  void Layout();
  // Redraws the whole toolbar at once.
  void Redraw();
  // Checks `tab` (may be none) and unchecks the other tabs.
  void CheckOnly(CImageButton* tab);
  // Sends the parent message 11000 with `command`.
  void Navigate(int command);
  // The six buttons that get mouse input.
  std::array<CImageButton*, 6> MouseButtons();

  ToolBarLimits m_limits;
  std::string m_skinFolder;
  CImageButton m_home, m_makeBook, m_myBook, m_read, m_login, m_outlog;
  CIconButton m_username;
  std::array<platform::ui::Rect, 7> m_margins;  // indexed by Button
  platform::ui::Rect m_cache;                   // (0, 0, cache width, background height)
  std::unique_ptr<platform::Surface> m_work, m_back;
  platform::ui::Rect m_client;
  bool m_tracked = false;
  bool m_captured = false;
  std::unique_ptr<platform::Surface> m_background;
  bool m_drawing = true;
  CButtonRow m_row{*this};  // the buttons for the keyboard and assistive technology
};
