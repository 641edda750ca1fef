#!/usr/bin/env python3
"""Draws the demo catalogue's pictures (covers and pages) with PIL.

Reads a JSON list of jobs on standard input, one per picture:
  {"path": OUT, "width": W, "height": H, "colour": [R, G, B], "lines": [TEXT, ...],
   "ascii": [TEXT, ...], "kind": "cover" | "page", "number": N,
   "style": "mag" | "book", "seed": N, "extra": [TEXT, ...]}
Covers are drawn from the seed alone, so the same job gives the same picture every time.
and writes each picture as JPEG (quality 80). "ascii" replaces "lines" when no font for Chinese
text is installed. Prints one line "made N" at the end; exits 2 when PIL is missing.
"""

import json
import os
import random
import sys

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    print("PIL is not installed (Debian package python3-pil)", file=sys.stderr)
    sys.exit(2)

CJK_BOLD_FONTS = (
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2),   # index 2: simplified Chinese
    ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0),
)
CJK_FONTS = (
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
)
LATIN_FONTS = ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",)


def load_font(size):
    for path in CJK_FONTS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size), True
    for path in LATIN_FONTS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size), False
    return ImageFont.load_default(), False


_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = load_font(size)
    return _fonts[size]


def bold_font(size):
    key = ("bold", size)
    if key not in _fonts:
        for path, index in CJK_BOLD_FONTS:
            if os.path.exists(path):
                _fonts[key] = (ImageFont.truetype(path, size, index=index), True)
                break
        else:
            _fonts[key] = font(size)
    return _fonts[key]


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def fitted(draw, text, width, start, bold=True):
    """The largest font (from start down) in which text fits width."""
    size = start
    while size > 10:
        fnt, _ = (bold_font if bold else font)(size)
        left, _, right, _ = draw.textbbox((0, 0), text, font=fnt)
        if right - left <= width:
            return fnt
        size -= 2
    return (bold_font if bold else font)(10)[0]


def draw_cover(job, w, h, lines, cjk):
    """A magazine or book cover at 300 x 400, drawn from the job's seed."""
    rnd = random.Random(job.get("seed", 0))
    colour = tuple(job["colour"])
    dark = mix(colour, (0, 0, 0), 0.45)
    light = mix(colour, (255, 255, 255), 0.55)
    img = Image.new("RGB", (w, h), colour)
    draw = ImageDraw.Draw(img, "RGBA")
    for y in range(h):  # a calm vertical gradient
        draw.line((0, y, w, y), fill=mix(colour, dark, y / h * 0.8))
    title = lines[0] if lines else ""
    extra = job.get("extra", []) if cjk else []
    if job.get("style") == "book":
        # Overlapping soft shapes in the upper part, a paper panel with the title below.
        for _ in range(5):
            r = rnd.randint(w // 6, w // 2)
            x, y = rnd.randint(-r // 2, w), rnd.randint(-r // 2, h // 2)
            tint = mix(colour, (255, 255, 255) if rnd.random() < 0.6 else (0, 0, 0),
                       rnd.uniform(0.15, 0.45))
            if rnd.random() < 0.5:
                draw.ellipse((x - r, y - r, x + r, y + r), fill=tint + (150,))
            else:
                draw.rectangle((x - r, y - r // 2, x + r // 2, y + r), fill=tint + (140,))
        for n in range(rnd.randint(3, 6)):
            y = rnd.randint(20, h // 2)
            draw.line((rnd.randint(0, w // 3), y, rnd.randint(2 * w // 3, w), y),
                      fill=light + (120,), width=2)
        panel = (18, int(h * 0.56), w - 18, h - 44)
        draw.rectangle(panel, fill=(250, 247, 240))
        draw.rectangle((panel[0], panel[1], panel[0] + 6, panel[3]), fill=colour)
        room = panel[2] - panel[0] - 40
        fnt = fitted(draw, title, room, 40)
        if fnt.size < 28 and len(title) > 6:
            # A long title takes two lines rather than a small type.
            half = (len(title) + 1) // 2
            # Break after a closing ">" near the middle when there is one, not inside a tag.
            near = [i for i in range(max(1, half - 3), min(len(title), half + 4))
                    if title[i - 1] == ">"]
            cut = min(near, key=lambda i: abs(i - half)) if near else half
            first, second = title[:cut], title[cut:]
            fnt = min(fitted(draw, first, room, 28), fitted(draw, second, room, 28),
                      key=lambda f: f.size)
            draw.text((panel[0] + 22, panel[1] + 14), first, font=fnt, fill=(34, 30, 28))
            draw.text((panel[0] + 22, panel[1] + 22 + fnt.size), second, font=fnt,
                      fill=(34, 30, 28))
        else:
            draw.text((panel[0] + 22, panel[1] + 20), title, font=fnt, fill=(34, 30, 28))
        author = extra[0] if extra else (lines[1] if len(lines) > 1 else "")
        if author:
            small, _ = font(16)
            draw.text((panel[0] + 22, panel[3] - 34), author, font=small, fill=(110, 100, 90))
        mark, _ = font(13)
        mark_text = "演示出版社" if cjk else "DEMO PRESS"
        left, top, right, bottom = draw.textbbox((0, 0), mark_text, font=mark)
        draw.text(((w - (right - left)) // 2, h - 30), mark_text, font=mark,
                  fill=(255, 255, 255, 210))
    else:
        # Masthead at the top, big shapes for a cover picture, headlines near the bottom.
        cx, cy = rnd.randint(w // 4, 3 * w // 4), rnd.randint(h // 2, 3 * h // 4)
        for n in range(rnd.randint(3, 5), 0, -1):
            r = n * rnd.randint(26, 40)
            draw.ellipse((cx - r, cy - r, cx + r, cy + r),
                         fill=mix(colour, (255, 255, 255), 0.12 * n) + (90,))
        for _ in range(rnd.randint(2, 4)):
            x = rnd.randint(0, w)
            draw.polygon(((x, h), (x + rnd.randint(40, 120), rnd.randint(h // 2, h)),
                          (x + rnd.randint(130, 220), h)), fill=dark + (160,))
        fnt = fitted(draw, title, w - 36, 64)
        draw.text((18, 14), title, font=fnt, fill=(255, 255, 255))
        left, top, right, bottom = draw.textbbox((18, 14), title, font=fnt)
        issue = lines[1] if len(lines) > 1 else ""
        small, _ = font(15)
        draw.line((18, bottom + 10, w - 18, bottom + 10), fill=(255, 255, 255, 180), width=2)
        if issue:
            draw.text((18, bottom + 16), issue, font=small, fill=(255, 255, 255, 230))
        y = h - 28 - 34 * len(extra[:2])
        for n, text in enumerate(extra[:2]):
            band = (0, 0, 0, 110) if n == 0 else (0, 0, 0, 70)
            hfnt = fitted(draw, text, w - 56, 22 if n == 0 else 18)
            l2, t2, r2, b2 = draw.textbbox((0, 0), text, font=hfnt)
            draw.rectangle((18, y - 4, 18 + (r2 - l2) + 20, y + (b2 - t2) + 10), fill=band)
            draw.text((28, y - t2 + 2), text, font=hfnt, fill=(255, 255, 255))
            y += 34
    return img


def centred(draw, y, text, fnt, fill, width):
    left, top, right, bottom = draw.textbbox((0, 0), text, font=fnt)
    draw.text(((width - (right - left)) // 2, y), text, font=fnt, fill=fill)
    return y + (bottom - top) + 12


BOOK_CHAPTERS = ("初见", "远行", "旧信", "归途", "灯火", "余音", "回声")
MAG_SECTIONS = ("封面故事", "专题", "访谈", "观察", "图说", "生活", "随笔", "读者来信")


def draw_page(job, w, h, lines, cjk, colour, small, big):
    """A page: running head, a headline, a picture drawn from the seed, two columns of text
    lines and the page number, large enough to check."""
    number = job.get("number", 0)
    rnd = random.Random(job.get("seed", 0) * 1000 + number)
    page = Image.new("RGB", (w, h), (250, 248, 242))
    draw = ImageDraw.Draw(page, "RGBA")
    m = w // 12
    draw.rectangle((0, 0, w, h // 8), fill=colour)
    for text in lines[:1]:
        centred(draw, h // 32, text, small, (255, 255, 255), w)
    y = h // 8 + 22
    if cjk:
        if job.get("style") == "book":
            chapter = (number - 1) // 4
            label = f"第{chapter + 1}章"
            head = BOOK_CHAPTERS[chapter % len(BOOK_CHAPTERS)] if number % 4 == 1 else \
                f"{BOOK_CHAPTERS[chapter % len(BOOK_CHAPTERS)]}（{(number - 1) % 4 + 1}）"
        else:
            label = MAG_SECTIONS[number % len(MAG_SECTIONS)]
            head = (job.get("extra") or ["本期专题"])[number % 2 if job.get("extra") else 0]
        lf, _ = font(13)
        draw.text((m, y), label, font=lf, fill=colour)
        hf = fitted(draw, head, w - 2 * m, 28)
        draw.text((m, y + 20), head, font=hf, fill=(40, 36, 32))
        y += 66
    # The picture: soft shapes in the issue's colour.
    pic = (m, y, w - m, y + h // 3)
    draw.rectangle(pic, fill=mix(colour, (255, 255, 255), 0.7))
    for _ in range(4):
        r = rnd.randint(20, 70)
        cx, cy = rnd.randint(pic[0], pic[2]), rnd.randint(pic[1], pic[3])
        draw.ellipse((max(pic[0], cx - r), max(pic[1], cy - r), min(pic[2], cx + r),
                      min(pic[3], cy + r)),
                     fill=mix(colour, (255, 255, 255), rnd.uniform(0.1, 0.5)))
    y = pic[3] + 22
    # Two columns of grey lines stand for the article.
    col = (w - 2 * m - 20) // 2
    bottom = h - h // 6
    for c in range(2):
        x = m + c * (col + 20)
        row = y
        while row < bottom:
            short = rnd.random() < 0.12
            draw.rectangle((x, row, x + (col * 2 // 3 if short else col), row + 4),
                           fill=(196, 192, 186))
            row += 14 + (10 if short else 0)
    centred(draw, h - h // 8, str(number), big, colour, w)
    return page


def make(job):
    w, h = job["width"], job["height"]
    colour = tuple(job["colour"])
    img = Image.new("RGB", (w, h), colour)
    draw = ImageDraw.Draw(img)
    big, cjk = font(max(12, w // 9))
    small, _ = font(max(10, w // 18))
    lines = job["lines"] if cjk else job.get("ascii", job["lines"])
    light = tuple(min(255, c + 70) for c in colour)
    if job.get("kind") == "cover" and job.get("style"):
        img = draw_cover(job, 300, 400, lines, cjk)
        if (w, h) != (300, 400):
            img = img.resize((w, h), Image.LANCZOS)
    elif job.get("kind") == "cover":
        draw.rectangle((0, h // 5, w, h // 5 + h // 4), fill=light)
        y = h // 5 + h // 20
        for n, text in enumerate(lines):
            y = centred(draw, y, text, big if n == 0 else small, (20, 20, 20), w)
        draw.rectangle((8, 8, w - 9, h - 9), outline=(255, 255, 255), width=3)
    else:
        img = draw_page(job, w, h, lines, cjk, colour, small, big)
    os.makedirs(os.path.dirname(job["path"]) or ".", exist_ok=True)
    tmp = job["path"] + ".tmp"
    img.save(tmp, "JPEG", quality=80)
    os.replace(tmp, job["path"])


def main():
    jobs = json.load(sys.stdin)
    for job in jobs:
        make(job)
    print(f"made {len(jobs)}")


if __name__ == "__main__":
    main()
