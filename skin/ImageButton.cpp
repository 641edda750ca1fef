/*
 * Windowless picture buttons that draw into an owner's memory surface and answer the rectangle the
 * owner must repaint. A change of frame, rectangle, visibility or picture only sets m_dirty. A
 * move also keeps the old rectangle in m_previous and m_erase. Update then restores the erase area
 * from the background surface, draws the current frame and answers the union of the new and old
 * rectangles. Every mouse handler ends in Update. When the inactive offset is non-zero, each erase
 * and draw is repeated at that offset for the owner's inactive look. CIconButton replaces the
 * drawing with a face stretched between its ends, plus a text label.
 */
#include "skin/ImageButton.h"

#include <algorithm>

using platform::Surface;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// The label's inner margins.
constexpr int kLabelPadX = 6, kLabelPadY = 2;

}  // namespace

Rect UnionRect(const Rect& a, const Rect& b) {
  // An empty rectangle adds nothing, and two empty ones give an empty rectangle.
  if (a.IsEmpty()) return b.IsEmpty() ? Rect{} : b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

CImageButton::CImageButton() = default;
CImageButton::~CImageButton() = default;

void CImageButton::SetSurfaces(Surface* target, const Surface* background, Point inactiveOffset) {
  m_target = target;
  m_background = background;
  m_offset = inactiveOffset;
  m_dirty = true;  // a new surface holds nothing of this button yet
}

Rect CImageButton::SetRect(const Rect& rect, Redraw redraw) {
  // Without a picture or a target the rectangle is not recorded at all, and the answer is empty.
  if (!m_picture || !m_target) return {};
  if (rect != m_rect) {
    // The old place is kept twice: m_erase is restored from the background, and m_previous is
    // reported by the next Update.
    m_previous = m_rect;
    m_erase = m_rect;
    m_rect = rect;
    m_dirty = true;
  }
  return redraw == Redraw::Yes ? Update() : Rect{};
}

Rect CImageButton::Update() {
  // A pending erase is done first, even for a hidden or clean button, so the old place of a moved
  // or hidden button never stays drawn.
  Erase();
  if (!m_visible || !m_dirty || !m_picture || !m_target || m_rect.IsEmpty()) return {};
  m_dirty = false;
  // The button's own area is restored first, so that a translucent frame never lands on the
  // frame drawn before it.
  m_erase = m_rect;
  Erase();
  Draw();
  // Moving from {0,0,10,10} to {20,0,30,10} answers {0,0,30,10}, which covers both the erased old
  // place and the new drawing.
  const Rect changed = UnionRect(m_rect, m_previous);
  m_previous = {};
  return changed;
}

void CImageButton::Erase() {
  if (!m_erase.IsEmpty() && m_background && m_target) {
    // The same area is copied back from the background, and again at the inactive offset when
    // there is one.
    m_target->Copy(*m_background, m_erase.left, m_erase.top, m_erase);
    if (HasInactiveCopy()) {
      const Rect lower = Offset(m_erase);
      m_target->Copy(*m_background, lower.left, lower.top, lower);
    }
  }
  // The erase area is cleared in every case, so each erase is done once.
  m_erase = {};
}

void CImageButton::Draw() {
  if (!m_visible || !m_picture || !m_target) return;
  // Row 0 of the picture is the active look, and row 1 goes to the copy at the offset.
  m_target->DrawScaled(*m_picture, FrameBlock(m_frame, 0), m_rect);
  if (HasInactiveCopy()) m_target->DrawScaled(*m_picture, FrameBlock(m_frame, 1), Offset(m_rect));
}

Rect CImageButton::MouseMove(Point p) {
  if (!Live()) return {};
  const int before = m_frame;
  if (m_rect.Contains(p.x, p.y)) {
    // Inside, a held push button shows pressed, otherwise hover. Outside, a push button goes back
    // to normal even while held, and a checked tab keeps its pressed frame.
    m_frame = m_pressed ? kFramePressed : kFrameHover;
  } else if (m_kind == ButtonKind::Push || m_frame != kFramePressed) {
    m_frame = kFrameNormal;
  }
  // The button is marked dirty only when the frame changed, so a still mouse causes no redraw.
  if (m_frame != before) m_dirty = true;
  return Update();
}

Rect CImageButton::ButtonDown(Point p) {
  if (!Live()) return {};
  const bool inside = m_rect.Contains(p.x, p.y);
  if (m_kind == ButtonKind::Push) {
    // A push button only changes its state on the press. Its command waits for ButtonUp.
    if (inside && m_frame != kFramePressed) {
      m_frame = kFramePressed;
      m_pressed = true;
      m_dirty = true;
    }
  } else if (inside && !m_pressed) {
    m_pressed = true;
    m_frame = kFramePressed;
    m_dirty = true;
    SendCommand();
  }
  return Update();
}

Rect CImageButton::ButtonUp(Point p) {
  // Only a held push button reacts; a tab ignores the button-up.
  if (!Live() || m_kind != ButtonKind::Push || !m_pressed) return {};
  m_frame = kFrameNormal;
  m_pressed = false;
  m_dirty = true;
  // The normal frame is drawn first, and the command goes only when the release is inside, so
  // dragging out and releasing cancels the click.
  const Rect changed = Update();
  if (m_rect.Contains(p.x, p.y)) SendCommand();
  return changed;
}

Rect CImageButton::MouseLeave() {
  if (!Live()) return {};
  const int before = m_frame;
  if (m_kind == ButtonKind::Push || m_frame != kFramePressed) m_frame = kFrameNormal;
  if (m_frame != before) m_dirty = true;
  return Update();
}

bool CImageButton::SetImage(std::string_view path, platform::ui::CWndBase* owner, int commandId) {
  m_owner = owner;
  m_commandId = commandId;
  // An empty path keeps the current picture, so the call can set only the owner and the command.
  if (path.empty()) return true;
  // The old picture is dropped first, so a failed load leaves the button with no picture.
  m_ownPicture.reset();
  m_picture = nullptr;
  m_ownPicture = Surface::LoadPicture(path);
  m_picture = m_ownPicture.get();
  m_dirty = true;
  return m_picture != nullptr;
}

void CImageButton::SetPicture(const Surface* picture) {
  // Any picture the button owned is freed; the given one is only borrowed.
  m_ownPicture.reset();
  m_picture = picture;
  m_dirty = true;
}

void CImageButton::SetKind(ButtonKind kind) { m_kind = kind; }

void CImageButton::SetChecked(bool checked) {
  // No change means no redraw.
  if (checked == m_pressed) return;
  m_pressed = checked;
  m_frame = checked ? kFramePressed : kFrameNormal;
  m_dirty = true;
  Update();
}

void CImageButton::Show(Repaint repaint) {
  // A button that is already shown, or that has nothing to draw, only gets the flag.
  if (m_visible || !m_picture || !m_target) {
    m_visible = true;
    return;
  }
  m_visible = true;
  m_dirty = true;
  const Rect changed = Update();
  if (repaint == Repaint::Yes && m_owner && m_owner->GetWnd() && !changed.IsEmpty()) {
    m_owner->GetWnd()->Invalidate(&changed);
    m_owner->GetWnd()->Update();
  }
}

void CImageButton::Hide(Repaint repaint) {
  if (!m_visible || !m_picture || !m_target) {
    m_visible = false;
    return;
  }
  m_visible = false;
  // The current place is erased, and Update then draws nothing because the button is hidden, so
  // the background shows through.
  m_erase = m_rect;
  m_dirty = true;
  Update();
  // The hidden button's place is what changed on the owner.
  const Rect changed = m_rect;
  if (repaint == Repaint::Yes && m_owner && m_owner->GetWnd() && !changed.IsEmpty()) {
    m_owner->GetWnd()->Invalidate(&changed);
    m_owner->GetWnd()->Update();
  }
}

bool CImageButton::HitTest(Point p) const {
  // A hidden button, or one without a picture, is never hit.
  return m_visible && m_picture && m_target && m_rect.Contains(p.x, p.y);
}

int CImageButton::GetWidth() const {
  // A placed button answers its rectangle's size; before layout it answers one frame's size.
  if (!m_rect.IsEmpty()) return m_rect.Width();
  return m_picture ? FrameWidth() : 0;
}

int CImageButton::GetHeight() const {
  if (!m_rect.IsEmpty()) return m_rect.Height();
  return m_picture ? FrameHeight() : 0;
}

Rect CImageButton::Invalidate() {
  m_dirty = true;
  return Update();
}

void CImageButton::SendCommand() {
  if (!m_visible || !m_owner || !m_owner->GetWnd()) return;
  m_owner->SendMsg(platform::ui::kMsgCommand, static_cast<std::uintptr_t>(m_commandId), 0);
}

void CImageButton::Press() {
  if (!IsShown()) return;
  if (m_kind == ButtonKind::Push) {
    SendCommand();
    return;
  }
  // A checked tab is not pressed again, as in ButtonDown.
  if (m_pressed) return;
  m_pressed = true;
  m_frame = kFramePressed;
  m_dirty = true;
  Update();
  SendCommand();
}

bool CImageButton::Live() const { return m_picture && m_target && m_visible; }

// The picture holds four frames across and two rows down: a 400x100 picture gives 100x50 frames.
int CImageButton::FrameWidth() const { return m_picture ? m_picture->Width() / 4 : 0; }
int CImageButton::FrameHeight() const { return m_picture ? m_picture->Height() / 2 : 0; }

Rect CImageButton::FrameBlock(int frame, int row) const {
  const int w = FrameWidth(), h = FrameHeight();
  if (w <= 0 || h <= 0) return {};
  // With that picture, frame 2 in row 1 is {200,50,300,100}.
  return {frame * w, row * h, frame * w + w, row * h + h};
}

Rect CImageButton::Offset(const Rect& r) const {
  return {r.left + m_offset.x, r.top + m_offset.y, r.right + m_offset.x, r.bottom + m_offset.y};
}

Rect CIconButton::SetRect(const Rect& rect, Redraw redraw) {
  return CImageButton::SetRect(rect, redraw);
}

void CIconButton::SetLabel(std::string_view text) {
  m_label = std::string(text);
  m_dirty = true;
}

void CIconButton::SetLabelColour(platform::Argb colour) {
  m_labelColour = colour;
  m_dirty = true;
}

void CIconButton::DrawFace(int row, const Rect& to) {
  const Rect frame = FrameBlock(m_frame, row);
  if (frame.IsEmpty() || to.IsEmpty()) return;
  const int f = frame.Width(), w = to.Width();
  // The face keeps both ends: the left half from the frame's first columns, the right half from
  // its last columns. Wider than the frame, the ends stay whole and the frame's middle column
  // fills the gap, so no column of a neighbouring frame is ever read.
  const int leftW = std::min(w / 2, f / 2);
  const int rightW = std::min(w - w / 2, f - f / 2);
  m_target->DrawScaled(*m_picture, {frame.left, frame.top, frame.left + leftW, frame.bottom},
                       {to.left, to.top, to.left + leftW, to.bottom});
  m_target->DrawScaled(*m_picture,
                       {frame.right - rightW, frame.top, frame.right, frame.bottom},
                       {to.right - rightW, to.top, to.right, to.bottom});
  if (leftW + rightW < w) {
    const int mid = frame.left + f / 2;
    m_target->DrawScaled(*m_picture, {mid, frame.top, mid + 1, frame.bottom},
                         {to.left + leftW, to.top, to.right - rightW, to.bottom});
  }
}

void CIconButton::Draw() {
  // Unlike the base class, a button without a picture still draws its label.
  if (!m_target || !m_visible) return;
  if (m_picture) {
    DrawFace(0, m_rect);
    if (HasInactiveCopy()) DrawFace(1, Offset(m_rect));
  }
  if (m_label.empty()) return;
  const Rect text{m_rect.left + kLabelPadX, m_rect.top + kLabelPadY, m_rect.right - kLabelPadX,
                  m_rect.bottom - kLabelPadY};
  m_target->DrawText(m_label, text, m_labelColour);
  // The inactive copy gets its own label at the offset.
  if (HasInactiveCopy()) m_target->DrawText(m_label, Offset(text), m_labelColour);
}
