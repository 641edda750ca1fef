"""What the install tests share: an installed program (from a temporary install root) runs in a
journey's world and opens its window, showing the pages of its own components."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "journeys"))

from journey import BUILD, Desktop  # noqa: E402

APP_ID = os.environ.get("MURAVEL_APP_ID", "com.quorvex.muravel")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
TAB_SHELF = (390, 26)  # the toolbar's 我的书架 in the personal mode


def installed_files(prefix):
    """The files an installation puts below `prefix` (e.g. <root>/usr)."""
    share = os.path.join(prefix, "share")
    files = [os.path.join(prefix, "bin", "muravel"),
             os.path.join(share, "applications", APP_ID + ".desktop"),
             os.path.join(share, "metainfo", APP_ID + ".metainfo.xml"),
             os.path.join(share, "icons", "hicolor", "scalable", "apps", APP_ID + ".svg"),
             os.path.join(share, "man", "man1", "muravel.1.gz"),
             os.path.join(share, "doc", "muravel", "copyright")]
    files += [os.path.join(share, "icons", "hicolor", f"{s}x{s}", "apps", APP_ID + ".png")
              for s in ICON_SIZES]
    return files


def check_installed_program_runs(case, program, name):
    """Starts `program` in a fresh world with a remembered account; its window shows the store,
    then the bookshelf page from the application folder it unpacked itself; the tray's exit ends
    it cleanly."""
    desk = Desktop(name, program=program)
    failed = True
    try:
        desk.use_download_folder(os.path.join(desk.root, "downloads"))
        desk.start_store()
        desk.remember_account("demo")
        # Started from a folder of its own, as a launcher starts it.
        desk.start()
        desk.store_ready("/ebooks/magazine/")
        desk.click(*TAB_SHELF)
        shelf = desk.wait(lambda: desk.visible_view("Bookshelf2.html"), 60, "the bookshelf page")
        desk.wait(lambda: desk.loaded("Bookshelf2.html"), 60, "the bookshelf page loaded")
        # The page comes from the components the program carries, unpacked into its
        # application folder; nothing is read from the build folder.
        case.assertTrue(shelf["url"].startswith("file://" + desk.data_folder), shelf["url"])
        case.assertNotIn(os.path.abspath(BUILD), shelf["url"])
        desk.shoot("main-window", screen=False)
        case.assertEqual(desk.exit_from_tray(), 0)
        failed = False
    finally:
        if failed:
            desk.save_evidence()
        desk.close()
