// The keyboard and assistive technology's way to the picture buttons of one owner window (the
// frame's caption buttons, the toolbar's tabs). The owner lists its buttons with a name and a
// role; while the owner window has the keyboard focus, the arrows move a focus between the shown
// buttons (Home and End to the ends), Enter or Space presses the focused one as a click would,
// and the focus is drawn as a ring over the owner's window (never into the owner's surfaces, so
// that the skin looks as before without it). The shown buttons are published to assistive
// technology as the owner's parts, with their states, whenever they changed.
// User-interface thread only.
#pragma once

#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/wnd.h"
#include "skin/ImageButton.h"

#include <string>
#include <string_view>
#include <vector>

// Tunables of the focus ring.
struct ButtonRowLook {
  platform::Argb ring = 0xFF2B63D9u;  // the ring (the pages' accent)
  platform::Argb gap = 0xFFFFFFFFu;   // a line inside it, so that it shows on any picture
  int ringWidth = 2;
  int gapWidth = 1;
};

class CButtonRow {
 public:
  // One button of the row, in reading order.
  struct Entry {
    CImageButton* button = nullptr;
    std::string name;  // system code page
    platform::ui::AccessRole role = platform::ui::AccessRole::PushButton;
  };

  explicit CButtonRow(platform::ui::CWndBase& owner, ButtonRowLook look = {});

  // The buttons, in reading order (labels are published but never take the focus).
  void SetEntries(std::vector<Entry> entries);
  // What the owner window is to assistive technology (a child window: its role and name; a
  // top-level keeps its own and names the row by `name`). Call once the window exists.
  void Attach(platform::ui::AccessRole role, std::string_view name);
  // A toggle button's state (the frame's maximise button: on while maximised).
  void SetOn(const CImageButton* button, bool on);

  // Gives the owner window the keyboard focus, on the checked tab or else the first button
  // that can take it; false when none can.
  bool TakeFocus();
  // Whether the owner window has the keyboard focus.
  bool HasFocus() const;
  // The button the focus lies on while the owner has it (null when none can take it).
  CImageButton* Focused() const;

  // The owner's handlers call these. OnKeyDown answers true for the keys it used.
  bool OnKeyDown(std::uintptr_t key);
  void OnSetFocus();
  void OnKillFocus();
  void OnAccessAction(int index);
  void OnAccessFocus(int index);
  // Draws the ring around the focused button onto the owner's window surface, when the owner
  // has the focus and its top-level is active.
  void PaintFocus(platform::Surface& surface) const;
  // Tells assistive technology the parts when they differ from what it was told last.
  void Publish();

 private:
  // Indexes of the entries that can take the focus now (shown buttons that are not labels).
  std::vector<int> Focusable() const;
  // Moves the focus to entry `index` and repaints the old and the new ring.
  void MoveTo(int index);
  // Presses entry `index` as a click would.
  void PressEntry(int index);
  // Repaints the ring's area of entry `index`.
  void InvalidateRing(int index) const;
  // The parts as they are now, and the entry each one stands for.
  std::vector<platform::ui::AccessPart> Parts(std::vector<int>* entries) const;

  platform::ui::CWndBase& m_owner;
  ButtonRowLook m_look;
  std::vector<Entry> m_entries;
  std::vector<const CImageButton*> m_on;    // toggle buttons that are on
  int m_focused = -1;                       // entry the focus lies on
  bool m_attached = false;
  std::vector<platform::ui::AccessPart> m_published;
  std::vector<int> m_publishedEntries;      // entry of each published part
};
