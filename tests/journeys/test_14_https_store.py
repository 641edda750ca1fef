"""The store over HTTPS: with the stand-in store's https addresses and its local authority
trusted, a first start logs in, the store pages come over https, an issue is downloaded, a paid
issue is bought in the reader and a magazine is read online; the store's plain HTTP side hears
nothing, so no address with the user's password ever travels in plain text. Without the
authority trusted, the certificate does not verify: the store page shows the error page and
no request reaches the store at all."""

import os
import re
import unittest

import test_04_buy_in_reader as buying
import test_10_online_reading as online
from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
FREE = "55036"           # 星海观测: free, the first card of the store
ONLINE = ("55001", "城市风尚")  # free, read online
PAID = buying.PID        # 奔跑志: 5.50, bought in the reader


def store_requests(side):
    """What one side of the store was asked ("METHOD PATH" lines)."""
    return list(side.recent_requests) if side is not None else []


class HttpsStore(JourneyCase):
    secure = True

    def log_in(self):
        d = self.desk
        d.wait(lambda: d.visible_view("login.html") and d.loaded("login.html"), 60,
               "the login dialog")
        d.eval("login.html", "document.getElementById('radio_user').click();"
               "var u = document.getElementById('username'); u.focus(); u.value = 'demo';"
               "document.getElementById('pwd').value = 'demo123';"
               "document.getElementById('autologin').checked = true; 1")
        d.eval("login.html", "document.getElementById('login_button').click(); 1")
        d.store_ready(STORE)

    def handed_out_password(self):
        """The password the store's login handed to the program (user.xml keeps it)."""
        with open(os.path.join(self.desk.data_folder, "Data", "user.xml"), encoding="utf-8") as f:
            return re.search(r"<password>([^<]*)</password>", f.read()).group(1)

    @bounded(280)
    def test_14_https_store(self):
        d = self.desk
        d.start()
        self.log_in()
        views = d.views()
        store_views = [v["url"] for v in views if v["url"].startswith(("http:", "https:"))
                       and "127.0.0.1:%d" % d.tls_port in v["url"]]
        self.assertTrue(store_views, views)
        for url in store_views:
            self.assertTrue(url.startswith(f"https://127.0.0.1:{d.tls_port}/"), url)
        self.assertIn("demo", d.eval(STORE, "document.body.innerText"))
        d.shoot("store-over-https")

        # A free issue, downloaded over https, and a paid one (added while the first still
        # arrives, so that its end does not change the page under the second press).
        d.set_store(slow=4_000_000)
        d.add_from_store(FREE, STORE)
        # The store's note of the first (at the bottom, over the second card's button) goes
        # after a few seconds, as a user waits for it.
        d.wait(lambda: d.eval(STORE, "document.querySelector('.toast') ? 1 : 0") == "0", 15,
               "the store's note going away")
        d.add_from_store(PAID, STORE)
        d.set_store(slow=0)
        folder = d.download_folder()
        d.wait(lambda: any(n.endswith(f"[{FREE}].exe") for n in os.listdir(folder)), 120,
               f"the issue file of {FREE}")
        name = [n for n in os.listdir(folder) if n.endswith(f"[{FREE}].exe")][0]
        self.assertEqual(os.path.getsize(os.path.join(folder, name)),
                         os.path.getsize(os.path.join(d.store_data, "issues", f"mag_{FREE}.exe")))

        # The paid issue, bought in the reader.
        buying.BuyInReader.open_from_shelf(self)
        buying.BuyInReader.read_to_the_end_of_the_preview(self)
        balance = d.account("demo")["balance"]
        d.click_page(buying.READER, selector="#buyBtn")
        d.wait(lambda: not d.reader_state(buying.READER).get("preview")
               and not buying.panel(d)[0], 30, "the whole issue after buying")
        self.assertEqual(d.account("demo")["balance"], balance - buying.PRICE_CENTS)
        d.shoot("bought-over-https")
        d.click_page(buying.READER, selector="#closeBtn")
        d.wait(lambda: d.visible_view(buying.SHELF), 20, "the shelf again")

        # Online reading, from the store page.
        d.click(220, 26)  # the magazine store's tab
        d.store_ready(STORE)
        url = online.OnlineReading.open_from_store(self, STORE, *ONLINE)
        self.assertTrue(url.startswith(f"https://127.0.0.1:{d.tls_port}/magazine/"), url)
        d.shoot("online-over-https")

        # Every request came over https; the plain side heard nothing, the password least.
        secure = store_requests(d.store.tls_server)
        password = self.handed_out_password()
        for wanted in ("/ebooks/nivora/index.php/userLogin/login", f"/ebooks/files/mag/{FREE}.exe",
                       "/ebooks/system/index.php/index/magBuy/", "act=owned",
                       "/magazine/online_client.php"):
            self.assertTrue(any(wanted in r for r in secure), (wanted, secure))
        self.assertTrue(any(f"pass={password}" in r or f"pwd={password}" in r for r in secure))
        plain = store_requests(d.store)
        self.assertEqual(plain, [])
        self.assertFalse(any(password in r or "demo123" in r for r in plain))
        self.assertEqual(d.exit_from_tray(), 0)

    @bounded(150)
    def test_14_untrusted_certificate(self):
        d = self.desk
        d.trust_authority = False
        d.remember_account("demo")
        d.start()
        # The store's certificate does not verify: the page view shows the error page.
        d.wait(lambda: d.visible_view("Error.html") and d.loaded("Error.html"), 60,
               "the error page instead of the store")
        d.shoot("untrusted-error-page")
        # Nothing was asked of the store: not over https (no session), not over http.
        self.assertEqual(store_requests(d.store.tls_server), [])
        self.assertEqual(store_requests(d.store), [])
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
