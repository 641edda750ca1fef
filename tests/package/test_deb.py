"""make deb's package: lintian finds no error in it, its dependencies were computed from the
program's libraries, and the program unpacked from it (dpkg-deb -x) into a temporary root opens
its window."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from installed import check_installed_program_runs, installed_files
from journey import bounded

PACKAGE_DIR = os.environ.get("MURAVEL_PACKAGE_DIR", "")


def newest_package():
    found = sorted(glob.glob(os.path.join(PACKAGE_DIR, "muravel_*.deb")), key=os.path.getmtime)
    if not found:
        raise AssertionError(f"no muravel_*.deb in {PACKAGE_DIR}: run `make deb` first")
    return found[-1]


class DebianPackage(unittest.TestCase):
    def setUp(self):
        self.deb = newest_package()
        self.root = tempfile.mkdtemp(prefix="muravel-deb-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0",
                               self.deb], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=300)
        print(f"$ lintian {os.path.basename(self.deb)}\n{done.stdout}(exit {done.returncode})")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertFalse([line for line in done.stdout.splitlines() if line.startswith("E:")])

    def test_dependencies_are_computed(self):
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], check=True, text=True,
                                 stdout=subprocess.PIPE).stdout
        print("Depends:", depends)
        # What the program links: the toolkit, the browser engine, the tray, the C library.
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0",
                        "libayatana-appindicator3-1"):
            self.assertIn(library + " (>=", depends)
        # A release build: no sanitizer runtime.
        self.assertNotIn("asan", depends)

    @bounded(400)
    def test_unpacked_program_runs(self):
        subprocess.run(["dpkg-deb", "-x", self.deb, self.root], check=True, timeout=120)
        prefix = os.path.join(self.root, "usr")
        for path in installed_files(prefix):
            self.assertTrue(os.path.isfile(path), path)
        program = os.path.join(prefix, "bin", "muravel")
        # The release program names no folder of the machine that built it.
        with open(program, "rb") as f:
            image = f.read()
        repository = os.path.dirname(os.path.dirname(os.path.abspath(PACKAGE_DIR)))
        self.assertNotIn(repository.encode(), image)
        check_installed_program_runs(self, program, "unpacked-package")


if __name__ == "__main__":
    unittest.main()
