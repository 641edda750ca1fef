"""The store over HTTPS: its own local authority and server certificate in the data folder, the
same replies as over plain HTTP with https addresses in them, a client that refuses the
certificate costing the store nothing, and the record of what each side was asked."""

import os
import socket
import ssl
import unittest

from support import TempDir, get, get_tls, start_store, status

from demostore import server

RECORD = "/ebooks/api/?vs=1&type=mag&pid=55001&source="


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.store = start_store(cls.tmp.path, pack="/nonexistent/muravel-pack", tls_port=0)
        cls.tls = cls.store.tls_server
        cls.port = cls.tls.server_address[1]

    @classmethod
    def tearDownClass(cls):
        server.stop(cls.store)
        cls.tmp.cleanup()

    def test_the_authority_and_certificate_live_in_the_data_folder(self):
        folder = os.path.join(self.tmp.path, "tls")
        self.assertEqual(self.store.authority, os.path.join(folder, "ca.pem"))
        for name, private in (("ca.pem", False), ("ca.key", True), ("server.pem", False),
                              ("server.key", True)):
            mode = os.stat(os.path.join(folder, name)).st_mode & 0o777
            self.assertEqual(mode & 0o077 == 0, private, name)
        self.assertTrue(self.tls.base.startswith("https://127.0.0.1:"))

    def test_replies_over_https_name_https_addresses(self):
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                head, body = get_tls(self.port, RECORD, self.store.authority, host=host)
                self.assertEqual(status(head), 200)
                self.assertIn(f"https://{host}:{self.port}/ebooks/files/mag/55001.exe".encode(),
                              body)
                self.assertNotIn(b"http://", body)
        head, body = get_tls(self.port, "/ebooks/update.xml", self.store.authority)
        self.assertIn(f"<url>https://127.0.0.1:{self.port}/ebooks/update/".encode(), body)
        # The plain side still answers, with its own addresses.
        plain = self.store.server_address[1]
        head, body = get(plain, RECORD)
        self.assertIn(f"http://127.0.0.1:{plain}/ebooks/files/".encode(), body)

    def test_a_client_that_refuses_the_certificate_costs_nothing(self):
        context = ssl.create_default_context()  # the system's store: our authority is unknown
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as raw:
            with self.assertRaises(ssl.SSLCertVerificationError):
                context.wrap_socket(raw, server_hostname="127.0.0.1")
        # Nor one that speaks no TLS at all.
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as raw:
            raw.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            raw.settimeout(10)
            try:
                raw.recv(1024)
            except OSError:
                pass
        head, _ = get_tls(self.port, RECORD, self.store.authority)
        self.assertEqual(status(head), 200)

    def test_each_side_keeps_the_requests_it_was_asked(self):
        get_tls(self.port, "/ebooks/api/?vs=1&act=owned&uid=1&pwd=secret-over-tls&type=mag"
                           "&pid=55001&source=", self.store.authority)
        get(self.store.server_address[1], "/ebooks/update.xml?plain-side=1")
        secure, plain = list(self.tls.recent_requests), list(self.store.recent_requests)
        self.assertTrue(any("pwd=secret-over-tls" in r for r in secure), secure)
        self.assertFalse(any("secret-over-tls" in r for r in plain), plain)
        self.assertIn("GET /ebooks/update.xml?plain-side=1", plain)


class AuthorityKeptTest(unittest.TestCase):
    def test_a_restart_keeps_the_authority_and_remakes_a_certificate_that_no_longer_fits(self):
        tmp = TempDir()
        try:
            first = start_store(tmp.path, pack="/nonexistent/muravel-pack", tls_port=0)
            server.stop(first)
            folder = os.path.join(tmp.path, "tls")
            with open(os.path.join(folder, "ca.pem"), "rb") as f:
                authority = f.read()
            with open(os.path.join(folder, "server.pem"), "rb") as f:
                certificate = f.read()
            again = start_store(tmp.path, pack="/nonexistent/muravel-pack", tls_port=0)
            server.stop(again)
            with open(os.path.join(folder, "server.pem"), "rb") as f:
                self.assertEqual(f.read(), certificate)
            # A server certificate that is not the authority's is made again.
            with open(os.path.join(folder, "server.pem"), "w") as f:
                f.write("damaged")
            third = start_store(tmp.path, pack="/nonexistent/muravel-pack", tls_port=0)
            try:
                head, _ = get_tls(third.tls_server.server_address[1], RECORD, third.authority)
                self.assertEqual(status(head), 200)
            finally:
                server.stop(third)
            with open(os.path.join(folder, "ca.pem"), "rb") as f:
                self.assertEqual(f.read(), authority)
        finally:
            tmp.cleanup()

    def test_without_a_tls_port_there_is_no_https_side(self):
        tmp = TempDir()
        try:
            store = start_store(tmp.path, pack="/nonexistent/muravel-pack")
            self.assertIsNone(store.tls_server)
            server.stop(store)
        finally:
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
