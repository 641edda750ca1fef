"""First start with no account: the login dialog, a login as demo in the personal mode, and the
magazine store with the user logged in."""

import unittest

from journey import JourneyCase, bounded


class FirstStart(JourneyCase):
    @bounded(150)
    def test_01_first_start(self):
        d = self.desk
        d.start()
        d.wait(lambda: d.visible_view("login.html") and d.loaded("login.html"), 60,
               "the login dialog")
        d.shoot("login")
        # Typed as a user would: the fields, the personal mode, "remember me".
        d.eval("login.html", "document.getElementById('radio_user').click();"
               "var u = document.getElementById('username'); u.focus(); u.value = 'demo';"
               "document.getElementById('pwd').value = 'demo123';"
               "document.getElementById('autologin').checked = true; 1")
        d.shoot("login-filled")
        d.eval("login.html", "document.getElementById('login_button').click(); 1")
        store = d.wait(lambda: d.visible_view("/ebooks/magazine/"), 60, "the magazine store")
        d.wait(lambda: d.loaded("/ebooks/magazine/"), 60, "the magazine store's page")
        # The store page knows who is logged in.
        d.wait(lambda: "demo" in (d.eval("/ebooks/magazine/", "document.body.innerText") or ""),
               30, "the store page naming the user")
        self.assertIsNone(d.visible_view("login.html"))
        d.shoot("magazine-store")
        # The main window alone: the README's picture (docs/muravel.png) is this one.
        d.shoot("main-window", screen=False)
        self.assertTrue(store["visible"])
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
