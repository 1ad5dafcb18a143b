#!/usr/bin/python3
"""The web console against the terminal console, side by side in one run: start-up time, resident
memory while attached, and the delay from a sysop's key to the caller's byte: at the terminal
console's pty, as a key frame on the web console's socket (the page's side without a browser),
and as a key in headless Chromium's page.

Usage: bench/web_console.py [BIN_DIR]   (default build/bin). Prints a markdown table."""
import base64
import os
import pty
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import webdoor  # noqa: E402
from webdoor import wait_for  # noqa: E402

SAMPLES = 200
STARTS = 20


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class WsClient:
    """The page's side of the WebSocket, without a browser: a login, the upgrade, text frames."""

    def __init__(self, web):
        c = socket.create_connection((web.host, web.port))
        c.sendall(("GET /?token=%s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (web.token, web.host, web.port)).encode())
        answer = c.recv(4096).decode()
        c.close()
        cookie = [line.split(":", 1)[1].split(";")[0].strip() for line in answer.split("\r\n")
                  if line.lower().startswith("set-cookie:")][0]
        self.s = socket.create_connection((web.host, web.port))
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        host = "%s:%d" % (web.host, web.port)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall(("GET /ws HTTP/1.1\r\nHost: %s\r\nOrigin: http://%s\r\nCookie: %s\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                        % (host, host, cookie, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.s.recv(4096)
        assert b" 101 " in head.split(b"\r\n")[0], head
        self.s.setblocking(False)

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        frame = bytes([0x81, 0x80 | len(data)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.s.setblocking(True)
        self.s.sendall(frame)
        self.s.setblocking(False)

    def drain(self):
        try:
            while self.s.recv(65536):
                pass
        except BlockingIOError:
            pass


def answered(door, send):
    """Answers the page with C and waits until the chat screen stands."""
    mark = len(door.take())
    send(b"c")
    return door.until(b"", 0) and wait_for(lambda: len(door.take()) > mark + 200, 10)


def key_delays(door, send, drain):
    """Sends letters one at a time; the time until each reaches the caller."""
    delays = []
    for i in range(SAMPLES):
        ch = bytes([ord("a") + i % 26])
        door.take()
        mark = len(door.received)
        t0 = time.perf_counter()
        send(ch)
        while ch not in door.received[mark:]:
            select.select([door.caller], [], [], 1)
            door.take()
        delays.append((time.perf_counter() - t0) * 1000)
        drain()
        if i % 60 == 59:  # a new line now and then, so the window never fills
            send(b"\r")
            time.sleep(0.05)
            door.take()
            drain()
    delays.sort()
    return statistics.median(delays), delays[int(len(delays) * 0.99) - 1]


def browser_delays(door, driver):
    """Keys dispatched in the page (its own keydown handler, as a typed key) until the caller's
    byte: the page's clock against this process's, both the system's real-time clock."""
    arrivals = []
    stop = threading.Event()
    door.caller.setblocking(True)
    door.caller.settimeout(0.2)

    def read():
        while not stop.is_set():
            try:
                data = door.caller.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return
            arrivals.append((time.time() * 1000, data))
    reader = threading.Thread(target=read)
    reader.start()
    delays = []
    try:
        for i in range(SAMPLES):
            ch = chr(ord("a") + i % 26)
            if i % 60 == 59:
                driver.execute_script("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));")
                time.sleep(0.05)
            seen = len(arrivals)
            t0 = driver.execute_script(
                "const t = performance.timeOrigin + performance.now();"
                "document.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0]}));"
                "return t;", ch)
            got = wait_for(lambda: next((t for t, d in arrivals[seen:] if ch.encode() in d), None), 5, 0.001)
            if got:
                delays.append(got - t0)
    finally:
        stop.set()
        reader.join()
        door.caller.setblocking(False)
    delays.sort()
    return statistics.median(delays), delays[int(len(delays) * 0.99) - 1]


def console_start(dir):
    """`zOLVARA --console` listing two nodes: from exec to its exit."""
    times = []
    for _ in range(STARTS):
        t0 = time.perf_counter()
        subprocess.run([dir.program(), "--console"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def web_start(dir):
    """`zOLVARA --web` with two nodes: from exec to the printed address (it serves from then)."""
    times = []
    for _ in range(STARTS):
        t0 = time.perf_counter()
        p = subprocess.Popen([dir.program(), "--web=127.0.0.1:0"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        p.stdout.readline()
        times.append((time.perf_counter() - t0) * 1000)
        p.terminate()
        p.wait()
        p.stdout.close()
    return statistics.median(times)


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bin"))
    dir = webdoor.DoorDir(bin_dir)
    try:
        door_console = webdoor.Door(dir, 1)
        door_web = webdoor.Door(dir, 2)
        wait_for(lambda: os.path.exists(os.path.join(dir.path, "nodes", "node2.sock")))
        time.sleep(0.5)
        start_console = console_start(dir)
        start_web = web_start(dir)

        # The terminal console on a pty of its own, attached to node 1.
        master, slave = pty.openpty()
        os.set_blocking(master, False)
        console = subprocess.Popen([dir.program(), "--console", "1"], stdin=slave, stdout=slave, stderr=slave,
                                   start_new_session=True, env=dict(os.environ, TERM="xterm-256color"))
        os.close(slave)

        def console_drain():
            try:
                while os.read(master, 65536):
                    pass
            except (BlockingIOError, OSError):
                pass
        wait_for(lambda: (console_drain() or True) and door_console.take() and False, 0.5)
        answered(door_console, lambda b: os.write(master, b))
        console_drain()
        console_delay = key_delays(door_console, lambda b: (os.write(master, b), console_drain()), console_drain)
        console_rss, console_hwm = status_kb(console.pid, "VmRSS"), status_kb(console.pid, "VmHWM")

        web = webdoor.Web(dir)
        ws = WsClient(web)
        wait_for(lambda: (ws.drain() or True) and False, 0.3)
        ws.send("attach node2.sock")
        time.sleep(0.3)
        ws.drain()
        answered(door_web, lambda b: ws.send("keys %d" % (13 if b == b"\r" else b[0])))
        ws.drain()
        web_delay = key_delays(door_web, lambda b: ws.send("keys %d" % (13 if b == b"\r" else b[0])), ws.drain)
        web_rss, web_hwm = status_kb(web.process.pid, "VmRSS"), status_kb(web.process.pid, "VmHWM")
        console.kill()
        console.wait()
        os.close(master)

        # The same through Chromium: the page attached to a third door, answered with C.
        door_page = webdoor.Door(dir, 3)
        profile = tempfile.mkdtemp(prefix="zolvara-bench-")
        driver = webdoor.chromium(profile)
        try:
            driver.get(web.url)
            row = "#nodes tr[data-id='node3.sock'][data-state='1']"
            wait_for(lambda: driver.find_elements("css selector", row))
            driver.find_element("css selector", row).click()
            wait_for(lambda: driver.execute_script("return window.zolvara.state;") == 1)
            driver.execute_script("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'c'}));")
            wait_for(lambda: driver.execute_script("return window.zolvara.state;") == 3)
            time.sleep(0.5)
            page_delay = browser_delays(door_page, driver)
        finally:
            driver.quit()
            subprocess.run(["rm", "-rf", profile])

        rows = [
            ("start-up to its first answer (median of %d)" % STARTS,
             "%.1f ms (to the printed address)" % start_web, "%.1f ms (the node list)" % start_console,
             start_web / start_console),
            ("resident memory while attached (VmRSS)", "%.2f MB" % (web_rss / 1024), "%.2f MB" % (console_rss / 1024),
             web_rss / console_rss),
            ("peak resident memory (VmHWM)", "%.2f MB" % (web_hwm / 1024), "%.2f MB" % (console_hwm / 1024),
             web_hwm / console_hwm),
            ("sysop's key to the caller's byte, p50 (%d keys)" % SAMPLES, "%.3f ms" % web_delay[0],
             "%.3f ms" % console_delay[0], web_delay[0] / console_delay[0]),
            ("sysop's key to the caller's byte, p99", "%.3f ms" % web_delay[1], "%.3f ms" % console_delay[1],
             web_delay[1] / console_delay[1]),
            ("the same from a key in Chromium's page, p50", "%.3f ms" % page_delay[0], "%.3f ms" % console_delay[0],
             page_delay[0] / console_delay[0]),
            ("the same from a key in Chromium's page, p99", "%.3f ms" % page_delay[1], "%.3f ms" % console_delay[1],
             page_delay[1] / console_delay[1]),
        ]
        print("| Figure | zOLVARA --web | zOLVARA --console | ratio |")
        print("|---|---|---|---|")
        for name, w, c, ratio in rows:
            print("| %s | %s | %s | %.2f× |" % (name, w, c, ratio))
        print("\n%d CPUs, load average %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    finally:
        dir.close()


if __name__ == "__main__":
    main()
