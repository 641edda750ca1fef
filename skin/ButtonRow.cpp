/*
 * Gives an owner window's picture buttons a keyboard focus and a view for assistive technology.
 * The owner hands over its entries with SetEntries, calls Attach once its window exists, and
 * forwards key, focus and accessibility events here. Every move or press is checked against
 * Focusable(), which holds only shown buttons that are not labels. Every change of entries, toggle
 * state or focus ends in Publish, which rebuilds the parts and sends them only when they or their
 * entry mapping differ from what was sent last. Presses go through CImageButton::Press, and the
 * ring is painted when the owner calls PaintFocus after its own drawing.
 */
#include "skin/ButtonRow.h"

#include <algorithm>

using platform::Surface;
using platform::ui::AccessPart;
using platform::ui::AccessRole;
using platform::ui::Rect;
namespace ui = platform::ui;

namespace {

// Draws a frame of `width` pixels just inside `r`.
void FrameRect(Surface& s, const Rect& r, int width, platform::Argb colour) {
  // Nothing is drawn unless an inner area remains: with width 2, a rectangle 4 pixels wide or
  // narrower is skipped.
  if (width <= 0 || r.Width() <= 2 * width || r.Height() <= 2 * width) return;
  // The top and bottom bands span the full width, and the side bands sit between them, so no pixel
  // is filled twice.
  s.Fill({r.left, r.top, r.right, r.top + width}, colour);
  s.Fill({r.left, r.bottom - width, r.right, r.bottom}, colour);
  s.Fill({r.left, r.top + width, r.left + width, r.bottom - width}, colour);
  s.Fill({r.right - width, r.top + width, r.right, r.bottom - width}, colour);
}

}  // namespace

CButtonRow::CButtonRow(ui::CWndBase& owner, ButtonRowLook look) : m_owner(owner), m_look(look) {}

void CButtonRow::SetEntries(std::vector<Entry> entries) {
  m_entries = std::move(entries);
  // The old index may name a different button in the new list, so the focus is forgotten and
  // OnSetFocus picks again.
  m_focused = -1;
  Publish();
}

void CButtonRow::Attach(AccessRole role, std::string_view name) {
  ui::Window* wnd = m_owner.GetWnd();
  if (!wnd) return;
  wnd->SetFocusable(true);
  wnd->SetAccessible(role, name);
  m_attached = true;
  // Clearing the published copies and the window's parts makes the next Publish send everything,
  // even when the list matches what was sent before.
  m_published.clear();
  m_publishedEntries.clear();
  wnd->SetAccessParts({});
  Publish();
}

void CButtonRow::SetOn(const CImageButton* button, bool on) {
  // m_on holds each button at most once. A call that repeats the current state returns before it
  // touches the list or publishes.
  const bool was = std::find(m_on.begin(), m_on.end(), button) != m_on.end();
  if (was == on) return;
  if (on)
    m_on.push_back(button);
  else
    std::erase(m_on, button);
  Publish();
}

std::vector<int> CButtonRow::Focusable() const {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
    const Entry& e = m_entries[static_cast<std::size_t>(i)];
    // Labels, null buttons and hidden or unplaced buttons never take the focus.
    if (e.role != AccessRole::Label && e.button && e.button->IsShown()) out.push_back(i);
  }
  return out;
}

bool CButtonRow::TakeFocus() {
  ui::Window* wnd = m_owner.GetWnd();
  if (!wnd || Focusable().empty()) return false;
  wnd->TakeFocus();
  // A window already focused hears nothing new: the focus still goes where it would.
  if (wnd->HasFocus()) OnSetFocus();
  // The focus is read again after the request, so a window that did not get it answers false.
  return wnd->HasFocus();
}

bool CButtonRow::HasFocus() const {
  ui::Window* wnd = m_owner.GetWnd();
  return wnd && wnd->HasFocus();
}

CImageButton* CButtonRow::Focused() const {
  const std::vector<int> can = Focusable();
  // m_focused can be stale: -1, a button hidden since, or an index from an earlier entry list.
  // Only an index still in Focusable() yields a button.
  if (std::find(can.begin(), can.end(), m_focused) == can.end()) return nullptr;
  return m_entries[static_cast<std::size_t>(m_focused)].button;
}

bool CButtonRow::OnKeyDown(std::uintptr_t key) {
  if (!HasFocus()) return false;
  const std::vector<int> can = Focusable();
  if (can.empty()) return false;
  auto at = std::find(can.begin(), can.end(), m_focused);
  const int count = static_cast<int>(can.size());
  // When the focus is on no focusable entry, the position counts as the first. With 3 focusable
  // entries and here = 0, Left gives (0 + 3 - 1) % 3 = 2, the last entry, and Right gives 1.
  const int here = at == can.end() ? 0 : static_cast<int>(at - can.begin());
  switch (key) {
    case ui::kKeyLeft:
    case ui::kKeyUp:
      MoveTo(can[static_cast<std::size_t>((here + count - 1) % count)]);
      return true;
    case ui::kKeyRight:
    case ui::kKeyDown:
      MoveTo(can[static_cast<std::size_t>((here + 1) % count)]);
      return true;
    case ui::kKeyHome:
      MoveTo(can.front());
      return true;
    case ui::kKeyEnd:
      MoveTo(can.back());
      return true;
    case ui::kKeyReturn:
    case ui::kKeySpace:
      // With no focused entry, Enter presses the first focusable entry, because here is 0.
      PressEntry(can[static_cast<std::size_t>(here)]);
      return true;
    default:
      return false;
  }
}

void CButtonRow::OnSetFocus() {
  const std::vector<int> can = Focusable();
  int target = -1;
  // The last checked tab in reading order wins. button is never null here, because Focusable
  // already excluded null buttons.
  for (int i : can)
    if (m_entries[static_cast<std::size_t>(i)].role == AccessRole::Tab &&
        m_entries[static_cast<std::size_t>(i)].button->IsPressed())
      target = i;
  // Otherwise the entry focused before is kept if it can still take the focus, and failing that
  // the first one is used.
  if (target < 0 && std::find(can.begin(), can.end(), m_focused) != can.end()) target = m_focused;
  if (target < 0 && !can.empty()) target = can.front();
  const int old = m_focused;
  m_focused = target;
  // Both the old ring and the new one are repainted. InvalidateRing ignores -1.
  InvalidateRing(old);
  InvalidateRing(m_focused);
  Publish();
}

void CButtonRow::OnKillFocus() {
  // m_focused is kept, so a later OnSetFocus can return to it. The ring's area is repainted so
  // that the next paint, which draws no ring without the focus, removes it.
  InvalidateRing(m_focused);
  Publish();
}

void CButtonRow::OnAccessAction(int index) {
  if (index < 0 || index >= static_cast<int>(m_publishedEntries.size())) return;
  // The index is that of a published part, not of an entry. Hidden buttons have no part, so
  // m_publishedEntries maps it back.
  PressEntry(m_publishedEntries[static_cast<std::size_t>(index)]);
}

void CButtonRow::OnAccessFocus(int index) {
  if (index < 0 || index >= static_cast<int>(m_publishedEntries.size())) return;
  const int entry = m_publishedEntries[static_cast<std::size_t>(index)];
  ui::Window* wnd = m_owner.GetWnd();
  if (!wnd) return;
  // If taking the focus runs OnSetFocus at once, MoveTo still overrides its choice with the entry
  // that assistive technology asked for.
  if (!wnd->HasFocus()) wnd->TakeFocus();
  MoveTo(entry);
}

void CButtonRow::MoveTo(int index) {
  // The same index causes no repaint and no publish.
  if (index == m_focused) return;
  const int old = m_focused;
  m_focused = index;
  InvalidateRing(old);
  InvalidateRing(m_focused);
  Publish();
}

void CButtonRow::PressEntry(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
  CImageButton* button = m_entries[static_cast<std::size_t>(index)].button;
  if (!button || !button->IsShown() || m_entries[static_cast<std::size_t>(index)].role == AccessRole::Label)
    return;
  // The focus lands on the pressed entry before the press, so the row's state is already right if
  // the command ends the owner.
  m_focused = index;
  // The window is fetched before the press. Afterwards, IsWindow checks that it still exists
  // before it is invalidated.
  ui::Window* wnd = m_owner.GetWnd();
  // The command may end the owner (a toolbar made again for another client mode): nothing of
  // this row is touched after it; the owner's next paint tells assistive technology.
  button->Press();
  if (ui::IsWindow(wnd)) wnd->Invalidate();
}

void CButtonRow::InvalidateRing(int index) const {
  ui::Window* wnd = m_owner.GetWnd();
  if (!wnd || index < 0 || index >= static_cast<int>(m_entries.size())) return;
  const CImageButton* button = m_entries[static_cast<std::size_t>(index)].button;
  if (!button) return;
  const Rect r = button->GetRect();
  // An unplaced button has no ring area to repaint.
  if (!r.IsEmpty()) wnd->Invalidate(&r);
}

void CButtonRow::PaintFocus(Surface& surface) const {
  ui::Window* wnd = m_owner.GetWnd();
  // No ring is drawn without the focus or while the top-level is inactive.
  if (!wnd || !wnd->HasFocus() || !wnd->IsActive()) return;
  const CImageButton* button = Focused();
  if (!button) return;
  const Rect r = button->GetRect();
  FrameRect(surface, r, m_look.ringWidth, m_look.ring);
  // The gap line sits just inside the ring. On a 20x20 button with ring 2 and gap 1, the ring
  // covers the outer 2 pixels and the gap covers the outer pixel of the inner 16x16 rectangle.
  const int w = m_look.ringWidth;
  FrameRect(surface, {r.left + w, r.top + w, r.right - w, r.bottom - w}, m_look.gapWidth,
            m_look.gap);
}

std::vector<AccessPart> CButtonRow::Parts(std::vector<int>* entries) const {
  std::vector<AccessPart> parts;
  const bool focus = HasFocus();
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
    const Entry& e = m_entries[static_cast<std::size_t>(i)];
    // Hidden buttons get no part, but labels do. entries receives each part's entry index, in the
    // same order as the parts.
    if (!e.button || !e.button->IsShown()) continue;
    AccessPart part;
    part.role = e.role;
    part.name = e.name;
    part.rect = e.button->GetRect();
    switch (e.role) {
      // A toggle button reports its SetOn state; any other role reports the button's pressed
      // state.
      case AccessRole::ToggleButton:
        part.checked = std::find(m_on.begin(), m_on.end(), e.button) != m_on.end();
        break;
      default:
        part.checked = e.button->IsPressed();
        break;
    }
    // A part is marked focused only while the window has the focus.
    part.focused = focus && i == m_focused;
    parts.push_back(std::move(part));
    if (entries) entries->push_back(i);
  }
  return parts;
}

void CButtonRow::Publish() {
  ui::Window* wnd = m_owner.GetWnd();
  // Nothing is sent before Attach, and Attach then publishes once.
  if (!m_attached || !wnd) return;
  std::vector<int> entries;
  std::vector<AccessPart> parts = Parts(&entries);
  // Unchanged parts and mapping send nothing, so the frequent calls from paints cost only a
  // comparison.
  if (parts == m_published && entries == m_publishedEntries) return;
  m_published = parts;
  m_publishedEntries = std::move(entries);
  wnd->SetAccessParts(parts);
}
