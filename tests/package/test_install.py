"""make install's rules: the program and its desktop files installed into a temporary root
(DESTDIR, prefix /usr); the program from there opens its window."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

from installed import APP_ID, check_installed_program_runs, installed_files
from journey import BUILD, PROGRAM, bounded


class Install(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="muravel-install-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    @bounded(400)
    def test_destdir_install_runs(self):
        env = dict(os.environ, DESTDIR=self.root)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env, check=True,
                       timeout=300, stdout=subprocess.DEVNULL)
        prefix = os.path.join(self.root, "usr")
        for path in installed_files(prefix):
            self.assertTrue(os.path.isfile(path), path)
        # Everything lies below DESTDIR + prefix, nothing elsewhere.
        self.assertEqual(os.listdir(self.root), ["usr"])
        program = os.path.join(prefix, "bin", "muravel")
        self.assertTrue(os.access(program, os.X_OK))
        # The program file as built: its components are appended to it.
        self.assertTrue(filecmp.cmp(program, PROGRAM, shallow=False))
        with open(os.path.join(prefix, "share", "applications", APP_ID + ".desktop"),
                  encoding="utf-8") as f:
            self.assertIn("Exec=muravel\n", f.read())
        check_installed_program_runs(self, program, "installed")


if __name__ == "__main__":
    unittest.main()
