"""The bookshelf's native calls at 50,000 issues (bench/shelf.sh runs it under Xvfb): the real
program of the build (MURAVEL_BINARY_DIR) against the stand-in store, with 50,000 downloaded
magazines on its shelf (40,000 in one category), 100 recently read and 2,000 reading positions.
The shelf page is driven through the program's automation socket as a user would drive it: the
shelf shown, the big category and one of its later pages, a sort order, a search, the other tab
and back, the shelf shown again after the store. The program's bridge log times every native
call on the user-interface thread (the method, the page calls it queued and the answer handed
back) and the processor time the thread spent on it. Prints the longest call of each method,
both figures, and
  RATIO shelf_native_50k   200 ms / the longest processor time of a call (above 1: no call
                           keeps the window longer)
The processor time, because on a shared machine the wall-clock time of a call measures the other
programs' load as much as the call; on a machine of its own the two are close (the calls wait
for nothing but the setting they write).
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "journeys"))

from journey import Desktop, PAGE_MAG_STORE, PAGE_SHELF, WM_APP_NAVIGATE  # noqa: E402

COUNT = int(os.environ.get("SHELF_BENCH_NATIVE_RECORDS", "50000"))
BIG = COUNT * 4 // 5          # issues of the one big category
SHELF = "Bookshelf2.html"
GOAL_MS = 200.0
NAMES = ["城市风尚", "美食天地", "数码前沿", "财经周刊", "极客周刊", "星海观测", "山河行旅", "文史漫谈",
         "奔跑志", "健康生活", "居家设计", "商业观察"]


def cdata(value):
    return "<![CDATA[%s]]>" % value


def write_shelf(d, downloads):
    """MagShelf.xml with COUNT complete issues, MagNewRead.xml with 100 of them, ReadLog.ini with
    2,000 positions; every issue file exists (an empty file), or loading would drop the record."""
    data = os.path.join(d.data_folder, "Data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(downloads, exist_ok=True)
    images = os.path.join(d.data_folder, "Images", "mag")
    records = []
    for i in range(COUNT):
        pid = str(700000 + i)
        name = NAMES[i % len(NAMES)] + ("" if i % 3 else " 特辑")
        date = "%d年第%d期" % (2000 + i // 1000 % 27, 1 + i % 52)
        sort = "1" if i < BIG else "2348"[i % 4]
        save = os.path.join(downloads, "b%s.exe" % pid)
        open(save, "wb").close()
        records.append(
            "<booklist><id>%d</id>\r\n<pid>%s</pid>\r\n<sort_id>%s</sort_id>\r\n<name>%s</name>\r\n"
            "<date>%s</date>\r\n<pic1>%s</pic1>\r\n<downlen>1000</downlen>\r\n<filelen>1000</filelen>\r\n"
            "<down>2</down>\r\n<type>mag</type>\r\n<savepath>%s</savepath>\r\n</booklist>"
            % (i, pid, sort, cdata(name), date, os.path.join(images, pid + ".jpg"), cdata(save)))
    head = '<?xml version="1.0" encoding="utf-8"?>\r\n<api>\r\n'
    with open(os.path.join(data, "MagShelf.xml"), "wb") as f:
        f.write((head + "".join(records) + "</api>\r\n").encode("gbk"))
    with open(os.path.join(data, "MagNewRead.xml"), "wb") as f:
        f.write((head + "".join(records[:100]) + "</api>\r\n").encode("gbk"))
    exe = os.path.join(d.data_folder, "ExeFiles")
    os.makedirs(exe, exist_ok=True)
    with open(os.path.join(exe, "ReadLog.ini"), "w", newline="") as f:
        for i in range(0, COUNT, COUNT // 2000):
            f.write("[mag_%d]\r\npage=%d/24\r\n" % (700000 + i, 1 + i % 24))


def main():
    d = Desktop("bench-shelf")
    try:
        d.start_store()
        downloads = os.path.join(d.root, "downloads")
        d.use_download_folder(downloads)
        d.remember_account("demo")
        began = time.monotonic()
        write_shelf(d, downloads)
        made = time.monotonic() - began
        d.start()
        d.wait(lambda: d.views(), 60, "the program")

        def shelf(script):
            return d.eval(SHELF, script)

        def settled(what, timeout=120):
            d.wait(lambda: shelf("String(g_library && !g_indexLoad && g_index[g_bookMode].complete)") == "true",
                   timeout, what)

        d.navigate(PAGE_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and shelf("document.readyState") == "complete", 120, "the shelf")
        settled("the index of 50,000 issues")
        steps = [
            ("the big category", "CategoryItemClick('id_1')"),
            ("a later page of it", "GoPage(7)"),
            ("sorted by title", "SetSortOrder('title')"),
            ("sorted by reading", "SetSortOrder('read')"),
            ("a search", "RunSearch('周刊 2010', false)"),
            ("the search ended", "EndSearch()"),
            ("the book tab", "SelBook(); CategoryItemClick('new_read')"),
            ("the magazine tab", "SelMag(); CategoryItemClick('id_1')"),
            ("another category", "CategoryItemClick('id_2')"),
            ("recently read", "CategoryItemClick('new_read')"),
        ]
        for what, script in steps:
            shelf("(function(){%s;return ''})()" % script)
            settled(what)
        # Shown again after the store: the page reads its index again.
        d.navigate(PAGE_MAG_STORE)
        d.navigate(PAGE_SHELF)
        time.sleep(0.5)
        settled("the index read again")
        shelf("(function(){SetSortOrder('added');return ''})()")
        view = d.view(SHELF)
        calls = d.ask({"cmd": "bridgelog", "view": view["index"]}).get("calls", [])
        shown = int(shelf("String(g_index.mag.records.length)") or 0)
        d.exit_from_tray(60)
    finally:
        d.close()

    if shown != COUNT or not calls:
        print("shelf_native: the shelf holds %d of %d issues, %d calls logged" % (shown, COUNT, len(calls)),
              file=sys.stderr)
        return 1
    longest, cpu, counts = {}, {}, {}
    for call in calls:
        name = call["method"]
        longest[name] = max(longest.get(name, 0.0), float(call.get("ms", 0)))
        cpu[name] = max(cpu.get(name, 0.0), float(call.get("cpu", 0)))
        counts[name] = counts.get(name, 0) + 1
    print("%d issues on the shelf (%d in one category), made in %.1f s; load average %.1f" %
          (COUNT, BIG, made, os.getloadavg()[0]))
    print("%-18s %6s %12s %12s" % ("native call", "calls", "longest ms", "its CPU ms"))
    for name in sorted(longest, key=lambda n: -longest[n]):
        print("%-18s %6d %12.1f %12.1f" % (name, counts[name], longest[name], cpu[name]))
    worst = max(cpu.values())
    print("RATIO shelf_native_50k %.3f" % (GOAL_MS / worst if worst > 0 else 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
