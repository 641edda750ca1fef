/*
 * Runs the toolbar window: a skin background with seven picture buttons (four tabs, login, logout
 * and a user-name label) placed by margins read from the skin. LoadSkin reads the pictures and
 * margins. BuildCache stretches the background into a back surface and a working surface that the
 * buttons draw into, and Layout places the buttons and repaints. Mouse messages go to the six
 * buttons from MouseButtons, and keyboard and accessibility messages go to the CButtonRow. Button
 * commands come back through OnCommand, which unchecks the other tabs and sends the command to the
 * parent as kMsgNavigate. OnPaint copies the active or inactive half of the working surface and
 * draws the focus ring over it.
 */
#include "skin/MyToolBar.h"

#include "platform/text.h"
#include "skin/SkinItems.h"

#include <algorithm>
#include <vector>

using platform::Surface;
using platform::ui::Point;
using platform::ui::Rect;
namespace ui = platform::ui;

namespace {

// The label the user-name button keeps.
constexpr const char* kUserLabel = "ss";

// Ties each button to its skin item name and its command. The user-name entry carries the logout
// command, but it gets no mouse input because it is absent from MouseButtons.
struct ItemOf {
  CMyToolBar::Button button;
  const char* name;
  int command;
};
// The order the skin's buttons are loaded in.
constexpr ItemOf kItems[] = {
    {CMyToolBar::Button::Home, "home", CMyToolBar::kCmdHome},
    {CMyToolBar::Button::MakeBook, "make_book", CMyToolBar::kCmdBookStore},
    {CMyToolBar::Button::MyBook, "my_book", CMyToolBar::kCmdShelf},
    {CMyToolBar::Button::Read, "read", CMyToolBar::kCmdRead},
    {CMyToolBar::Button::Login, "login", CMyToolBar::kCmdLogin},
    {CMyToolBar::Button::Outlog, "outlog", CMyToolBar::kCmdLogout},
    {CMyToolBar::Button::Username, "username", CMyToolBar::kCmdLogout},
};
// The order of the layout.
constexpr CMyToolBar::Button kLayoutOrder[] = {
    CMyToolBar::Button::Username, CMyToolBar::Button::Login, CMyToolBar::Button::Outlog,
    CMyToolBar::Button::Home,     CMyToolBar::Button::MyBook, CMyToolBar::Button::Read,
    CMyToolBar::Button::MakeBook};

}  // namespace

CMyToolBar::CMyToolBar(ToolBarLimits limits) : m_limits(limits) {
  auto entry = [](CImageButton& button, const char* name, ui::AccessRole role) {
    // Names are converted from UTF-8 to the system code page, which CButtonRow::Entry expects.
    return CButtonRow::Entry{&button, platform::Utf8ToSystem(name), role};
  };
  // In reading order: the four tabs, login, logout, then the user-name label, which is published
  // but never focused.
  m_row.SetEntries({entry(m_home, "杂志商城", ui::AccessRole::Tab),
                    entry(m_makeBook, "图书商城", ui::AccessRole::Tab),
                    entry(m_myBook, "我的书架", ui::AccessRole::Tab),
                    entry(m_read, "正在阅读", ui::AccessRole::Tab),
                    entry(m_login, "登录", ui::AccessRole::PushButton),
                    entry(m_outlog, "注销", ui::AccessRole::PushButton),
                    CButtonRow::Entry{&m_username, kUserLabel, ui::AccessRole::Label}});
}

CMyToolBar::~CMyToolBar() { DestroyWnd(); }

bool CMyToolBar::Create(ui::Window* parent, const Rect& rect, int id) {
  ui::WindowOptions options;
  options.parent = parent;
  options.rect = rect;
  options.visible = true;
  options.id = id;
  // Attach needs the window, so it comes after CreateWnd.
  if (!CreateWnd(options)) return false;
  m_row.Attach(ui::AccessRole::ToolBar, platform::Utf8ToSystem("工具栏"));
  return true;
}

CImageButton& CMyToolBar::GetButton(Button which) {
  switch (which) {
    case Button::Home: return m_home;
    case Button::MakeBook: return m_makeBook;
    case Button::MyBook: return m_myBook;
    case Button::Read: return m_read;
    case Button::Login: return m_login;
    case Button::Outlog: return m_outlog;
    // Username falls through to the final return.
    case Button::Username: break;
  }
  return m_username;
}

// The user-name label is left out, so it never reacts to the mouse.
std::array<CImageButton*, 6> CMyToolBar::MouseButtons() {
  return {&m_home, &m_makeBook, &m_myBook, &m_read, &m_login, &m_outlog};
}

bool CMyToolBar::LoadSkin(std::string_view fileName) {
  CSkinItems items(m_skinFolder);
  // found is only the answer; the background and pictures are loaded either way.
  const bool found = items.LoadItems(fileName);
  const std::string bg = items.GetItemImage("bg");
  m_background = bg.empty() ? nullptr : Surface::LoadPicture(bg);
  // A background taller than the limit is not used.
  if (m_background && m_background->Height() > m_limits.maxBackgroundHeight)
    m_background.reset();
  for (const ItemOf& item : kItems) {
    // The margins are indexed by the button's enum value.
    m_margins[static_cast<int>(item.button)] = items.GetItemRect(item.name);
    // A button the new skin does not name keeps no picture of the old one.
    GetButton(item.button).SetPicture(nullptr);
    GetButton(item.button).SetImage(items.GetItemImage(item.name), this, item.command);
  }
  // The cache is built at the full screen width, and Layout rebuilds it only when the client grows
  // wider than that.
  BuildCache(ui::GetScreenRect().Width());
  // Before Create there is no client rectangle; OnSize lays the buttons out later.
  if (m_wnd) {
    m_client = m_wnd->GetClientRect();
    Layout();
  }
  // The kinds are set on every load, so the tabs check themselves on the press.
  for (CImageButton* tab : {&m_home, &m_makeBook, &m_myBook, &m_read})
    tab->SetKind(ButtonKind::Tab);
  // The reader tab and logout start hidden; ShowReaderTab brings the tab back.
  m_read.Hide(Repaint::Yes);
  m_outlog.Hide(Repaint::Yes);
  m_username.SetLabel(kUserLabel);
  return found;
}

void CMyToolBar::ReleaseSkin() {
  // The buttons drop their surface pointers before the surfaces are freed.
  for (const ItemOf& item : kItems) GetButton(item.button).SetSurfaces(nullptr, nullptr, {});
  m_background.reset();
  m_work.reset();
  m_back.reset();
  m_cache = {};
}

void CMyToolBar::RefreshSkin() {
  for (CImageButton* tab : {&m_home, &m_makeBook, &m_myBook, &m_read}) tab->Invalidate();
  if (m_wnd && !m_client.IsEmpty()) Layout();
  Redraw();
}

void CMyToolBar::BuildCache(int width) {
  m_work.reset();
  m_back.reset();
  const int height = m_background ? m_background->Height() : 0;
  // A screen 1920 wide and a background 80 high give two 1920x80 surfaces: rows 0 to 39 for the
  // active look, rows 40 to 79 for the inactive copy.
  m_cache = {0, 0, width, height};
  m_back = Surface::Create(width, height);
  m_work = Surface::Create(width, height);
  if (!m_back || !m_work) {
    // No surfaces (no picture, or they could not be made): the toolbar stays black.
    m_back.reset();
    m_work.reset();
  } else {
    // The whole background is stretched across the cache's width.
    m_back->DrawScaled(*m_background, {0, 0, m_background->Width(), height}, m_cache);
    m_work->Copy(*m_back, 0, 0, m_cache);
  }
  for (const ItemOf& item : kItems)
    GetButton(item.button).SetSurfaces(m_work.get(), m_back.get(), {0, height / 2});
}

void CMyToolBar::Layout() {
  // Only a client wider than the cache rebuilds it; a narrower client keeps the wider surfaces.
  if (m_client.Width() > m_cache.Width() && m_background) BuildCache(m_client.Width());
  for (Button which : kLayoutOrder) {
    CImageButton& button = GetButton(which);
    const Rect r = AnchorRect(m_margins[static_cast<int>(which)], button.GetWidth(),
                              button.GetHeight(), m_client);
    // All buttons are first moved and their old places erased, and only then drawn, so an erase
    // cannot wipe a neighbour that was drawn earlier in the loop.
    button.SetRect(r, ::Redraw::No);
    button.Erase();
  }
  for (Button which : kLayoutOrder) GetButton(which).Update();
  Redraw();
}

void CMyToolBar::Redraw() {
  if (!m_wnd) return;
  // The window is repainted at once, and then the parts are published.
  m_wnd->Invalidate();
  m_wnd->Update();
  m_row.Publish();
}

void CMyToolBar::CheckOnly(CImageButton* tab) {
  for (CImageButton* other : {&m_home, &m_makeBook, &m_myBook, &m_read})
    other->SetChecked(other == tab);
  Redraw();
}

void CMyToolBar::SelectStoreTab() { CheckOnly(&m_home); }
void CMyToolBar::SelectBookStoreTab() { CheckOnly(&m_makeBook); }
void CMyToolBar::SelectShelfTab() { CheckOnly(&m_myBook); }

void CMyToolBar::ShowReaderTab() {
  m_read.Show(Repaint::Yes);
  CheckOnly(&m_read);
}

void CMyToolBar::HideReaderTab() {
  m_read.Hide(Repaint::Yes);
  Redraw();
}

void CMyToolBar::ChooseNextTab(int step) {
  std::vector<CImageButton*> shown;
  int pressed = -1;
  for (CImageButton* tab : {&m_home, &m_makeBook, &m_myBook, &m_read}) {
    // Hidden tabs and tabs without a picture are left out of the cycle.
    if (!tab->IsVisible() || !tab->HasPicture()) continue;
    if (tab->IsPressed()) pressed = static_cast<int>(shown.size());
    shown.push_back(tab);
  }
  if (shown.empty() || step == 0) return;
  const int count = static_cast<int>(shown.size());
  // With no tab checked, a forward step starts at the first tab and a backward step at the last.
  // Otherwise the index wraps: with 3 shown, pressed 0 and step -1, ((0 - 1) % 3 + 3) % 3 = 2.
  const int next = pressed < 0 ? (step > 0 ? 0 : count - 1)
                               : ((pressed + step) % count + count) % count;
  if (next == pressed) return;
  CImageButton* tab = shown[static_cast<std::size_t>(next)];
  // Checking the tab and then sending its command does what ButtonDown does for a tab.
  tab->SetChecked(true);
  Redraw();
  tab->SendCommand();
}

void CMyToolBar::Navigate(int command) {
  ui::Window* parent = m_wnd ? m_wnd->Parent() : nullptr;
  if (parent) ui::SendMessage(parent, kMsgNavigate, static_cast<std::uintptr_t>(command), 0);
}

bool CMyToolBar::OnCommand(int id) {
  switch (id) {
    case kCmdHome:
      // The sending tab was checked by its own press, so only the other three are unchecked.
      for (CImageButton* b : {&m_makeBook, &m_myBook, &m_read}) b->SetChecked(false);
      break;
    case 11002:  // no toolbar button carries it
    case kCmdBookStore:
      for (CImageButton* b : {&m_home, &m_myBook, &m_read}) b->SetChecked(false);
      break;
    case kCmdShelf:
      for (CImageButton* b : {&m_home, &m_makeBook, &m_read}) b->SetChecked(false);
      break;
    case kCmdRead:
      for (CImageButton* b : {&m_home, &m_makeBook, &m_myBook}) b->SetChecked(false);
      break;
    case kCmdLogin:
    case kCmdLogout:
      // Login and logout change no tab, but they still navigate.
      break;
    default:
      // Commands not listed are left to the caller.
      return false;
  }
  Navigate(id);
  return true;
}

void CMyToolBar::OnSize(int width, int height) {
  m_client = {0, 0, width, height};
  Layout();
}

void CMyToolBar::OnPaint(Surface& s) {
  if (!m_drawing || !m_wnd) return;
  const int w = s.Width(), h = s.Height();
  // The window is filled with black first, so a toolbar without surfaces, or an area beyond the
  // working surface, shows black.
  s.Fill({0, 0, w, h}, 0xFF000000u);
  if (!m_work) return;
  // An active window reads the upper half; an inactive one reads the lower copy drawn at the
  // offset.
  const int row = m_wnd->IsActive() ? 0 : m_cache.Height() / 2;
  s.Copy(*m_work, 0, row, {0, 0, w, h});
  // The keyboard's focus is drawn over the window, never into the surfaces.
  m_row.PaintFocus(s);
  // The parts are published on each paint; Publish sends only when something changed.
  m_row.Publish();
}

void CMyToolBar::OnMouseMove(Point p) {
  m_tracked = true;  // the platform reports the leaving
  for (CImageButton* b : MouseButtons()) b->MouseMove(p);
  Redraw();
}

void CMyToolBar::OnMouseLeave() {
  m_tracked = false;
  for (CImageButton* b : MouseButtons()) b->MouseLeave();
  Redraw();
}

void CMyToolBar::OnLButtonDown(Point p) {
  if (m_wnd) {
    // The capture keeps the button-up coming here when it happens outside, so a push button can be
    // cancelled.
    m_wnd->SetCapture();
    m_captured = true;
  }
  for (CImageButton* b : MouseButtons()) b->ButtonDown(p);
  Redraw();
}

void CMyToolBar::OnLButtonUp(Point p) {
  // Only a capture taken by this bar is released.
  if (m_captured && m_wnd) m_wnd->ReleaseCapture();
  m_captured = false;
  for (CImageButton* b : MouseButtons()) b->ButtonUp(p);
  Redraw();
}

int CMyToolBar::OnNcHitTest(Point p) {
  for (CImageButton* b : MouseButtons())
    if (b->HitTest(p)) return ui::kHitClient;
  // The label counts as client area although it takes no clicks; every other point acts as
  // caption.
  if (m_username.HitTest(p)) return ui::kHitClient;
  return ui::kHitCaption;
}

bool CMyToolBar::OnKeyDown(std::uintptr_t key) { return m_row.OnKeyDown(key); }
void CMyToolBar::OnSetFocus() { m_row.OnSetFocus(); }
void CMyToolBar::OnKillFocus() { m_row.OnKillFocus(); }
void CMyToolBar::OnAccessAction(int index) { m_row.OnAccessAction(index); }
void CMyToolBar::OnAccessFocus(int index) { m_row.OnAccessFocus(index); }

void CMyToolBar::OnNcLButtonDblClk(int hit, Point p) {
  ui::Window* parent = m_wnd ? m_wnd->Parent() : nullptr;
  if (!parent) return;
  const Rect r = m_wnd->GetRect();
  // The point is offset by the toolbar's window rectangle and forwarded to the parent, so a
  // double-click on the bar's caption area reaches it.
  ui::SendMessage(parent, ui::kMsgNcLButtonDblClk, static_cast<std::uintptr_t>(hit),
                  ui::MakePointParam(p.x + r.left, p.y + r.top));
}
