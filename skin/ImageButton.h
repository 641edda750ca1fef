// Windowless picture buttons. A button draws itself into a memory surface of its owner window
// (and a second copy at the inactive offset, for the owner's inactive look); the owner feeds it
// mouse events and repaints the rectangles it reports. The picture is a strip of four equal state
// frames side by side (normal, hover, pressed, disabled) in two rows (active owner above,
// inactive owner below). User-interface thread only.
#pragma once

#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/wnd.h"

#include <memory>
#include <string>
#include <string_view>

// How a button reacts to presses.
enum class ButtonKind { Push = 0, Tab = 1 };
// Whether Show/Hide repaint the owner at once.
enum class Repaint { No, Yes };
// Whether SetRect draws at once.
enum class Redraw { No, Yes };

class CImageButton {
 public:
  // State frames of the picture.
  static constexpr int kFrameNormal = 0, kFrameHover = 1, kFramePressed = 2;

  CImageButton();
  virtual ~CImageButton();
  CImageButton(const CImageButton&) = delete;
  CImageButton& operator=(const CImageButton&) = delete;

  // Remembers the owner's working surface, its undecorated background and the inactive offset.
  virtual void SetSurfaces(platform::Surface* target, const platform::Surface* background,
                           platform::ui::Point inactiveOffset);
  // Moves the button (only with a picture and a target); with Redraw::Yes answers Update().
  virtual platform::ui::Rect SetRect(const platform::ui::Rect& rect, Redraw redraw);
  // Redraws a dirty shown button; answers the area to repaint (empty when nothing changed).
  virtual platform::ui::Rect Update();
  // Restores the pending erase area from the background (both rows).
  virtual void Erase();
  // Draws the current frame at the rectangle and the inactive copy at the offset.
  virtual void Draw();
  // Mouse input in owner client coordinates; each answers the area to repaint.
  virtual platform::ui::Rect MouseMove(platform::ui::Point point);
  virtual platform::ui::Rect ButtonDown(platform::ui::Point point);
  virtual platform::ui::Rect ButtonUp(platform::ui::Point point);
  virtual platform::ui::Rect MouseLeave();

  // Loads the picture from `path` when it is not empty (system code page); sets owner and command
  // in every case. False when a given picture could not be read (the button then has none).
  bool SetImage(std::string_view path, platform::ui::CWndBase* owner, int commandId);
  // Uses a picture already in memory (not owned; it must outlive the button's use of it).
  void SetPicture(const platform::Surface* picture);
  void SetKind(ButtonKind kind);
  // Checks (presses) or unchecks the button, redrawing it.
  void SetChecked(bool checked);
  void Show(Repaint repaint);
  void Hide(Repaint repaint);
  bool IsVisible() const { return m_visible; }
  // Shown, with a picture and a target, and the point lies in the rectangle.
  bool HitTest(platform::ui::Point point) const;
  // The rectangle's size, else one state frame's size (0 without a picture).
  int GetWidth() const;
  int GetHeight() const;
  // Marks the button dirty and answers Update().
  platform::ui::Rect Invalidate();
  // Sends the owner kMsgCommand with the command id (synchronously) when shown and owned.
  void SendCommand();
  // The keyboard's or assistive technology's press: a push button sends its command, a tab that
  // is not checked checks itself and sends it (as a click would). Nothing on a button that is
  // not shown.
  void Press();
  // Shown with a picture and a place on its owner's surface: what the user sees of it.
  bool IsShown() const { return Live() && !m_rect.IsEmpty(); }

  // State, for owners and tests.
  int GetFrame() const { return m_frame; }
  bool IsPressed() const { return m_pressed; }
  bool IsDirty() const { return m_dirty; }
  bool HasPicture() const { return m_picture != nullptr; }
  ButtonKind GetKind() const { return m_kind; }
  const platform::ui::Rect& GetRect() const { return m_rect; }
  int GetCommandId() const { return m_commandId; }

 protected:
  // Whether the mouse operations apply (picture, target, shown).
  bool Live() const;
  // The picture's frame size (a quarter of its width, half its height).
  int FrameWidth() const;
  int FrameHeight() const;
  // The block of frame `frame` in row 0 (active) or 1 (inactive).
  platform::ui::Rect FrameBlock(int frame, int row) const;
  bool HasInactiveCopy() const { return m_offset.x > 0 || m_offset.y > 0; }
  platform::ui::Rect Offset(const platform::ui::Rect& r) const;

  int m_frame = kFrameNormal;
  bool m_dirty = false;
  bool m_pressed = false;
  bool m_visible = true;
  ButtonKind m_kind = ButtonKind::Push;
  platform::ui::Rect m_rect;
  platform::ui::Rect m_previous;
  platform::ui::Rect m_erase;
  platform::ui::Point m_offset;
  const platform::Surface* m_picture = nullptr;
  std::unique_ptr<platform::Surface> m_ownPicture;
  const platform::Surface* m_background = nullptr;
  platform::Surface* m_target = nullptr;
  platform::ui::CWndBase* m_owner = nullptr;
  int m_commandId = 0;
};

// A picture button with a one-line text label; it keeps both ends of its face when it is
// narrower or wider than a state frame.
class CIconButton : public CImageButton {
 public:
  platform::ui::Rect SetRect(const platform::ui::Rect& rect, Redraw redraw) override;
  void Draw() override;
  // Sets the label (system code page) and marks the button dirty.
  void SetLabel(std::string_view text);
  // The label's colour (0xAARRGGBB).
  void SetLabelColour(platform::Argb colour);
  const std::string& GetLabel() const { return m_label; }

 private:
  // Draws the face of frame `frame`, row `row`, into `to`.
  void DrawFace(int row, const platform::ui::Rect& to);

  std::string m_label;
  platform::Argb m_labelColour = 0xFF1F2937u;
};

// The union of two rectangles (an empty one adds nothing).
platform::ui::Rect UnionRect(const platform::ui::Rect& a, const platform::ui::Rect& b);
