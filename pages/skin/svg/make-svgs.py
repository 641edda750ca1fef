#!/usr/bin/env python3
"""Writes the skin's SVG picture sources (the build draws each into the PNG of its name).

Both families are one design in two palettes: the enterprise skin (no suffix) has a deep slate
caption band with light text, the personal skin ("2" before the extension) a white caption band
with ink text. Every picture keeps the layout the program reads:

  win_edge   the frame: two stacked halves (active above, inactive below) of 64 x 64; rows 0-53
             the caption band (uniform along the row, it is stretched), 54-61 the borders, 62-63
             the bottom band; margins 2, 54, 2, 2
  win_*      caption buttons: four state frames (normal, hover, pressed, disabled) of 34 x 54 in
             two rows (active, inactive)
  ico        the caption's mark and name: four equal frames of 150 x 54 in two rows
  tool_bg    the toolbar background: 8 x 100, the active 50 rows above the inactive ones
  tabs       four state frames of 85 x 39 in two rows; frame 2 is also the selected tab

Run it after changing the palette or a shape: python3 make-svgs.py (writes beside itself).
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'DejaVu Sans', sans-serif"

# One palette per family; each colour pair is (active, inactive).
FAMILIES = {
    "": {  # enterprise
        "caption": ("#26324a", "#3b4456"),
        "border": ("#1b2436", "#4a5366"),
        "border_in": ("#26324a", "#3b4456"),
        "hairline": ("#26324a", "#3b4456"),
        "glyph": ("#c9d1e0", "#8c95a6"),
        "glyph_hover": ("#ffffff", "#c9d1e0"),
        "hover": ("#ffffff", "#ffffff"), "hover_alpha": (0.10, 0.06),
        "press_alpha": (0.18, 0.10),
        "tab": ("#b8c2d6", "#8c95a6"),
        "tab_hover": ("#ffffff", "#b8c2d6"),
        "tab_on": ("#ffffff", "#d5dae4"),
        "accent": ("#6f9bff", "#7d869a"),
        "mark": ("#3f73e6", "#5b6477"),
        "name": ("#ffffff", "#c9d1e0"),
        "tag_bg": ("#3a4868", "#495266"), "tag": ("#c9d6f5", "#a3abbb"),
        "tag_text": "企业版",
    },
    "2": {  # personal
        "caption": ("#ffffff", "#f7f8fa"),
        "border": ("#c3c9d3", "#d8dce3"),
        "border_in": ("#f4f5f7", "#f4f5f7"),
        "hairline": ("#e3e6eb", "#e6e9ed"),
        "glyph": ("#4e5561", "#a3a9b4"),
        "glyph_hover": ("#1f2329", "#868d99"),
        "hover": ("#1f2329", "#1f2329"), "hover_alpha": (0.06, 0.04),
        "press_alpha": (0.11, 0.07),
        "tab": ("#4e5561", "#9aa1ad"),
        "tab_hover": ("#1f2329", "#868d99"),
        "tab_on": ("#2b63d9", "#7d8596"),
        "accent": ("#2b63d9", "#b4bccb"),
        "mark": ("#2b63d9", "#aab2c0"),
        "name": ("#1f2329", "#868d99"),
        "tag_bg": ("#eaf0fc", "#eef0f3"), "tag": ("#2b63d9", "#8d95a3"),
        "tag_text": "个人版",
    },
}
CLOSE_RED = "#e5484d"
CLOSE_RED_PRESSED = "#c93b40"

TABS = [("webmag", "杂志商城"), ("webbook", "图书商城"), ("myBook", "我的书架"), ("read", "正在阅读")]


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def write(name, text):
    with open(os.path.join(HERE, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def edge(p):
    out = []
    for row in range(2):
        y = row * 64
        out.append(f'  <rect x="0" y="{y}" width="64" height="64" fill="{p["caption"][row]}"/>\n')
        # The caption's last row separates it from the pages below.
        out.append(f'  <rect x="0" y="{y + 53}" width="64" height="1" fill="{p["hairline"][row]}"/>\n')
        # Borders: an outer line and an inner line, the same on every side.
        out.append(f'  <rect x="0" y="{y + 54}" width="64" height="10" fill="{p["border_in"][row]}"/>\n')
        out.append(f'  <rect x="0" y="{y + 54}" width="1" height="10" fill="{p["border"][row]}"/>\n')
        out.append(f'  <rect x="63" y="{y + 54}" width="1" height="10" fill="{p["border"][row]}"/>\n')
        out.append(f'  <rect x="0" y="{y + 63}" width="64" height="1" fill="{p["border"][row]}"/>\n')
        # The outer line also runs down the caption band's sides and over its top.
        out.append(f'  <rect x="0" y="{y}" width="1" height="54" fill="{p["border"][row]}"/>\n')
        out.append(f'  <rect x="63" y="{y}" width="1" height="54" fill="{p["border"][row]}"/>\n')
        out.append(f'  <rect x="0" y="{y}" width="64" height="1" fill="{p["border"][row]}"/>\n')
    return svg(64, 128, "".join(out))


def glyph(kind, colour, cx, cy):
    s = f'stroke="{colour}" stroke-width="1.4" fill="none" stroke-linecap="round" stroke-linejoin="round"'
    if kind == "close":
        return (f'  <path d="M{cx - 5} {cy - 5} L{cx + 5} {cy + 5} M{cx + 5} {cy - 5} L{cx - 5} {cy + 5}" {s}/>\n')
    if kind == "max":
        return f'  <rect x="{cx - 5}" y="{cy - 5}" width="10" height="10" rx="1.5" {s}/>\n'
    if kind == "min":
        return f'  <path d="M{cx - 5} {cy + 0.5} L{cx + 5} {cy + 0.5}" {s}/>\n'
    # Settings: the outline of a gear of eight teeth round a hole, drawn with the same stroke
    # as the other glyphs.
    points = []
    for tooth in range(8):
        for angle, radius in ((-16, 5.6), (-9, 7.6), (9, 7.6), (16, 5.6)):
            a = math.radians(tooth * 45 + angle)
            points.append(f"{cx + radius * math.sin(a):.2f} {cy - radius * math.cos(a):.2f}")
    return (f'  <path d="M{" L".join(points)} Z" {s}/>\n'
            f'  <circle cx="{cx}" cy="{cy}" r="2.3" {s}/>\n')


def caption_button(kind, p):
    w, h = 34, 54
    out = []
    for row in range(2):
        for frame in range(4):
            x0, y0 = frame * w, row * h
            cx, cy = x0 + 17, y0 + 28
            colour = p["glyph"][row]
            if frame in (1, 2):
                if kind == "close":
                    fill = CLOSE_RED if frame == 1 else CLOSE_RED_PRESSED
                    alpha = 1.0 if row == 0 else 0.85
                    colour = "#ffffff"
                else:
                    fill = p["hover"][row]
                    alpha = p["hover_alpha"][row] if frame == 1 else p["press_alpha"][row]
                    colour = p["glyph_hover"][row]
                out.append(f'  <rect x="{x0 + 2}" y="{cy - 15}" width="30" height="30" rx="7" '
                           f'fill="{fill}" fill-opacity="{alpha}"/>\n')
            opacity = ' opacity="0.4"' if frame == 3 else ""
            out.append(f'  <g{opacity}>\n{glyph(kind, colour, cx, cy)}  </g>\n')
    return svg(4 * w, 2 * h, "".join(out))


def icon(p):
    w, h = 150, 54
    out = []
    for row in range(2):
        for frame in range(4):
            x0, y0 = frame * w, row * h
            top = y0 + 15
            out.append(
                f'  <rect x="{x0}" y="{top}" width="26" height="26" rx="7" fill="{p["mark"][row]}"/>\n'
                f'  <path d="M{x0 + 5.5} {top + 7.4} C{x0 + 8.4} {top + 6.4} {x0 + 11} {top + 6.8} '
                f'{x0 + 13} {top + 8.3} C{x0 + 15} {top + 6.8} {x0 + 17.6} {top + 6.4} {x0 + 20.5} '
                f'{top + 7.4} V{top + 18.9} C{x0 + 17.6} {top + 17.9} {x0 + 15} {top + 18.3} {x0 + 13} '
                f'{top + 19.8} C{x0 + 11} {top + 18.3} {x0 + 8.4} {top + 17.9} {x0 + 5.5} {top + 18.9} Z" '
                f'fill="#ffffff"/>\n'
                f'  <path d="M{x0 + 13} {top + 8.3} V{top + 19.6}" stroke="{p["mark"][row]}" '
                f'stroke-width="1.3"/>\n'
                f'  <text x="{x0 + 35}" y="{y0 + 34}" font-family="{FONT}" font-size="16" '
                f'font-weight="700" fill="{p["name"][row]}">Muravel</text>\n'
                f'  <rect x="{x0 + 108}" y="{y0 + 19}" width="40" height="18" rx="9" '
                f'fill="{p["tag_bg"][row]}"/>\n'
                f'  <text x="{x0 + 128}" y="{y0 + 32}" font-family="{FONT}" font-size="11" '
                f'text-anchor="middle" fill="{p["tag"][row]}">{p["tag_text"]}</text>\n')
    return svg(4 * w, 2 * h, "".join(out))


def tool_bg(p):
    # The caption band's first 50 rows, the outer line on top included, so that the toolbar
    # disappears into the caption.
    out = []
    for row in range(2):
        y = row * 50
        out.append(f'  <rect x="0" y="{y}" width="8" height="50" fill="{p["caption"][row]}"/>\n'
                   f'  <rect x="0" y="{y}" width="8" height="1" fill="{p["border"][row]}"/>\n')
    return svg(8, 100, "".join(out))


def tab(label, p):
    w, h = 85, 39
    out = []
    text_w = 15 * len(label)
    for row in range(2):
        for frame in range(4):
            x0, y0 = frame * w, row * h
            colour = p["tab"][row]
            if frame == 1:
                out.append(f'  <rect x="{x0 + 6}" y="{y0 + 4}" width="{w - 12}" height="28" rx="8" '
                           f'fill="{p["hover"][row]}" fill-opacity="{p["hover_alpha"][row]}"/>\n')
                colour = p["tab_hover"][row]
            if frame == 2:
                colour = p["tab_on"][row]
                out.append(f'  <rect x="{x0 + (w - text_w) / 2}" y="{y0 + 35}" width="{text_w}" '
                           f'height="3" rx="1.5" fill="{p["accent"][row]}"/>\n')
            opacity = ' fill-opacity="0.45"' if frame == 3 else ""
            out.append(f'  <text x="{x0 + w / 2}" y="{y0 + 23.5}" font-family="{FONT}" '
                       f'font-size="15" text-anchor="middle" fill="{colour}"{opacity}>{label}</text>\n')
    return svg(4 * w, 2 * h, "".join(out))


def main():
    for suffix, p in FAMILIES.items():
        write(f"win_edge{suffix}.png", edge(p))
        for kind in ("close", "max", "min", "set"):
            write(f"win_{kind}{suffix}.png", caption_button(kind, p))
        write(f"ico{suffix}.png", icon(p))
        write(f"tool_bg{suffix}.PNG", tool_bg(p))
        for name, label in TABS:
            write(f"{name}{suffix}.png", tab(label, p))


if __name__ == "__main__":
    main()
