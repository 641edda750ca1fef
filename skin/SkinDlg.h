// The skinned dialog frame: a top-level window without a system frame that draws its own border
// and caption band cut from one skin picture (active half above, inactive half below), carries
// five caption picture buttons (close, maximise, minimise, settings, icon) and resize zones
// along its edges, with a minimum size. Where a window manager or compositor runs, maximise,
// restore, minimise and the resize zones' drags go through it and the maximised state follows
// what it reports; on a bare X server the frame resizes itself and maximises to the work area
// grown by its resize widths. The main window derives from it.
//
// Use: LoadSkin("WinSkin.xml"), CreateFrame(options), then create the children; a derived window
// that overrides a handler calls the CSkinDlg one first (OnSize, OnPaint, OnActivate, OnCommand,
// the mouse handlers). Children in the caption band (the toolbar) end at GetCaptionButtonsLeft()
// so that a narrow window keeps its caption buttons. Commands 11004 and 11005 (icon, settings)
// are left to the derived window; 11001 runs OnCancel. The caption buttons (settings, minimise,
// maximise, close) are named parts for assistive technology and take the keyboard focus
// (TakeCaptionFocus): arrows move between them, Enter or Space presses one. User-interface
// thread only.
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

// Tunables of the frame.
struct SkinFrameLimits {
  int minWidth = 500;          // the smallest width and height a resize leaves
  int minHeight = 400;
  int thresholdX = 8;          // a left or right edge follows the pointer beyond this distance
  int thresholdTop = 3;        // the top edge follows beyond this distance
  int thresholdBottom = 8;     // the bottom edge follows beyond this distance
  int maxMargin = 1024;        // frame margins and resize widths are clamped to [0, maxMargin]
  platform::Argb clientColour = 0xFFF4F5F7u;  // the interior until children cover it
};

class CSkinDlg : public platform::ui::CWndBase {
 public:
  // The caption buttons, in the order the frame feeds them the mouse.
  enum class Caption { Close = 0, Max, Min, Icon, Set };
  // Command ids of the caption buttons.
  static constexpr int kCmdClose = 11001, kCmdMax = 11002, kCmdMin = 11003, kCmdIcon = 11004,
                       kCmdSet = 11005;
  // The last hit-test code when no resize zone was hit.
  static constexpr int kHitNone = 20;

  explicit CSkinDlg(SkinFrameLimits limits = {});
  ~CSkinDlg() override;

  // Reads the frame skin `fileName` ("WinSkin.xml" or "WinSkin2.xml") from the skin folder: the
  // `edge` margins, resize widths and picture, and the caption buttons. Before or after the
  // window exists (after: call ReloadSkin). False when the file held no `items`.
  bool LoadSkin(std::string_view fileName);
  // On a live window after LoadSkin: rebuilds the frame cache, lays out and redraws the buttons,
  // repaints the whole window.
  void ReloadSkin();
  // Creates the window without a system frame (options.frame is ignored), builds the frame cache
  // and lays out the caption buttons; a shown window comes to the front. False when the window
  // could not be made.
  bool CreateFrame(const platform::ui::WindowOptions& options);
  // Whether the eight resize zones are on (on by default: the main window starts resizable).
  void SetResizable(bool resizable);
  bool IsResizable() const { return m_resizable; }
  // Maximised (by the caption's double click or the maximise button, or the window manager).
  bool IsMaximised() const { return m_maximised; }
  // Maximises or restores (command 11002).
  void ToggleMaximise();
  // Switches frame drawing off and on (nothing is painted while off).
  void SetFrameDrawing(bool on) { m_drawFrame = on; }
  // Reads skins from `folder` instead of the program's skin folder.
  void SetSkinFolder(std::string folder) { m_skinFolder = std::move(folder); }

  // Frame margins L, T, R, B of the `edge` item, and its resize widths L', T', R', B'.
  const platform::ui::Rect& GetFrameMargins() const { return m_margins; }
  const platform::ui::Rect& GetResizeWidths() const { return m_resize; }
  // A caption button (for the main window's own use and for tests).
  CImageButton& GetCaptionButton(Caption which) { return m_buttons[static_cast<int>(which)]; }
  // Gives the caption buttons the keyboard focus (the settings button first); false when none
  // is shown. Whether they have it.
  bool TakeCaptionFocus() { return m_row.TakeFocus(); }
  bool CaptionHasFocus() const { return m_row.HasFocus(); }
  // The left edge of the close, maximise, minimise and settings buttons (the client width when
  // none is shown): children placed in the caption band stop there, so that a narrow window
  // keeps its caption buttons reachable.
  int GetCaptionButtonsLeft() const;
  // The last hit-test code (kHitNone when no resize zone was hit) and whether a resize runs.
  int GetLastHit() const { return m_lastHit; }
  bool IsResizing() const { return m_resizing; }

  // The resize zone under `point` (a kHit code), or kHitNone; `window` and `point` in the same
  // coordinates, left and top edges inclusive, right and bottom exclusive.
  static int HitTestZones(const platform::ui::Rect& window, const platform::ui::Rect& widths,
                          platform::ui::Point point);
  // The next target rectangle of a resize by the zone `hit` with the pointer at `cursor`, from
  // the window rectangle `window` and the current `target`; each dimension is held to its
  // minimum separately.
  static platform::ui::Rect ResizeTarget(int hit, platform::ui::Point cursor,
                                         const platform::ui::Rect& window,
                                         const platform::ui::Rect& target,
                                         const SkinFrameLimits& limits);
  // The maximised window rectangle: the work area grown by the resize widths.
  static platform::ui::Rect MaximisedRect(const platform::ui::Rect& workArea,
                                          const platform::ui::Rect& widths);

 protected:
  // The dialog's cancel operation (the close button): ends a modal run with code 2, else hides.
  virtual void OnCancel();

  // Lays the caption buttons out in the new client area (width x height).
  void OnSize(int width, int height) override;
  void OnPaint(platform::Surface& surface) override;
  void OnActivate(bool active) override;
  bool OnCommand(int id) override;
  bool OnSysCommand(std::uintptr_t command) override;
  int OnNcHitTest(platform::ui::Point client) override;
  void OnNcLButtonDown(int hit, platform::ui::Point client) override;
  void OnNcLButtonDblClk(int hit, platform::ui::Point client) override;
  void OnMouseMove(platform::ui::Point client) override;
  void OnMouseLeave() override;
  void OnLButtonDown(platform::ui::Point client) override;
  void OnLButtonUp(platform::ui::Point client) override;
  void OnDestroy() override;
  // The caption buttons' keys while the frame has the focus; true when used.
  bool OnKeyDown(std::uintptr_t key) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnAccessAction(int index) override;
  void OnAccessFocus(int index) override;

  // Invalidates `area` of the window when it is not empty.
  void InvalidateArea(const platform::ui::Rect& area);

 private:
  // Builds the frame cache at the cache size (at least the screen and the window size).
  void BuildCache();
  // Places the caption buttons in the client area and redraws them into the cache.
  void LayoutButtons();
  void LayoutButtons(const platform::ui::Rect& client);

  SkinFrameLimits m_limits;
  std::string m_skinFolder;
  platform::ui::Rect m_margins;  // L, T, R, B
  platform::ui::Rect m_resize;   // L', T', R', B'
  std::unique_ptr<platform::Surface> m_picture;
  std::array<platform::ui::Rect, 5> m_buttonMargins;
  std::array<CImageButton, 5> m_buttons;
  std::unique_ptr<platform::Surface> m_hCache, m_hBack;  // caption and bottom bands
  std::unique_ptr<platform::Surface> m_vCache, m_vBack;  // left and right borders
  int m_cacheWidth = 0, m_cacheHeight = 0;
  bool m_cacheBuilt = false;
  int m_lastHit = kHitNone;
  platform::ui::Rect m_target;
  platform::ui::Rect m_restore;  // the rectangle before maximising
  bool m_resizing = false;
  bool m_maximised = false;
  bool m_tracked = false;
  bool m_drawFrame = true;
  bool m_resizable = true;
  CButtonRow m_row{*this};  // the caption buttons for the keyboard and assistive technology
};
