/*
 * Implements the skinned frame: LoadSkin reads the `edge` margins, resize widths, picture and
 * caption buttons; BuildCache cuts the picture into a horizontal band surface (caption and bottom)
 * and a vertical one (left and right borders), each with the active half first and the inactive
 * half after it, sized to at least the screen; OnPaint copies the window's border out of them. The
 * mouse handlers feed all five caption buttons and invalidate the union of what they changed.
 * OnNcHitTest maps the edges to resize zones and the top band to the caption. Without a window
 * manager a resize runs under capture: OnNcLButtonDown starts it, OnMouseMove follows
 * ResizeTarget, OnLButtonUp ends it.
 */
#include "skin/SkinDlg.h"

#include "platform/text.h"
#include "skin/SkinItems.h"

#include <algorithm>
#include <cstdlib>

using platform::Surface;
using platform::ui::Point;
using platform::ui::Rect;
namespace ui = platform::ui;

namespace {

// Pairs a skin item name with the command id its button sends.
struct CaptionItem {
  const char* name;
  int command;
};
// Indexed by CSkinDlg::Caption.
constexpr CaptionItem kCaptionItems[5] = {
    {"close", CSkinDlg::kCmdClose}, {"max", CSkinDlg::kCmdMax}, {"min", CSkinDlg::kCmdMin},
    {"icon", CSkinDlg::kCmdIcon},   {"set", CSkinDlg::kCmdSet},
};
// The order the skin names them in when it is loaded.
constexpr CSkinDlg::Caption kLoadOrder[5] = {CSkinDlg::Caption::Close, CSkinDlg::Caption::Max,
                                             CSkinDlg::Caption::Min, CSkinDlg::Caption::Set,
                                             CSkinDlg::Caption::Icon};

// Clamps each side to [0, most]; with most 1024, {-3, 5, 2000, 10} becomes {0, 5, 1024, 10}.
Rect ClampMargins(const Rect& r, int most) {
  auto c = [&](int v) { return std::clamp(v, 0, most); };
  return {c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

}  // namespace

// The row lists four of the five buttons, left to right. Max is registered as a toggle button so
// that OnSize can publish its on state through SetOn.
CSkinDlg::CSkinDlg(SkinFrameLimits limits) : m_limits(limits) {
  // Left to right, as they sit in the caption; the icon does nothing and is left out.
  auto entry = [this](Caption which, const char* name, ui::AccessRole role) {
    return CButtonRow::Entry{&GetCaptionButton(which), platform::Utf8ToSystem(name), role};
  };
  m_row.SetEntries({entry(Caption::Set, "设置", ui::AccessRole::PushButton),
                    entry(Caption::Min, "最小化", ui::AccessRole::PushButton),
                    entry(Caption::Max, "最大化", ui::AccessRole::ToggleButton),
                    entry(Caption::Close, "关闭", ui::AccessRole::PushButton)});
}

CSkinDlg::~CSkinDlg() { DestroyWnd(); }

// Every field is overwritten whatever `found` says, so a file without `items` still replaces the
// old skin's values with what CSkinItems returns. No cache is rebuilt here; a live window needs
// ReloadSkin afterwards.
bool CSkinDlg::LoadSkin(std::string_view fileName) {
  CSkinItems items(m_skinFolder);
  const bool found = items.LoadItems(fileName);
  m_margins = ClampMargins(items.GetItemRect("edge"), m_limits.maxMargin);
  m_resize = ClampMargins(items.GetItemMaxRect("edge"), m_limits.maxMargin);
  const std::string edge = items.GetItemImage("edge");
  m_picture = edge.empty() ? nullptr : Surface::LoadPicture(edge);
  // `i` is the Caption value, which indexes both kCaptionItems and m_buttons.
  for (Caption which : kLoadOrder) {
    const int i = static_cast<int>(which);
    m_buttonMargins[i] = items.GetItemRect(kCaptionItems[i].name);
    // A button the new skin does not name keeps no picture of the old one.
    m_buttons[i].SetPicture(nullptr);
    m_buttons[i].SetImage(items.GetItemImage(kCaptionItems[i].name), this,
                          kCaptionItems[i].command);
  }
  return found;
}

void CSkinDlg::ReloadSkin() {
  if (!m_wnd) return;
  // BuildCache comes first because it hands the buttons the surfaces that LayoutButtons then
  // erases and draws into.
  BuildCache();
  LayoutButtons();
  m_wnd->Invalidate();
  m_wnd->Update();
}

bool CSkinDlg::CreateFrame(const ui::WindowOptions& options) {
  ui::WindowOptions framed = options;
  framed.frame = ui::Frame::None;
  if (!CreateWnd(framed)) return false;
  // The row is attached only once the window exists.
  m_row.Attach(ui::AccessRole::Frame, {});
  BuildCache();
  LayoutButtons();
  const Rect client = m_wnd->GetClientRect();
  // The minimum size is the smaller of the limit and the first client size: a frame created at
  // 400x300 may be resized down to 400x300, not forced up to 500x400.
  m_wnd->SetMinSize(std::min(m_limits.minWidth, client.Width()),
                    std::min(m_limits.minHeight, client.Height()));
  // A frame that opens shown comes to the front, so that it starts with its active look.
  if (options.visible) m_wnd->SetForeground();
  return true;
}

void CSkinDlg::SetResizable(bool resizable) {
  m_resizable = resizable;
  if (!resizable) m_lastHit = kHitNone;
}

void CSkinDlg::ToggleMaximise() {
  if (m_wnd && ui::HasWindowManager()) {
    // The window manager's state decides, and the flag follows what it reports (OnSize).
    SendMsg(ui::kMsgSysCommand, m_wnd->IsMaximised() ? ui::kScRestore : ui::kScMaximize);
    return;
  }
  // Without a window manager the flag flips here, just as OnSysCommand sets it.
  if (m_maximised) {
    SendMsg(ui::kMsgSysCommand, ui::kScRestore);
    m_maximised = false;
  } else {
    SendMsg(ui::kMsgSysCommand, ui::kScMaximize);
    m_maximised = true;
  }
}

// Edges are tested before corners, but the edge strips stop at the corner rows and columns, so no
// point matches both. With window {0, 0, 800, 600} and widths {4, 4, 4, 4}: (2, 300) is kHitLeft;
// (2, 2) fails the left test (y < 4) and the top test (x < 4) and is kHitTopLeft.
int CSkinDlg::HitTestZones(const Rect& w, const Rect& z, Point p) {
  auto in = [&](int x0, int x1, int y0, int y1) {
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
  };
  if (in(w.left, w.left + z.left, w.top + z.top, w.bottom - z.bottom)) return ui::kHitLeft;
  if (in(w.right - z.right, w.right, w.top + z.top, w.bottom - z.bottom)) return ui::kHitRight;
  if (in(w.left + z.left, w.right - z.right, w.top, w.top + z.top)) return ui::kHitTop;
  if (in(w.left + z.left, w.right - z.right, w.bottom - z.bottom, w.bottom)) return ui::kHitBottom;
  if (in(w.left, w.left + z.left, w.top, w.top + z.top)) return ui::kHitTopLeft;
  if (in(w.right - z.right, w.right, w.top, w.top + z.top)) return ui::kHitTopRight;
  if (in(w.left, w.left + z.left, w.bottom - z.bottom, w.bottom)) return ui::kHitBottomLeft;
  if (in(w.right - z.right, w.right, w.bottom - z.bottom, w.bottom)) return ui::kHitBottomRight;
  return kHitNone;
}

Rect CSkinDlg::ResizeTarget(int hit, Point cursor, const Rect& window, const Rect& target,
                            const SkinFrameLimits& limits) {
  Rect n = window;
  const int x = cursor.x, y = cursor.y;
  // A single edge moves only once the pointer is farther than its threshold from it; corners
  // always follow the pointer.
  switch (hit) {
    case ui::kHitLeft:
      if (std::abs(n.left - x) > limits.thresholdX) n.left = x;
      break;
    case ui::kHitRight:
      if (std::abs(n.right - x) > limits.thresholdX) n.right = x;
      break;
    case ui::kHitTop:
      if (std::abs(n.top - y) > limits.thresholdTop) n.top = y;
      break;
    case ui::kHitBottom:
      if (std::abs(n.bottom - y) > limits.thresholdBottom) n.bottom = y;
      break;
    case ui::kHitTopLeft: n.left = x; n.top = y; break;
    case ui::kHitTopRight: n.right = x; n.top = y; break;
    case ui::kHitBottomLeft: n.left = x; n.bottom = y; break;
    case ui::kHitBottomRight: n.right = x; n.bottom = y; break;
    // kHitNone or any other code leaves the target as it was.
    default: return target;
  }
  // Each dimension keeps its own minimum: a drag too narrow still keeps its height change.
  Rect t = target;
  // Width must be strictly greater than the minimum to take the dragged edges. Otherwise the side
  // that did not move stays put and the other is set at the minimum from it. With minWidth 500 and
  // target {100, .., 700}, dragging the left edge to 300 gives a width of 400; 300 differs from
  // 100, so t.left = 700 - 500 = 200.
  if (n.Width() > limits.minWidth) {
    t.left = n.left;
    t.right = n.right;
  } else if (n.left == t.left) {
    t.right = t.left + limits.minWidth;
  } else {
    t.left = t.right - limits.minWidth;
  }
  if (n.Height() > limits.minHeight) {
    t.top = n.top;
    t.bottom = n.bottom;
  } else if (n.top == t.top) {
    t.bottom = t.top + limits.minHeight;
  } else {
    t.top = t.bottom - limits.minHeight;
  }
  return t;
}

// Work area {0, 0, 1920, 1040} with widths {4, 4, 4, 4} gives {-4, -4, 1924, 1044}, so the resize
// zones fall just off the screen.
Rect CSkinDlg::MaximisedRect(const Rect& a, const Rect& z) {
  return {a.left - z.left, a.top - z.top, a.right + z.right, a.bottom + z.bottom};
}

int CSkinDlg::GetCaptionButtonsLeft() const {
  int left = m_wnd ? m_wnd->GetClientRect().Width() : 0;
  // The icon is left out; only buttons that are visible, have a picture and have a non-empty rect
  // count.
  for (Caption which : {Caption::Close, Caption::Max, Caption::Min, Caption::Set}) {
    const CImageButton& button = m_buttons[static_cast<int>(which)];
    if (button.IsVisible() && button.HasPicture() && !button.GetRect().IsEmpty())
      left = std::min(left, button.GetRect().left);
  }
  return left;
}

void CSkinDlg::OnCancel() {
  if (m_wnd) m_wnd->EndModal(2);
}

// Band layout, with L = R = 4, T = 30, B = 4: m_hBack is 68 rows high. Rows 0–29 hold the active
// caption, rows 30–33 the active bottom, and the inactive pair starts at row 34. m_vBack is 16
// columns wide, with the left border at e and the right one at e + L. The picture's middle column
// is stretched from Wi - L - R to Wc - L - R pixels.
void CSkinDlg::BuildCache() {
  m_hCache.reset();
  m_hBack.reset();
  m_vCache.reset();
  m_vBack.reset();
  const Rect screen = ui::GetScreenRect();
  const Rect client = m_wnd ? m_wnd->GetClientRect() : Rect{};
  // A cache at least as large as the screen means OnSize rebuilds only when the window outgrows
  // it.
  m_cacheWidth = std::max(screen.Width(), client.Width());
  m_cacheHeight = std::max(screen.Height(), client.Height());
  m_cacheBuilt = true;
  const int L = m_margins.left, T = m_margins.top, R = m_margins.right, B = m_margins.bottom;
  const int Wc = m_cacheWidth, Hc = m_cacheHeight;
  // A failed surface leaves that part undrawn; the window lives on.
  m_hBack = Surface::Create(Wc, 2 * (T + B));
  m_vBack = Surface::Create(2 * (L + R), Hc);
  const int Wi = m_picture ? m_picture->Width() : 0;
  // The picture's height is split in halves: the active look on top, the inactive below.
  const int Hi = m_picture ? m_picture->Height() / 2 : 0;
  // A picture smaller than its margins draws nothing rather than parts of the wrong places.
  const bool usable = m_picture && Wi >= L + R && Hi >= T + B && Wi > 0 && Hi > 0;
  if (usable) {
    for (int state = 0; state < 2; ++state) {
      const int s = state * Hi, d = state * (T + B), e = state * (L + R);
      const Surface& pic = *m_picture;
      if (m_hBack) {
        m_hBack->DrawScaled(pic, {0, s, L, s + T}, {0, d, L, d + T});
        m_hBack->DrawScaled(pic, {L, s, Wi - R, s + T}, {L, d, Wc - R, d + T});
        m_hBack->DrawScaled(pic, {Wi - R, s, Wi, s + T}, {Wc - R, d, Wc, d + T});
        const int sb = s + Hi - B, db = d + T;
        m_hBack->DrawScaled(pic, {0, sb, L, sb + B}, {0, db, L, db + B});
        m_hBack->DrawScaled(pic, {L, sb, Wi - R, sb + B}, {L, db, Wc - R, db + B});
        m_hBack->DrawScaled(pic, {Wi - R, sb, Wi, sb + B}, {Wc - R, db, Wc, db + B});
      }
      if (m_vBack) {
        m_vBack->DrawScaled(pic, {0, s + T, L, s + Hi - B}, {e, 0, e + L, Hc});
        m_vBack->DrawScaled(pic, {Wi - R, s + T, Wi, s + Hi - B}, {e + L, 0, e + L + R, Hc});
      }
    }
  }
  // m_hCache starts as a copy of the clean m_hBack, so the buttons can draw into the cache and
  // restore from the back.
  if (m_hBack) {
    m_hCache = Surface::Create(m_hBack->Width(), m_hBack->Height());
    if (m_hCache) m_hCache->Copy(*m_hBack, 0, 0, {0, 0, m_hBack->Width(), m_hBack->Height()});
  }
  if (m_vBack) {
    m_vCache = Surface::Create(m_vBack->Width(), m_vBack->Height());
    if (m_vCache) m_vCache->Copy(*m_vBack, 0, 0, {0, 0, m_vBack->Width(), m_vBack->Height()});
  }
  for (CImageButton& button : m_buttons)
    button.SetSurfaces(m_hCache ? m_hCache.get() : nullptr, m_hCache ? m_hBack.get() : nullptr,
                       {0, T + B});
}

void CSkinDlg::LayoutButtons() {
  if (m_wnd) LayoutButtons(m_wnd->GetClientRect());
}

void CSkinDlg::LayoutButtons(const Rect& client) {
  if (!m_wnd) return;
  const int width = client.Width(), height = client.Height();
  for (int i = 0; i < 5; ++i) {
    CImageButton& button = m_buttons[i];
    const Rect& m = m_buttonMargins[i];
    const int w = button.GetWidth(), h = button.GetHeight();
    Rect r;
    // A -1 margin measures the icon from the right or bottom: m.left = -1, m.right = 10, width 800
    // and w 16 give left 774.
    if (static_cast<Caption>(i) == Caption::Icon) {
      // The icon keeps its own size wherever it is anchored.
      r.left = m.left == -1 ? width - m.right - w : m.left;
      r.top = m.top == -1 ? height - m.bottom - h : m.top;
      r.right = r.left + w;
      r.bottom = r.top + h;
    } else {
      r = AnchorRect(m, w, h, client);
    }
    // The rects are set without drawing so that the erase and update passes below run in order
    // over all buttons.
    button.SetRect(r, Redraw::No);
  }
  // Every old place is restored before any button draws at its new one.
  for (CImageButton& button : m_buttons) button.Erase();
  for (CImageButton& button : m_buttons) button.Update();
  m_wnd->Invalidate();
  m_row.Publish();
}

void CSkinDlg::OnSize(int width, int height) {
  // Rebuilds only when the window outgrows the cache built so far.
  if (m_cacheBuilt && (width > m_cacheWidth || height > m_cacheHeight)) BuildCache();
  // The size given here is the window's: the buttons follow it in the same pass.
  LayoutButtons({0, 0, width, height});
  // The flag follows the real state: a window manager maximises and restores on its own too,
  // and without one the geometry tells.
  if (m_wnd) {
    const Rect max = MaximisedRect(ui::GetWorkArea(), m_resize);
    // Without a window manager the frame counts as maximised when its size matches the maximised
    // rect and a restore rect was saved.
    m_maximised = m_wnd->IsMaximised() ||
                  (!ui::HasWindowManager() && width == max.Width() && height == max.Height() &&
                   !m_restore.IsEmpty());
  }
  m_row.SetOn(&GetCaptionButton(Caption::Max), m_maximised);
}

void CSkinDlg::OnPaint(Surface& s) {
  if (!m_drawFrame || !m_wnd) return;
  const int w = s.Width(), h = s.Height();
  const int L = m_margins.left, T = m_margins.top, R = m_margins.right, B = m_margins.bottom;
  // The interior is filled first; the border copies below then cover the margins.
  s.Fill({L, T, w - R, h - B}, m_limits.clientColour);
  const bool active = m_wnd->IsActive();
  // `o` is the row offset into m_hCache and `c` the column offset into m_vCache of the current
  // half (0 when active).
  const int o = active ? 0 : T + B, c = active ? 0 : L + R;
  if (m_hCache) {
    const int Wc = m_hCache->Width();
    // The top band is copied from column 0 and cropped at w - R. The right corner comes from the
    // cache's last R columns, so any width up to the cache width needs no rescaling.
    s.Copy(*m_hCache, 0, o, {0, 0, w - R, T});
    s.Copy(*m_hCache, Wc - R, o, {w - R, 0, w, T});
    s.Copy(*m_hCache, 0, o + T, {0, h - B, w - R, h});
    s.Copy(*m_hCache, Wc - R, o + T, {w - R, h - B, w, h});
  }
  if (m_vCache) {
    s.Copy(*m_vCache, c, 0, {0, T, L, h - B});
    s.Copy(*m_vCache, c + L, 0, {w - R, T, w, h - B});
  }
  // The keyboard's focus is drawn over the window, never into the caches.
  m_row.PaintFocus(s);
  m_row.Publish();
}

void CSkinDlg::OnActivate(bool) {
  if (!m_wnd) return;
  m_wnd->Invalidate();
  m_wnd->Update();
}

bool CSkinDlg::OnCommand(int id) {
  switch (id) {
    // The icon and settings ids return false and are left to the derived window.
    case kCmdClose: OnCancel(); return true;
    case kCmdMax: ToggleMaximise(); return true;
    case kCmdMin: SendMsg(ui::kMsgSysCommand, ui::kScMinimize); return true;
    default: return false;
  }
}

bool CSkinDlg::OnSysCommand(std::uintptr_t command) {
  if (!m_wnd) return false;
  switch (command) {
    case ui::kScMinimize:
      m_wnd->Show(ui::ShowMode::Minimise);
      return true;
    case ui::kScMaximize: {
      if (ui::HasWindowManager()) {
        m_wnd->Show(ui::ShowMode::Maximise);
        return true;
      }
      // Our own geometry, so that maximising works without a window manager: the work area
      // grown by the resize widths, which puts the resize zones just outside it.
      const Rect max = MaximisedRect(ui::GetWorkArea(), m_resize);
      const Rect now = m_wnd->GetRect();
      // The restore rect is saved only when the window is not already at the maximised rect, so a
      // second maximise keeps the earlier one.
      if (now != max) m_restore = now;
      m_wnd->SetRect(max);
      m_maximised = true;
      return true;
    }
    case ui::kScRestore:
      if (m_wnd->IsMinimised() || m_wnd->IsMaximised()) {
        m_wnd->Show(ui::ShowMode::Restore);
      } else if (!m_restore.IsEmpty() && !ui::HasWindowManager()) {
        m_wnd->SetRect(m_restore);
      }
      // With a window manager the flag is not touched here; OnSize sets it from the reported
      // state.
      if (!ui::HasWindowManager()) m_maximised = false;
      return true;
    default:
      return false;
  }
}

int CSkinDlg::OnNcHitTest(Point p) {
  if (!m_wnd) return ui::kHitClient;
  const Rect r = m_wnd->GetClientRect();
  // A window the window manager maximised is not resized by its edges (without one the zones
  // lie off the screen then).
  const bool zones = m_resizable && !(m_maximised && ui::HasWindowManager());
  // The zone is remembered for OnNcLButtonDown, which gets no zone of its own.
  const int code = zones ? HitTestZones(r, m_resize, p) : kHitNone;
  // A running resize keeps its zone, whatever the pointer crosses meanwhile.
  if (!m_resizing) m_lastHit = code;
  if (code != kHitNone) return code;
  // The caption band runs between the left and right resize widths, from the top resize width down
  // to the top margin. Caption buttons inside it answer kHitClient so that they still get the
  // mouse.
  if (p.x >= r.left + m_resize.left && p.x < r.right - m_resize.right &&
      p.y >= r.top + m_resize.top && p.y < r.top + m_margins.top) {
    for (const CImageButton& button : m_buttons)
      if (button.HitTest(p)) return ui::kHitClient;
    return ui::kHitCaption;
  }
  return ui::kHitClient;
}

void CSkinDlg::OnNcLButtonDown(int, Point) {
  if (!m_wnd || m_lastHit == kHitNone) return;
  // Where a window manager runs, it runs the resize (as it runs moves); the frame resizes
  // itself only without one.
  if (ui::HasWindowManager() && m_wnd->BeginResizeDrag(m_lastHit)) {
    m_lastHit = kHitNone;
    return;
  }
  m_wnd->SetCapture();
  m_resizing = true;
  // The resize starts from the window's current rect.
  m_target = m_wnd->GetRect();
}

void CSkinDlg::OnNcLButtonDblClk(int, Point) { ToggleMaximise(); }

void CSkinDlg::OnMouseMove(Point p) {
  if (!m_wnd) return;
  if (m_resizing) {
    const Rect window = m_wnd->GetRect();
    // The cursor comes from GetCursorPos, in the coordinates of GetRect, not from the client point
    // `p`.
    m_target = ResizeTarget(m_lastHit, ui::GetCursorPos(), window, m_target, m_limits);
    if (m_target != window) m_wnd->SetRect(m_target);
  }
  m_tracked = true;  // the platform reports the leaving
  Rect changed;
  // Every button gets the move; the union of their changed areas is invalidated once.
  for (CImageButton& button : m_buttons) changed = UnionRect(changed, button.MouseMove(p));
  InvalidateArea(changed);
}

void CSkinDlg::OnMouseLeave() {
  Rect changed;
  for (CImageButton& button : m_buttons) changed = UnionRect(changed, button.MouseLeave());
  InvalidateArea(changed);
  m_tracked = false;
}

void CSkinDlg::OnLButtonDown(Point p) {
  if (!m_wnd) return;
  // Capture keeps the button-up coming to this window even when it ends outside it.
  m_wnd->SetCapture();
  Rect changed;
  for (CImageButton& button : m_buttons) changed = UnionRect(changed, button.ButtonDown(p));
  InvalidateArea(changed);
}

void CSkinDlg::OnLButtonUp(Point p) {
  if (!m_wnd) return;
  if (m_resizing) {
    m_resizing = false;
    m_wnd->ReleaseCapture();
    m_lastHit = kHitNone;
    // The last target is applied in case the final move did not reach it.
    if (m_wnd->GetRect() != m_target) m_wnd->SetRect(m_target);
  }
  // Also releases the capture taken in OnLButtonDown.
  m_wnd->ReleaseCapture();
  Rect changed;
  // A button's command may end the window; the buttons themselves live on with this object.
  for (CImageButton& button : m_buttons) changed = UnionRect(changed, button.ButtonUp(p));
  InvalidateArea(changed);
}

void CSkinDlg::OnDestroy() {
  // Clears the resize and mouse-tracking flags when the window goes.
  m_resizing = false;
  m_tracked = false;
}

bool CSkinDlg::OnKeyDown(std::uintptr_t key) { return m_row.OnKeyDown(key); }
void CSkinDlg::OnSetFocus() { m_row.OnSetFocus(); }
void CSkinDlg::OnKillFocus() { m_row.OnKillFocus(); }
void CSkinDlg::OnAccessAction(int index) { m_row.OnAccessAction(index); }
void CSkinDlg::OnAccessFocus(int index) { m_row.OnAccessFocus(index); }

void CSkinDlg::InvalidateArea(const Rect& area) {
  if (m_wnd && !area.IsEmpty()) m_wnd->Invalidate(&area);
}
