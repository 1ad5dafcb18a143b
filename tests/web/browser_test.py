#!/usr/bin/python3
"""The web console in a real browser: headless Chromium driven by Selenium against
`zOLVARA --web`, with doors whose callers are sockets this test holds.

Usage: browser_test.py BIN_DIR [unittest arguments]. Exits 77 (skipped) when Chromium, its
driver or Selenium is not installed. ZOLVARA_SCREENSHOT=path keeps the phone-sized screenshot.
"""
import http.client
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_missing  # noqa: E402
import webdoor  # noqa: E402
from webdoor import wait_for  # noqa: E402

BIN_DIR = None
PAGING, BOT, SYSOP = 1, 2, 3
ALT_C = "\ue00a"  # Keys.ALT, spelt out so that the module loads without Selenium


def page_cells(driver):
    return driver.execute_script(
        "const rows = Array.from(document.querySelectorAll('#screen > div'));"
        "const c = document.getElementById('cursor');"
        "return [rows.map((d) => d.textContent), rows.map((d) => d.dataset.attrs),"
        "        [+c.dataset.row, +c.dataset.column]];")


def hook(driver, name):
    return driver.execute_script("return window.zolvara && window.zolvara[%r];" % name)


class WebConsole(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = webdoor.DoorDir(BIN_DIR)
        cls.web = webdoor.Web(cls.dir)
        # A second door directory with the sample screens, as a sysop's board shows them.
        cls.screens = webdoor.DoorDir(BIN_DIR, screens=True)
        cls.screens_web = webdoor.Web(cls.screens)
        cls.profile = tempfile.mkdtemp(prefix="zolvara-chromium-")
        cls.driver = webdoor.chromium(cls.profile)
        cls.driver.set_script_timeout(20)
        origin = cls.web.base.rstrip("/")
        cls.driver.execute_cdp_cmd("Browser.grantPermissions", {"origin": origin, "permissions": ["notifications"]})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.dir.close()
        cls.screens.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def actions(self):
        from selenium.webdriver.common.action_chains import ActionChains
        return ActionChains(self.driver)

    def open_node(self, node, state=PAGING):
        """Logs in with the printed address, waits for the node in the list and attaches it."""
        d = self.driver
        d.get(self.web.url)
        row = "#nodes tr[data-id='node%d.sock'][data-state='%d']" % (node, state)
        self.assertTrue(wait_for(lambda: d.find_elements("css selector", row)), "node %d is not listed" % node)
        d.find_element("css selector", row).click()
        self.assertTrue(wait_for(lambda: hook(d, "state") == state), "not attached to node %d" % node)

    def click(self, label):
        self.driver.find_element("xpath", "//nav[@id='buttons']/button[normalize-space()='%s']" % label).click()

    def state_is(self, state):
        return wait_for(lambda: hook(self.driver, "state") == state)

    def cells_equal_door(self, door_node):
        def same():
            dump = webdoor.screen_dump(BIN_DIR, self.dir, door_node)
            page = page_cells(self.driver)
            return dump is not None and list(dump[0]) == page[0] and list(dump[1]) == page[1] and \
                list(dump[2]) == page[2]
        return wait_for(same, 10, 0.1)

    def test_answer_with_the_button_type_hand_over_and_end(self):
        door = webdoor.Door(self.dir, 1)
        self.open_node(1)
        d = self.driver
        caller = d.find_element("css selector", "#which").text
        self.assertIn("Dennis Ruiz", caller)
        self.assertGreaterEqual(hook(d, "alerts"), 1, "no alert for the paging node")
        self.assertGreaterEqual(hook(d, "sounds"), 1)
        self.assertGreaterEqual(hook(d, "notifications"), 1)
        self.assertTrue(self.cells_equal_door(1), "the paging screen differs from the door's")

        self.click("Answer")
        self.assertTrue(self.state_is(SYSOP), "the button did not answer the page")
        mark = len(door.take())
        self.actions().send_keys("Hello from the web\n").perform()
        self.assertTrue(door.until(b"Hello from the web", start=mark), "the caller did not get the line")
        mark = len(door.take())
        self.actions().send_keys("oops\ue003\ue003").perform()  # two Backspaces
        self.assertTrue(door.until(b"oops\b \b\b \b", start=mark), door.received[mark:])
        left = hook(d, "left")
        self.actions().send_keys("\ue013").perform()  # the up arrow adds a minute
        self.assertTrue(wait_for(lambda: hook(d, "left") == left + 1), "the up arrow did not add a minute")
        self.actions().send_keys("\ue015").perform()  # the down arrow takes it back
        self.assertTrue(wait_for(lambda: hook(d, "left") == left), "the down arrow did not take a minute")
        self.assertTrue(self.cells_equal_door(1), "the chat screen differs from the door's")

        self.actions().key_down(ALT_C).send_keys("c").key_up(ALT_C).perform()
        self.assertTrue(self.state_is(BOT), "ALT-C did not hand over to the bot")
        self.assertEqual(d.find_element("id", "toggle").text, "Take over")
        self.click("Take over")
        self.assertTrue(self.state_is(SYSOP), "Take over did not take the chat back")
        self.assertEqual(d.find_element("id", "toggle").text, "Hand back")

        left = hook(d, "left")
        self.click("+1 min")
        self.assertTrue(wait_for(lambda: hook(d, "left") == left + 1), "+1 min did not add a minute")
        self.click("\u22121 min")
        self.assertTrue(wait_for(lambda: hook(d, "left") == left), "-1 min did not take it back")

        self.click("End chat")
        self.assertIsNotNone(wait_for(lambda: door.process.poll() is not None), "End chat did not end the door")
        self.assertEqual(door.process.returncode, 0)
        self.assertTrue(wait_for(lambda: d.find_element("id", "list").is_displayed()), "the page stays attached")

    def test_answer_with_the_key_c(self):
        door = webdoor.Door(self.dir, 2)
        self.open_node(2)
        self.actions().send_keys("c").perform()
        self.assertTrue(self.state_is(SYSOP), "the key C did not answer the page")
        # A lost connection comes back attached to the same door.
        messages = hook(self.driver, "messages")
        self.driver.execute_script("window.zolvara.dropConnection();")
        self.assertTrue(wait_for(lambda: hook(self.driver, "messages") > messages + 1 and
                                 hook(self.driver, "state") == SYSOP), "not attached again after a lost connection")
        self.actions().send_keys("\ue00c").perform()  # ESC
        self.assertIsNotNone(wait_for(lambda: door.process.poll() is not None), "ESC did not end the chat")

    def test_caller_name_holding_markup_shows_as_text(self):
        webdoor.Door(self.dir, 3, first="<script>zpw=1</script>", last="<b>X")
        d = self.driver
        d.get(self.web.url)
        row = "#nodes tr[data-id='node3.sock']"
        self.assertTrue(wait_for(lambda: d.find_elements("css selector", row)))
        caller = d.find_element("css selector", row + " td:nth-child(2)")
        self.assertIn("<script>zpw=1</script> <b>x", caller.text.lower())
        self.assertEqual(d.execute_script("return document.scripts.length;"), 1)
        self.assertEqual(d.execute_script("return document.querySelectorAll('#nodes b').length;"), 0)
        self.assertIsNone(d.execute_script("return window.zpw;"))
        d.find_element("css selector", row).click()
        self.assertTrue(wait_for(lambda: hook(d, "state") == PAGING))
        self.assertIn("<script>", d.find_element("id", "which").text)
        self.assertEqual(d.execute_script("return document.querySelectorAll('#screen script, #screen b').length;"), 0)
        self.assertIsNone(d.execute_script("return window.zpw;"))

    def test_oversized_frame_closes_the_socket(self):
        d = self.driver
        d.get(self.web.url)
        self.assertTrue(wait_for(lambda: hook(d, "messages")), "the page socket did not open")
        result = d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const ws = new WebSocket('ws://' + location.host + '/ws');"
            "let got = 0;"
            "ws.onmessage = () => { if (!got++) ws.send('keys ' + '1 '.repeat(5000)); };"
            "ws.onclose = (e) => done([e.code, got]);")
        # 1009 when the browser reads the close frame before the server's end of the connection;
        # 1006 when the rest of its frame, unread, makes the server's kernel reset it first.
        self.assertIn(result[0], (1009, 1006), "a frame over the limit did not close the socket")
        self.assertGreaterEqual(result[1], 1)
        self.assertIsNone(self.web.process.poll(), "the web console ended")
        d.get(self.web.base)
        self.assertTrue(wait_for(lambda: hook(d, "messages")), "the next page socket is refused")

    def test_login_token_file_and_the_upgrade_checks(self):
        token_file = os.path.join(self.dir.path, "nodes", "web.token")
        self.assertEqual(os.stat(token_file).st_mode & 0o777, 0o600)
        with open(token_file) as f:
            self.assertEqual(f.read().strip(), self.web.token)

        def get(path, headers=None):
            c = http.client.HTTPConnection(self.web.host, self.web.port, timeout=10)
            c.request("GET", path, headers=headers or {})
            r = c.getresponse()
            r.read()
            c.close()
            return r

        self.assertEqual(get("/").status, 401)
        self.assertEqual(get("/?token=").status, 401)
        self.assertEqual(get("/?token=" + "0" * 32).status, 401)
        self.assertEqual(get("/?token=" + self.web.token[:-1]).status, 401)
        self.assertEqual(get("/app.js").status, 401)
        self.assertEqual(get("/../../etc/passwd").status, 404)
        login = get("/?token=" + self.web.token)
        self.assertEqual(login.status, 303)
        cookie = login.getheader("Set-Cookie")
        for part in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(part, cookie)
        self.assertNotIn("Secure", cookie)
        session = cookie.split(";")[0]
        self.assertEqual(get("/", {"Cookie": session}).status, 200)
        self.assertEqual(get("/app.js", {"Cookie": session}).status, 200)
        self.assertEqual(get("/zOLVARA.cfg", {"Cookie": session}).status, 404)
        self.assertEqual(get("/", {"Cookie": "zolvara_session=" + "0" * 32}).status, 401)

        def upgrade(headers):
            s = socket.create_connection((self.web.host, self.web.port), timeout=10)
            host = "%s:%d" % (self.web.host, self.web.port)
            lines = ["GET /ws HTTP/1.1", "Host: " + host, "Upgrade: websocket", "Connection: Upgrade",
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
            lines += ["%s: %s" % (k, v.replace("HOST", host)) for k, v in headers.items()]
            s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
            answer = s.recv(4096).decode(errors="replace")
            s.close()
            return int(answer.split()[1])

        self.assertEqual(upgrade({"Origin": "http://HOST", "Cookie": session}), 101)
        self.assertEqual(upgrade({"Origin": "http://HOST"}), 401)
        self.assertEqual(upgrade({"Origin": "http://evil.example", "Cookie": session}), 403)
        self.assertEqual(upgrade({"Origin": "http://HOST.evil.example", "Cookie": session}), 403)
        self.assertEqual(upgrade({"Cookie": session}), 403)

    def test_tls_and_addresses_other_than_loopback(self):
        refused = subprocess.run([self.dir.program(), "--web=0.0.0.0:8023"], capture_output=True, timeout=20)
        self.assertEqual(refused.returncode, 64)
        self.assertIn(b"WebCertificate", refused.stderr)

        tls = webdoor.DoorDir(BIN_DIR, webdoor.SETTINGS + 'WebCertificate = "cert.pem"\nWebKey = "key.pem"\n')
        profile = tempfile.mkdtemp(prefix="zolvara-tls-")
        browser = None
        try:
            made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                   "-subj", "/CN=127.0.0.1", "-keyout", os.path.join(tls.path, "key.pem"),
                                   "-out", os.path.join(tls.path, "cert.pem")], capture_output=True, timeout=60)
            self.assertEqual(made.returncode, 0, made.stderr)
            web = tls.web = webdoor.Web(tls)
            self.assertTrue(web.url.startswith("https://127.0.0.1:"), web.url)
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            c = http.client.HTTPSConnection(web.host, web.port, timeout=10, context=context)
            c.request("GET", "/?token=" + web.token)
            r = c.getresponse()
            r.read()
            self.assertEqual(r.status, 303)
            self.assertIn("; Secure", r.getheader("Set-Cookie"))
            c.close()
            plain = http.client.HTTPConnection(web.host, web.port, timeout=10)
            with self.assertRaises((http.client.HTTPException, OSError)):
                plain.request("GET", "/")
                plain.getresponse()
            plain.close()

            webdoor.Door(tls, 5)
            browser = webdoor.chromium(profile, extra=("--ignore-certificate-errors",))
            browser.get(web.url)
            row = "#nodes tr[data-id='node5.sock'][data-state='1']"
            self.assertTrue(wait_for(lambda: browser.find_elements("css selector", row)), "no node over wss")
        finally:
            if browser:
                browser.quit()
            tls.close()
            shutil.rmtree(profile, ignore_errors=True)

    def test_start_stop_and_what_it_refuses(self):
        other = webdoor.DoorDir(BIN_DIR)
        try:
            web = webdoor.Web(other, ("--web=localhost:0",))
            token_file = os.path.join(other.path, "nodes", "web.token")
            self.assertTrue(web.url.startswith("http://"), web.url)
            self.assertTrue(os.path.exists(token_file))
            web.process.send_signal(2)  # Ctrl-C
            self.assertEqual(web.process.wait(10), 0)
            self.assertFalse(os.path.exists(token_file), "the token outlives the web console")
            for args, status, said in ((["--web=127.0.0.1"], 64, b"HOST:PORT"),
                                       (["--web=127.0.0.1:99999"], 64, b"HOST:PORT"),
                                       (["--web="], 64, b"--web="),
                                       (["--web=[::1:80"], 64, b"HOST:PORT")):
                r = subprocess.run([other.program()] + args, capture_output=True, timeout=20)
                self.assertEqual((r.returncode, said in r.stderr), (status, True), (args, r.stderr))
            os.remove(os.path.join(other.path, "zOLVARA-web"))
            r = subprocess.run([other.program(), "--web"], capture_output=True, timeout=20)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"zOLVARA-web", r.stderr)
        finally:
            other.close()

    def test_phone_sized_screen(self):
        door = webdoor.Door(self.screens, 4, term="ansi")
        profile = tempfile.mkdtemp(prefix="zolvara-phone-")
        phone = webdoor.chromium(profile, 390, 844, mobile=True)
        try:
            phone.get(self.screens_web.url)
            row = "#nodes tr[data-id='node4.sock'][data-state='1']"
            self.assertTrue(wait_for(lambda: phone.find_elements("css selector", row)))
            phone.find_element("css selector", row).click()
            self.assertTrue(wait_for(lambda: hook(phone, "state") == PAGING))
            self.assertTrue(wait_for(lambda: "Press C" in "".join(page_cells(phone)[0])))
            phone.find_element("xpath", "//nav[@id='buttons']/button[normalize-space()='Answer']").click()
            self.assertTrue(wait_for(lambda: hook(phone, "state") == SYSOP), "a tap did not answer")
            from selenium.webdriver.common.action_chains import ActionChains
            ActionChains(phone).send_keys("Hello, this is the sysop on the phone.\n").perform()
            self.assertTrue(door.until(b"on the phone."))
            self.assertTrue(wait_for(lambda: "on the phone." in "".join(page_cells(phone)[0])))
            self.assertTrue(wait_for(lambda: phone.execute_script(
                "return document.documentElement.scrollWidth;") <= 390), "the page is wider than the phone")
            width = phone.execute_script("return document.getElementById('screen').getBoundingClientRect().width;")
            self.assertGreater(width, 370, "the screen does not take the phone's width")
            self.assertLessEqual(width, 390)
            path = os.environ.get("ZOLVARA_SCREENSHOT") or os.path.join(profile, "phone.png")
            self.assertTrue(phone.save_screenshot(path))
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        finally:
            phone.quit()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    missing = webdriver_missing.what()
    if missing:
        print("skipped: " + missing)
        sys.exit(77)
    unittest.main(verbosity=2)
