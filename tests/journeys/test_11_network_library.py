"""The shelf's network library: after logging off in the store, a network list asks for the
login dialog and shows nothing; a login there brings the list asked for, and each of the four
lists (purchases, favourites, reading, following) shows the account's issues from the store, for
magazines and for books; an item opens its book information."""

import unittest

from journey import ACCOUNTS, JourneyCase, bounded

TAB_SHELF = (390, 26)
SHELF = "Bookshelf2.html"
MAGS = "/ebooks/magazine/"
# The demo account's lists in the stand-in store: list -> (magazine pids, book pids).
LISTS = {"getUserBuy": (["55003"], ["56001"]), "getUserFav": (["55002"], ["56002"]),
         "getUserRead": (["55001"], ["56005"]), "getUserFollow": (["55007"], [])}


class NetworkLibrary(JourneyCase):
    def shown_pids(self):
        """The pids of the items the shelf shows, in order, as one text ("" when none)."""
        return self.desk.eval(SHELF, "$('#shelf_items > li').map(function () {"
                                     "return $(this).data('pid') || $(this).attr('data-pid'); })"
                                     ".get().join(',')")

    def list_shows(self, list_name, pids):
        d = self.desk
        d.press_element(SHELF, f'.net-item[data-list="{list_name}"]')
        want = ",".join(pids)
        d.wait(lambda: d.eval(SHELF, "$('#shelf_loading').prop('hidden') ? 1 : 0") == "1"
               and self.shown_pids() == want, 30, f"{list_name} showing [{want}]")
        if pids:
            d.wait(lambda: d.eval(SHELF, "Array.prototype.every.call(document.querySelectorAll("
                                         "'#shelf_items img'), function (i) { return i.complete "
                                         "&& i.naturalWidth > 0; }) ? 1 : 0") == "1", 30,
                   f"the covers of {list_name}")

    @bounded(240)
    def test_11_network_library(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        d.wait(lambda: d.visible_view(MAGS) and d.loaded(MAGS), 60, "the magazine store")
        # Logged off in the store page.
        d.press_element(MAGS, "#logoff")
        d.wait(lambda: d.eval(MAGS, "document.getElementById('login') ? 1 : 0") == "1", 20,
               "the store page without a user")
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.loaded(SHELF), 60, "the shelf")
        d.wait(lambda: d.eval(SHELF, "$('#panel_net').hasClass('logged-out') ? 1 : 0") == "1",
               20, "the network library logged out")
        d.shoot("logged-out-shelf")

        # A network list while logged out: the login dialog; closed, nothing is fetched and the
        # shelf says why.
        d.press_element(SHELF, '.net-item[data-list="getUserBuy"]')
        d.wait(lambda: d.visible_view("login.html") and d.loaded("login.html"), 30,
               "the login dialog from the network library")
        d.shoot("login-dialog")
        d.eval("login.html", "document.getElementById('close_button').click(); 1")
        d.wait(lambda: not d.visible_view("login.html"), 30, "the login dialog closing")
        d.wait(lambda: d.eval(SHELF, "$('#shelf_empty').prop('hidden') ? 0 : 1") == "1", 20,
               "the shelf asking for a login")
        self.assertEqual(self.shown_pids(), "")
        self.assertEqual(d.eval(SHELF, "$('#empty_login').prop('hidden') ? 0 : 1"), "1")
        d.pointer(700, 30)
        d.shoot("login-needed")
        # Again, and this time logged in.
        d.press_element(SHELF, '.net-item[data-list="getUserBuy"]')
        d.wait(lambda: d.visible_view("login.html") and d.loaded("login.html"), 30,
               "the login dialog again")
        d.eval("login.html", "document.getElementById('radio_user').click();"
               "document.getElementById('username').value = 'demo';"
               f"document.getElementById('pwd').value = {ACCOUNTS['demo']!r}; 1")
        d.eval("login.html", "document.getElementById('login_button').click(); 1")
        d.wait(lambda: not d.visible_view("login.html"), 30, "the login dialog closing")
        # The list asked for comes at once, and the store page knows the user again.
        d.wait(lambda: self.shown_pids() == "55003", 30, "my purchases after the login")
        self.assertEqual(d.eval(SHELF, "$('#panel_net').hasClass('logged-out') ? 1 : 0"), "0")
        d.wait(lambda: d.eval(MAGS, "document.getElementById('who') ? 1 : 0") == "1", 30,
               "the store page naming the user again")

        # The four lists, for magazines and for books.
        for list_name, (mags, _) in LISTS.items():
            self.list_shows(list_name, mags)
        d.pointer(700, 30)
        d.shoot("following-magazines")
        d.press_element(SHELF, "#tab_book")
        d.wait(lambda: self.shown_pids() == "", 30, "the book tab's following list")
        for list_name, (_, books) in LISTS.items():
            self.list_shows(list_name, books)
            if list_name == "getUserBuy":
                d.pointer(700, 30)
                d.shoot("purchased-books")

        # An item of a list opens its book information.
        self.list_shows("getUserFav", LISTS["getUserFav"][1])
        d.press_element(SHELF, "#shelf_items > li img")
        d.wait(lambda: d.eval(SHELF, "var f = document.querySelector('iframe');"
                                     "f && f.getBoundingClientRect().width > 0 ? 1 : 0") == "1",
               20, "the book information layer")
        d.shoot("book-information")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
