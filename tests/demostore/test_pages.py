"""The store's pages on the server side: keyed tokens, user= in the program's encoding, what the
pages carry (escaped texts, the preview rule), the forms, and the misbehaviour switches."""

import base64
import json
import os
import re
import stat
import unittest
from urllib.parse import urlencode

from support import TempDir, get, header, read_json, start_store, status

from demostore import accounts, catalogue, issues, pages, server

LOGIN = "/ebooks/nivora/index.php/userLogin/login"


def page_data(body):
    """The JSON data block of a store page."""
    m = re.search(rb'<script id="store-data" type="application/json">(.*?)</script>', body, re.S)
    assert m, body[:300]
    return json.loads(m.group(1).decode("utf-8"))


class PagesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.store = start_store(self.tmp.path, pack="/nonexistent/muravel-pack")
        self.port = self.store.server_address[1]

    def tearDown(self):
        server.stop(self.store)
        self.tmp.cleanup()

    def post(self, path, **fields):
        head, body = get(self.port, path, method="POST", body=urlencode(fields).encode("utf-8"))
        self.assertEqual(status(head), 200)
        return body.decode("utf-8")

    def login(self, name, pwd):
        reply = self.post(LOGIN, name=name, pwd=pwd, code="", codeVal="", checked="1", source="",
                          radio="1")
        return json.loads(reply)[0] if reply.startswith("[") else reply

    def test_the_token_is_keyed_per_data_folder_and_is_no_password(self):
        token = self.login("demo", "demo123")["password"]
        self.assertNotIn(token, ("demo123", __import__("hashlib").md5(b"demo123").hexdigest()))
        self.assertEqual(self.login("demo", token), "0")
        # Where the program sends it back, the token is what names the account.
        uid = self.login("demo", "demo123")["id"]
        owned = ["mag_55003", "book_56001"]
        for pwd, keys in ((token, owned), ("demo123", owned), ("wrong", []), ("", [])):
            with self.subTest(pwd=pwd):
                body = get(self.port, f"/ebooks/api/?vs=1&act=bought&uid={uid}&pwd={pwd}")[1]
                self.assertEqual(json.loads(body), keys)
        key = os.path.join(self.tmp.path, accounts.SECRET_FILE)
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        # Another data folder makes other tokens; a restart keeps this folder's.
        other = TempDir()
        try:
            elsewhere = accounts.Accounts(os.path.join(other.path, "accounts.json"))
            record = elsewhere.reply_record(elsewhere._by_name("demo"))
            self.assertNotEqual(record["password"], token)
        finally:
            other.cleanup()
        server.stop(self.store)
        self.store = start_store(self.tmp.path, pack="/nonexistent")
        self.port = self.store.server_address[1]
        self.assertEqual(self.login("demo", "demo123")["password"], token)

    def test_a_changed_password_changes_the_token(self):
        before = self.login("reader", "reader123")
        cases = [  # form fields, message on the page
            (dict(name="reader", old="wrong", pwd="newpass1", pwd2="newpass1"), "用户名或原密码不正确"),
            (dict(name="reader", old=before["password"], pwd="newpass1", pwd2="newpass1"),
             "用户名或原密码不正确"),  # the token is no password here either
            (dict(name="reader", old="reader123", pwd="short", pwd2="short"), "新密码不能小于6位"),
            (dict(name="reader", old="reader123", pwd="newpass1", pwd2="newpass2"), "两次密码不一致"),
            (dict(name="reader", old="reader123", pwd="newpass1", pwd2="newpass1"),
             "密码已修改，请用新密码重新登录。"),
        ]
        for fields, message in cases:
            with self.subTest(fields=fields):
                data = page_data(self.post("/enter/edit_pwd.php", **fields).encode("utf-8"))
                self.assertEqual(data["message"], message)
        self.assertEqual(self.login("reader", "reader123"), "0")
        after = self.login("reader", "newpass1")
        self.assertNotEqual(after["password"], before["password"])
        # The old token buys nothing any more; the new one reaches the balance check.
        self.assertEqual(self.store.accounts.buy(before["id"], before["password"], "mag", "55002"),
                         "error")
        self.assertEqual(self.store.accounts.buy(after["id"], after["password"], "mag", "55002"),
                         "lack")
        self.assertIsNone(self.store.accounts.page_user(accounts.encode_user_name("reader"),
                                                         before["password"]))

    def test_user_names_are_read_in_the_programs_encoding(self):
        cases = [  # user= value, name
            ("ZGVtbw--", "demo"),                    # "demo" with the program's padding
            ("ZGVtbw==", "demo"),                    # standard padding is read too
            ("yumz5tChzfU-", "书虫小王"),            # GBK bytes of the name
            (base64.b64encode("€".encode("utf-8")).decode(), "€"),  # not GBK: read as UTF-8
            ("YWI", ""), ("!!!!", ""), ("", ""), ("(v--", ""),  # bad lengths and bytes
        ]
        for value, name in cases:
            with self.subTest(value=value):
                self.assertEqual(accounts.decode_user_name(value), name)
        self.assertEqual(accounts.encode_user_name("书虫小王"), "yumz5tChzfU-")
        self.assertEqual(accounts.encode_user_name("a"), "YQ--")
        # A page addressed with the registered Chinese name and its token answers for it.
        reg = json.loads(self.post("/ebooks/nivora/index.php/userLogin/reg", name="书虫小王",
                                   pwd="secret1", pwd2="secret1", email="w@example.com", code="",
                                   codeVal="", source=""))[0]
        head, body = get(self.port, "/ebooks/magazine/?vs=1&user=yumz5tChzfU-&pass="
                         f"{reg['password']}&source=")
        self.assertEqual(page_data(body)["user"]["name"], "书虫小王")
        head, body = get(self.port, "/ebooks/magazine/?vs=1&user=yumz5tChzfU-&pass=secret2&source=")
        self.assertIsNone(page_data(body)["user"])

    def test_store_pages_carry_escaped_texts_and_keep_their_address(self):
        for path in ("/ebooks/nivora/?vs=1&user=&pass=&source=", "/enter/nivora/",
                     "/ebooks/nivora/index.php/index/bookInfo/?id=3220&act=getUserBuy"):
            with self.subTest(path=path):
                head, body = get(self.port, path)
                self.assertEqual(status(head), 200)
                self.assertEqual(int(header(head, "Content-Length")), len(body))
                self.assertEqual(header(head, "Referrer-Policy"), "same-origin")
                self.assertIn(b'<meta name="referrer" content="same-origin">', body)
                self.assertNotIn(b"<i>", body)
                self.assertEqual(body.count(b"</script>"), 2)
                text = json.dumps(page_data(body), ensure_ascii=False)
                self.assertIn("<i>标记</i>与排版札记", text)
        data = page_data(get(self.port, "/enter/nivora/")[1])
        self.assertEqual((data["mode"], data["type"], data["loginUrl"]),
                         ("enter", "book", "/enter/nivora/index.php/userLogin/login"))

    def test_online_reading_follows_the_preview_rule(self):
        demo = self.login("demo", "demo123")
        user = accounts.encode_user_name("demo")
        cases = [  # section, pid, logged in, pages
            ("magazine", "55002", False, 16), ("magazine", "55002", True, 16),
            ("magazine", "55003", True, 24), ("magazine", "55001", False, 24),
            ("book", "56001", True, 20), ("book", "56001", False, 16), ("book", "56002", False, 20),
        ]
        for section, pid, logged_in, count in cases:
            with self.subTest(pid=pid, logged_in=logged_in):
                cred = f"&user={user}&pass={demo['password']}" if logged_in else "&user=&pass="
                b64 = base64.b64encode(pid.encode()).decode()
                # As the program forms it; enpid missing still finds the issue by pid=.
                for ids in (f"&enpid={pid}&pid={b64}", f"&pid={b64}"):
                    body = get(self.port, f"/{section}/online_client.php?vs=1&method=clientread"
                               f"{cred}{ids}&enter=0&source=")[1]
                    data = page_data(body)
                    self.assertEqual(len(data["pageUrls"]), count)
                    self.assertEqual(data["preview"], count == issues.PREVIEW_PAGES)
        data = page_data(get(self.port, "/book/online_client.php?vs=1&enpid=55001")[1])
        self.assertIsNone(data["issue"])  # a magazine id on the book path is no book

    def test_forms_for_subscription_and_a_forgotten_password(self):
        same = {self.post("/magazine/forgetpass.php", name=name, email=email)
                for name, email in (("demo", "demo@example.com"), ("nobody", "x@example.com"))}
        self.assertEqual(len(same), 1)  # no hint which names exist
        pid = catalogue.issues_of("mag")[-1].pid
        data = page_data(self.post("/magazine/digi_subscription.php", name="reader",
                                   pwd="reader123", pid=pid).encode("utf-8"))
        self.assertTrue(data["ok"], data["message"])
        self.assertEqual(page_data(self.post("/magazine/digi_subscription.php", name="reader",
                                             pwd="bad", pid=pid).encode("utf-8"))["message"],
                         "用户名或密码不正确")
        saved = read_json(os.path.join(self.tmp.path, "accounts.json"))
        reader = [a for a in saved["accounts"] if a["name"] == "reader"][0]
        self.assertEqual(reader["follow"], [["mag", pid]])
        plans = page_data(get(self.port, "/magazine/digi_subscription.php?oemname=quorvex&vs=5")[1])
        self.assertEqual(len(plans["plans"]), 12)

    def test_page_assets_and_their_limits(self):
        for name, kind in (("store.css", "text/css"), ("store.js", "application/javascript")):
            head, body = get(self.port, pages.STATIC_PREFIX + name)
            self.assertEqual(status(head), 200)
            self.assertTrue(header(head, "Content-Type").startswith(kind))
        for path in (pages.STATIC_PREFIX + "..%2Fstore.py", pages.STATIC_PREFIX + "nothing.js",
                     pages.STATIC_PREFIX + ".hidden.js"):
            self.assertEqual(status(get(self.port, path)[0]), 404, path)
        head, body = get(self.port, "/ebook/_jslib/common/dgView.js")
        self.assertIn(b"window.dgView", body)

    def test_misbehaviour_switches_work_on_pages(self):
        path = "/ebooks/magazine/?vs=1&user=&pass=&source="
        whole = get(self.port, path)[1]
        head, body = get(self.port, path + "&drop=100")
        self.assertEqual(len(body), 100)
        head, body = get(self.port, path + "&chunked=1")
        self.assertEqual(header(head, "Transfer-Encoding"), "chunked")
        for options, check in ((dict(no_length=True), "no length"), (dict(drop=500), "dropped")):
            with self.subTest(check=check):
                server.stop(self.store)
                self.store = start_store(self.tmp.path, pack="/nonexistent", **options)
                self.port = self.store.server_address[1]
                head, body = get(self.port, path)
                if check == "no length":
                    self.assertIsNone(header(head, "Content-Length"))
                    self.assertEqual(len(body), len(whole))
                else:
                    self.assertEqual(len(body), 500)


class CatalogueSizeTest(unittest.TestCase):
    def test_the_catalogue_is_large_enough_to_page_through(self):
        for type_, least in (("mag", 30), ("book", 24)):
            with self.subTest(type=type_):
                found = catalogue.issues_of(type_)
                self.assertGreaterEqual(len(found), least)
                self.assertGreater(len(found), 2 * pages.PAGE_SIZE - pages.PAGE_SIZE // 2)
                sorts = catalogue.categories_of(type_)
                self.assertGreaterEqual(len(sorts), 4)
                for sort in sorts:
                    self.assertTrue(any(i.sort_id == sort.id for i in found), sort.sort_name)
                    for item_id, _, _ in sort.items:
                        self.assertTrue(any(i.class_id == item_id for i in found), item_id)
        self.assertEqual(len([i for i in catalogue.ISSUES if "<" in i.name]), 1)
        # The README promises that "reader" cannot afford any paid issue.
        reader = [a for a in accounts.DEMO_ACCOUNTS if a["name"] == "reader"][0]
        self.assertLess(reader["balance"], min(i.price_cents for i in catalogue.ISSUES if i.paid))
        self.assertEqual(len({i.key for i in catalogue.ISSUES}), len(catalogue.ISSUES))

    @unittest.skipUnless(issues._picture_python(), "PIL is not installed")
    def test_covers_are_drawn_the_same_every_time(self):
        made = []
        wanted = [catalogue.find_issue("mag", "55013"), catalogue.find_issue("book", "56026")]
        for _ in range(2):
            tmp = TempDir()
            try:
                factory = issues.IssueFactory(tmp.path, pack="/nonexistent")
                factory.ensure_covers(wanted)
                files = []
                for issue in wanted:
                    for small in (False, True):
                        with open(factory.cover_path(issue, small), "rb") as f:
                            files.append(f.read())
                made.append(files)
            finally:
                tmp.cleanup()
        self.assertEqual(made[0], made[1])
        self.assertTrue(all(f.startswith(b"\xff\xd8") for f in made[0]))
        self.assertEqual(len(set(made[0])), 4)


if __name__ == "__main__":
    unittest.main()
