"""The launcher entry and the metainfo the build makes pass the validators of Debian's
desktop-file-utils and appstream, pedantic; both and the icon carry the one application id."""

import os
import subprocess
import unittest

DESKTOP = os.environ["MURAVEL_DESKTOP_FILE"]
METAINFO = os.environ["MURAVEL_METAINFO_FILE"]
APP_ID = os.environ["MURAVEL_APP_ID"]


def run(*command):
    """A validator's exit code and its whole output (printed, so the test log shows it)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=120)
    print(f"$ {' '.join(command)}\n{done.stdout}(exit {done.returncode})")
    return done.returncode, done.stdout


class Entries(unittest.TestCase):
    def test_desktop_entry_is_valid(self):
        code, output = run("desktop-file-validate", DESKTOP)
        self.assertEqual(code, 0, output)
        # Hints count too: a clean entry has nothing to say.
        self.assertEqual(output.strip(), "")
        self.assertEqual(os.path.basename(DESKTOP), APP_ID + ".desktop")
        with open(DESKTOP, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Icon=" + APP_ID, lines)
        self.assertIn("StartupWMClass=" + APP_ID, lines)
        self.assertIn("Name=Muravel", lines)

    def test_metainfo_is_valid_pedantic(self):
        # No network: the screenshot addresses are not fetched here.
        code, output = run("appstreamcli", "validate", "--pedantic", "--no-net", "--explain",
                           METAINFO)
        self.assertEqual(code, 0, output)
        self.assertIn("Validation was successful", output)
        for severity in ("E:", "W:", "I:", "P:"):
            self.assertNotIn(severity, output)
        with open(METAINFO, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        for part in ("<content_rating", "<releases>", "<screenshot ", 'xml:lang="zh-CN"'):
            self.assertIn(part, text)


if __name__ == "__main__":
    unittest.main()
