"""Pictures, content folders and issue files of the demo catalogue, made on demand and cached.

Layout of the data folder:
  covers/<type>_<pid>/     cover.jpg, cover_s.jpg and a stamp (made in batches: the store pages
                           show dozens at once)
  pictures/<type>_<pid>/   p001.jpg ... and a stamp
  content/<type>_<pid>/    the folder that becomes the issue's container
  issues/<type>_<pid>.exe  the issue file made by muravel-pack, with <key>.stamp beside it

Every product is made under a per-issue lock, into a temporary name that is renamed when complete,
and remade only when its stamp (catalogue version, sizes and times of the program file and of
muravel-pack) no longer matches. A background thread may prepare everything after start-up while
requests make what they need first.
"""

import html
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import threading

from . import catalogue, png

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(HERE, "make_pictures.py")

COVER_SIZE = (300, 400)
SMALL_COVER_SIZE = (120, 160)
PAGE_SIZE = (480, 640)
PREVIEW_PAGES = 16      # what a reader who has not bought a paid issue may see
PACK_TIMEOUT = 120      # seconds for one muravel-pack run
PICTURE_TIMEOUT = 120   # seconds for the pictures of one issue


def default_program():
    for preset in ("release", "debug"):
        path = os.path.join(REPO, "build", preset, "app", "main", "muravel")
        if os.path.isfile(path):
            return path
    return os.path.join(REPO, "build", "release", "app", "main", "muravel")


def default_pack():
    env = os.environ.get("MURAVEL_PACK")
    if env:
        return env
    for preset in ("release", "debug"):
        path = os.path.join(REPO, "build", preset, "tools", "muravel-pack", "muravel-pack")
        if os.path.isfile(path):
            return path
    return shutil.which("muravel-pack") or os.path.join(
        REPO, "build", "release", "tools", "muravel-pack", "muravel-pack")


def _file_id(path):
    try:
        st = os.stat(path)
        return [st.st_size, st.st_mtime_ns]
    except OSError:
        return None


def _picture_python():
    """An interpreter that has PIL: this one, else the system's (a virtual environment or a
    private Python installation often lacks the Debian package), else None."""
    if importlib.util.find_spec("PIL") is not None:
        return sys.executable
    for candidate in ("/usr/bin/python3", shutil.which("python3")):
        if candidate and os.path.isfile(candidate):
            try:
                subprocess.run([candidate, "-c", "import PIL"], check=True, timeout=20,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return candidate
            except (OSError, subprocess.SubprocessError):
                pass
    return None


def _link_or_copy(src, dst):
    # Pictures are never rewritten in place (a new set replaces the folder), so a hard link is safe.
    try:
        os.link(src, dst)
    except OSError:
        shutil.copyfile(src, dst)


# The issue's own view pages: a slim bar (close, go to the shelf, log in, buy) over the pages.
VIEW_CSS = (
    "*{box-sizing:border-box}body{margin:0;background:#2b2d31;color:#eee;"
    "font:14px 'Noto Sans CJK SC','WenQuanYi Micro Hei',sans-serif}"
    ".bar{position:sticky;top:0;z-index:2;display:flex;align-items:center;gap:12px;"
    "height:52px;padding:0 16px;background:rgba(24,25,28,.94);"
    "border-bottom:1px solid #3a3c42}"
    ".t{flex:1;min-width:0;display:flex;align-items:baseline;gap:10px;white-space:nowrap;"
    "overflow:hidden}.t b{font-size:16px;overflow:hidden;text-overflow:ellipsis}"
    ".t span{color:#aab}.badge{font-size:12px;padding:2px 8px;border-radius:10px;"
    "background:#ffb84d22;color:#ffc46b!important}.badge.whole{background:#5fd08f22;"
    "color:#7ee0a5!important}nav{display:flex;gap:8px}"
    ".btn{font:inherit;font-size:13px;color:#eee;background:#3a3c43;border:0;"
    "border-radius:8px;padding:7px 14px;cursor:pointer;text-decoration:none}"
    ".btn:hover{background:#4a4d56}.btn.buy{background:#e8573f;color:#fff}"
    ".btn.buy:hover{background:#f06a52}"
    "main{padding:20px 0 40px;text-align:center}"
    ".page{position:relative;width:min(480px,92vw);margin:0 auto 18px}"
    ".page img{display:block;width:100%;height:auto;border-radius:3px;box-shadow:0 6px 24px #0008}"
    ".no{position:absolute;right:-34px;bottom:4px;color:#889;font-size:12px}"
    ".note{margin:8px auto;max-width:480px;padding:22px;border-radius:12px;background:#383a40;"
    "display:flex;flex-direction:column;gap:14px;align-items:center;font-size:15px}")
VIEW_JS = (
    "(function(){var type=%s,sort=%s;"
    "function call(n,a){try{var x=window.external;"
    "if(x&&typeof x[n]==='function')return x[n].apply(x,a||[]);}catch(e){}return false;}"
    "document.getElementById('close').onclick=function(){call('C_Close');};"
    "document.getElementById('shelf').onclick=function(){call('C_GoShelf',[type,sort]);};"
    "document.getElementById('login').onclick=function(){call('ShowLoginDlg');};"
    "})();")


def _ascii_title(issue):
    return f"{issue.type.upper()} {issue.pid}"


class IssueFactory:
    def __init__(self, data_dir, program=None, pack=None):
        self.data_dir = data_dir
        self.program = os.path.abspath(program or default_program())
        self.pack = os.path.abspath(pack or default_pack())
        self.python = _picture_python()
        self._locks = {i.key: threading.Lock() for i in catalogue.ISSUES}
        self._covers_lock = threading.Lock()
        # The address of the store serving the pages, written into the issues' view pages for
        # their way to buy (the issue file is made by the store it is bought from).
        self.store_base = "http://127.0.0.1:8180"
        self._errors = {}
        self._errors_lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = None

    # -- state ---------------------------------------------------------------------------------

    def missing_reason(self):
        """Why issue files cannot be made, or "" when they can."""
        if not os.path.isfile(self.pack) or not os.access(self.pack, os.X_OK):
            return (f"muravel-pack not found at {self.pack} (build it: cmake --build --preset "
                    "release, or give --pack PATH)")
        if not os.path.isfile(self.program):
            return (f"program file not found at {self.program} (build it, or give "
                    "--program PATH)")
        return ""

    def picture_mode(self):
        return "PIL" if self.python else "plain PNG (PIL missing: install python3-pil)"

    def last_error(self, issue):
        with self._errors_lock:
            return self._errors.get(issue.key, "")

    def _set_error(self, issue, text):
        with self._errors_lock:
            if text:
                self._errors[issue.key] = text
            else:
                self._errors.pop(issue.key, None)

    # -- pictures ----------------------------------------------------------------------------

    def picture_dir(self, issue):
        return os.path.join(self.data_dir, "pictures", issue.key)

    def _picture_stamp(self):
        return f"{catalogue.CATALOGUE_VERSION} {'pil' if self.python else 'plain'}\n"

    def _pictures_current(self, folder):
        try:
            with open(os.path.join(folder, "stamp"), encoding="utf-8") as f:
                return f.read() == self._picture_stamp()
        except OSError:
            return False

    def _cover_jobs(self, issue, folder):
        price = f"¥{issue.price}" if issue.paid else "免费"
        ascii_title = [_ascii_title(issue), issue.date.encode("ascii", "ignore").decode(),
                       issue.price if issue.paid else "FREE"]
        if issue.type == "book":
            extra = [issue.author or "演示书局 编", price]
        else:
            extra = [issue.rec_content.removeprefix("本期推荐：").rstrip("。"), price]
        job = {"colour": list(issue.colour), "lines": [issue.name, issue.date, price],
               "ascii": ascii_title, "kind": "cover", "style": issue.type,
               "seed": int(issue.pid), "extra": extra}
        return [dict(job, path=os.path.join(folder, "cover.jpg"), width=COVER_SIZE[0],
                     height=COVER_SIZE[1]),
                dict(job, path=os.path.join(folder, "cover_s.jpg"), width=SMALL_COVER_SIZE[0],
                     height=SMALL_COVER_SIZE[1])]

    def _picture_jobs(self, issue, folder):
        jobs = []
        for n in range(1, issue.pages + 1):
            jobs.append({"path": os.path.join(folder, f"p{n:03d}.jpg"), "width": PAGE_SIZE[0],
                         "height": PAGE_SIZE[1], "colour": list(issue.colour),
                         "lines": [f"{issue.name} {issue.date}"],
                         "ascii": [_ascii_title(issue)], "kind": "page", "number": n,
                         "style": issue.type, "seed": int(issue.pid),
                         "extra": [t.strip("。") for t in issue.rec_content.split("：")[-1:]]
                         + [issue.description.rstrip("。")]})
        return jobs

    def _run_generator(self, jobs):
        if self.python:
            try:
                subprocess.run([self.python, GENERATOR], input=json.dumps(jobs).encode("utf-8"),
                               check=True, timeout=PICTURE_TIMEOUT, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            except subprocess.CalledProcessError as e:
                raise RuntimeError("picture generator failed: "
                                   + e.stderr.decode("utf-8", "replace").strip()[-400:])
            except (OSError, subprocess.SubprocessError) as e:
                raise RuntimeError(f"picture generator failed: {e}")
        else:
            for job in jobs:
                with open(job["path"], "wb") as f:
                    f.write(png.plain_picture(job["width"], job["height"],
                                              tuple(job["colour"]), job["kind"] == "cover"))

    # -- covers --------------------------------------------------------------------------------

    def cover_dir(self, issue):
        return os.path.join(self.data_dir, "covers", issue.key)

    def ensure_covers(self, wanted):
        """Makes the missing covers of the issues in one generator run. Raises RuntimeError."""
        missing = [i for i in wanted if not self._pictures_current(self.cover_dir(i))]
        if not missing:
            return
        with self._covers_lock:
            missing = [i for i in missing if not self._pictures_current(self.cover_dir(i))]
            if not missing:
                return
            jobs = []
            for issue in missing:
                tmp = self.cover_dir(issue) + ".tmp"
                shutil.rmtree(tmp, ignore_errors=True)
                os.makedirs(tmp)
                jobs += self._cover_jobs(issue, tmp)
            self._run_generator(jobs)
            for issue in missing:
                folder = self.cover_dir(issue)
                with open(os.path.join(folder + ".tmp", "stamp"), "w", encoding="utf-8") as f:
                    f.write(self._picture_stamp())
                shutil.rmtree(folder, ignore_errors=True)
                os.replace(folder + ".tmp", folder)

    def cover_path(self, issue, small=False):
        self.ensure_covers([issue])
        return os.path.join(self.cover_dir(issue), "cover_s.jpg" if small else "cover.jpg")

    # -- pages ---------------------------------------------------------------------------------

    def ensure_pictures(self, issue):
        """The folder of the issue's pictures, made when missing. Raises RuntimeError."""
        folder = self.picture_dir(issue)
        if self._pictures_current(folder):
            return folder
        with self._locks[issue.key]:
            return self._make_pictures(issue, folder)

    def _make_pictures(self, issue, folder):
        if self._pictures_current(folder):
            return folder
        tmp = folder + ".tmp"
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        self._run_generator(self._picture_jobs(issue, tmp))
        with open(os.path.join(tmp, "stamp"), "w", encoding="utf-8") as f:
            f.write(self._picture_stamp())
        shutil.rmtree(folder, ignore_errors=True)
        os.replace(tmp, folder)
        return folder

    def page_path(self, issue, number):
        """The picture of page `number` (1-based). Raises RuntimeError."""
        return os.path.join(self.ensure_pictures(issue), f"p{number:03d}.jpg")

    # -- content folder ----------------------------------------------------------------------

    def content_dir(self, issue):
        return os.path.join(self.data_dir, "content", issue.key)

    def _content_files(self, issue):
        """name -> text of the generated (non-picture) files of the container."""
        pages = [f"p{n:03d}.jpg" for n in range(1, issue.pages + 1)]
        entries = "\n".join(
            f'<page id="{n}" src="{name}" width="{PAGE_SIZE[0]}" height="{PAGE_SIZE[1]}"/>'
            for n, name in enumerate(pages, 1))
        stream = (
            '<?xml version="1.0" encoding="utf-8"?>\n<XML>\n<configs>\n'
            f'<config RW="0" AllowSeeNumbers="{issue.pages}" price="" userprice="" '
            f'pid="{issue.pid}" type="{issue.type}" name="{html.escape(issue.name)}" '
            f'date="{html.escape(issue.date)}" pages="{issue.pages}"/>\n'
            f"</configs>\n<pages>\n{entries}\n</pages>\n</XML>\n")

        store = self.store_base.rstrip("/")
        section = "book" if issue.type == "book" else "magazine"
        buy_url = (f"{store}/{section}/buy_client.php?vs=1&type={issue.type}&pid={issue.pid}")
        title = f"{issue.name} {issue.date}"

        def view(names, note, preview):
            # The pictures' size keeps each page's place while it loads, so that the pages
            # below do not jump and a page further down can be scrolled to at once.
            imgs = "\n".join(f'<div class="page"><img src="{n}" alt="第{i}页" loading="lazy" '
                             f'width="{PAGE_SIZE[0]}" height="{PAGE_SIZE[1]}">'
                             f'<span class="no">{i}</span></div>'
                             for i, n in enumerate(names, 1))
            buy = (f'<a class="btn buy" id="buy" href="{html.escape(buy_url)}" '
                   f'rel="noreferrer">购买全本 ¥{html.escape(issue.price)}</a>'
                   if preview else "")
            badge = (f'<span class="badge">试读 {len(names)}/{issue.pages} 页</span>'
                     if preview else f'<span class="badge whole">共 {issue.pages} 页</span>')
            return (
                "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                '<meta name="referrer" content="no-referrer">'
                f"<title>{html.escape(title)}</title>\n<style>{VIEW_CSS}</style></head>\n"
                '<body>\n<header class="bar">'
                f'<div class="t"><b>{html.escape(issue.name)}</b>'
                f'<span>{html.escape(issue.date)}</span>{badge}</div>'
                f'<nav>{buy}<button class="btn" id="login" type="button">登录</button>'
                '<button class="btn" id="shelf" type="button">去书架</button>'
                '<button class="btn close" id="close" type="button" title="关闭">关闭</button>'
                "</nav></header>\n<main>\n"
                f"{imgs}\n{note}</main>\n"
                f"<script>{VIEW_JS % (json.dumps(issue.type), json.dumps(issue.sort_id))}</script>"
                "</body></html>\n")

        preview = pages[:PREVIEW_PAGES]
        paid_preview = issue.paid and len(pages) > len(preview)
        note1 = (f'<div class="note" id="preview-end">试读结束，购买后可阅读全部{len(pages)}页'
                 f'<a class="btn buy" href="{html.escape(buy_url)}" rel="noreferrer">'
                 f'购买全本 ¥{html.escape(issue.price)}</a></div>\n' if paid_preview else "")
        return {"stream": stream, "view1.html": view(preview, note1, paid_preview),
                "view2.html": view(pages, "", False)}

    def ensure_content(self, issue):
        """The content folder of the issue, made when missing. Raises RuntimeError."""
        pictures = self.ensure_pictures(issue)
        folder = self.content_dir(issue)
        # The view pages carry the store's address: pages made for plain HTTP are made again for
        # a store that serves HTTPS (a new port alone keeps them, as tests restart stores).
        stamp = f"{catalogue.CATALOGUE_VERSION} {self._scheme()} {self._picture_stamp()}"
        stamp_path = os.path.join(self.data_dir, "content", issue.key + ".stamp")
        with self._locks[issue.key]:
            try:
                with open(stamp_path, encoding="utf-8") as f:
                    if f.read() == stamp and os.path.isdir(folder):
                        return folder
            except OSError:
                pass
            tmp = folder + ".tmp"
            shutil.rmtree(tmp, ignore_errors=True)
            os.makedirs(tmp)
            for name, text in self._content_files(issue).items():
                with open(os.path.join(tmp, name), "w", encoding="utf-8", newline="\n") as f:
                    f.write(text)
            _link_or_copy(self.cover_path(issue), os.path.join(tmp, "coverFlash.jpg"))
            for n in range(1, issue.pages + 1):
                name = f"p{n:03d}.jpg"
                _link_or_copy(os.path.join(pictures, name), os.path.join(tmp, name))
            shutil.rmtree(folder, ignore_errors=True)
            os.replace(tmp, folder)
            with open(stamp_path, "w", encoding="utf-8") as f:
                f.write(stamp)
            return folder

    # -- issue files -------------------------------------------------------------------------

    def issue_path(self, issue):
        return os.path.join(self.data_dir, "issues", issue.key + ".exe")

    def pack_arguments(self, issue, folder, out):
        args = [self.pack, "issue", "--program", self.program, "--folder", folder, "--out", out,
                "--pid", issue.pid, "--name", issue.name, "--date", issue.date,
                "--type", issue.type, "--price-flag", issue.price_flag,
                "--reader-kind", issue.reader_kind]
        if issue.paid:
            args += ["--price", issue.price]
        args += ["--sort-id", issue.sort_id, "--open-at-first-start", issue.open_at_first_start]
        return args

    def _scheme(self):
        return self.store_base.split(":", 1)[0]

    def _issue_stamp(self, issue):
        return json.dumps({"catalogue": catalogue.CATALOGUE_VERSION,
                           "program": [self.program, _file_id(self.program)],
                           "pack": [self.pack, _file_id(self.pack)],
                           "pictures": self._picture_stamp(), "key": issue.key,
                           "scheme": self._scheme()})

    def ready_issue_file(self, issue):
        """The path of a current issue file, or None; makes nothing."""
        path = self.issue_path(issue)
        try:
            with open(path + ".stamp", encoding="utf-8") as f:
                if f.read() == self._issue_stamp(issue) and os.path.isfile(path):
                    return path
        except OSError:
            pass
        return None

    def ensure_issue_file(self, issue):
        """(path, "") once the issue file exists, else (None, why)."""
        path = self.ready_issue_file(issue)
        if path:
            return path, ""
        reason = self.missing_reason()
        if reason:
            return None, reason
        try:
            folder = self.ensure_content(issue)
            with self._locks[issue.key]:
                path = self.ready_issue_file(issue)
                if path:
                    return path, ""
                path = self.issue_path(issue)
                # Taken before the run: a program rebuilt meanwhile makes the stamp stale.
                stamp = self._issue_stamp(issue)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                tmp = path + ".tmp"
                try:
                    os.remove(tmp)
                except FileNotFoundError:
                    pass
                done = subprocess.run(self.pack_arguments(issue, folder, tmp),
                                      timeout=PACK_TIMEOUT, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
                if done.returncode != 0 or not os.path.isfile(tmp):
                    out = done.stdout.decode("utf-8", "replace").strip()[-400:]
                    raise RuntimeError(f"muravel-pack failed (exit {done.returncode}): {out}")
                os.replace(tmp, path)
                with open(path + ".stamp", "w", encoding="utf-8") as f:
                    f.write(stamp)
            self._set_error(issue, "")
            return path, ""
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            self._set_error(issue, str(e))
            return None, str(e)

    def exe_size(self, issue):
        path = self.ready_issue_file(issue)
        return os.path.getsize(path) if path else 0

    # -- background preparation --------------------------------------------------------------

    def start_background(self, log=print):
        def run():
            made = failed = 0
            try:
                self.ensure_covers(catalogue.ISSUES)
            except RuntimeError as e:
                log(f"demo-store: covers: {e}")
            for issue in catalogue.ISSUES:
                if self._stop.is_set():
                    return
                if not issue.prebuild:
                    continue  # made when first asked for
                try:
                    self.ensure_pictures(issue)
                except RuntimeError as e:
                    log(f"demo-store: pictures of {issue.key}: {e}")
                    failed += 1
                    continue
                if not self.missing_reason():
                    path, why = self.ensure_issue_file(issue)
                    if path:
                        made += 1
                    else:
                        failed += 1
                        log(f"demo-store: issue file {issue.key}: {why}")
            if not self.missing_reason():
                log(f"demo-store: issue files ready: {made}, failed: {failed}")
        self._thread = threading.Thread(target=run, name="prepare", daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
