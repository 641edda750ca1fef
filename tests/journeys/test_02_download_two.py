"""Two issues downloaded from the store: both go on the shelf, their progress moves there while
the files arrive, both complete, and their covers show."""

import json
import os
import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
TAB_SHELF = (390, 26)
PIDS = ("55036", "55018")  # 星海观测 and 极客周刊 2026年第10期: free, both in 科技数码
CATEGORY = "id_2"
SLOW = 3_000_000           # bytes a second for each file: a few seconds of progress to watch


def shelf_items(d):
    """pid -> (state, percentage shown) of the items the shelf shows."""
    text = d.eval(SHELF, "JSON.stringify($('#shelf_items > li').map(function(){"
                         "var li=$(this);return [[String(li.data('pid')),"
                         "(li.attr('class').match(/state-(\\d)/)||[])[1]||'',"
                         "li.find('.pct').text()]]}).get())")
    return {pid: (state, pct) for pid, state, pct in json.loads(text or "[]")}


def percent(text):
    try:
        return int(text.rstrip("%"))
    except ValueError:
        return -1


class DownloadTwo(JourneyCase):
    @bounded(240)
    def test_02_download_two(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        d.wait(lambda: d.visible_view(STORE) and all(
            d.element_screen_point(STORE, f'.card[data-pid="{p}"] .dl') for p in PIDS), 60,
            "the magazine store with both issues")
        d.set_store(slow=SLOW)
        for pid in PIDS:
            d.add_from_store(pid, STORE)
        d.shoot("store-added")

        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.element_screen_point(SHELF, f"#category_list a#{CATEGORY}"),
               30, "the shelf with the issues' category")
        d.click_page(SHELF, selector=f"#category_list a#{CATEGORY}")
        d.pointer(700, 650)  # off the list, whose tooltip would cover the shelf
        d.wait(lambda: set(shelf_items(d)) == set(PIDS), 30, "both issues on the shelf")

        # The progress moves: each issue is seen part-way, and later further on or complete.
        seen = {pid: [] for pid in PIDS}

        def moving():
            for pid, (state, pct) in shelf_items(d).items():
                if state == "1" and 0 < percent(pct) < 100:
                    seen[pid].append(percent(pct))
            return all(len(set(v)) >= 2 and v[-1] > v[0] for v in seen.values())

        d.wait(moving, 90, "the progress of both downloads moving on the shelf")
        d.shoot("progress")
        self.assertTrue(any(n.endswith(".temp") for n in os.listdir(d.download_folder())))
        d.set_store(slow=0)

        # Both complete: the shelf says so, the files are whole and the ".temp" files gone.
        d.wait(lambda: all(s == "2" for s, _ in shelf_items(d).values()), 90,
               "both issues complete on the shelf")
        folder = d.download_folder()
        d.wait(lambda: not any(n.endswith(".temp") for n in os.listdir(folder)), 30,
               "the .temp files renamed")
        for pid in PIDS:
            names = [n for n in os.listdir(folder) if n.endswith(f"[{pid}].exe")]
            self.assertEqual(len(names), 1, os.listdir(folder))
            store_file = os.path.join(d.store_data, "issues", f"mag_{pid}.exe")
            self.assertEqual(os.path.getsize(os.path.join(folder, names[0])),
                             os.path.getsize(store_file))

        # The covers show on the shelf, and are kept in the Images folder.
        d.wait(lambda: d.eval(SHELF, "String($('#shelf_items img.cover-img').filter(function(){"
                                     "return this.complete && this.naturalWidth > 0}).length)") == "2",
               30, "both covers shown")
        self.assertEqual(d.eval(SHELF, "String($('#shelf_items .no-cover').length)"), "0")
        for pid in PIDS:
            d.wait(lambda: os.path.getsize(os.path.join(d.data_folder, "Images", "mag", f"{pid}.jpg"))
                   if os.path.exists(os.path.join(d.data_folder, "Images", "mag", f"{pid}.jpg")) else 0,
                   30, f"the cover of {pid} in the Images folder")
        d.shoot("complete")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
