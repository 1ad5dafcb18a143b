"""The web console's test bench: a door directory of its own, a door whose caller is a socket
this process holds, `zOLVARA --web` on a loopback port of its own, and headless Chromium."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

DROP_FILE = ("Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
             "{first}\r\n{last}\r\nTIDEWATER, VA\r\n0\r\n50\r\n60\r\n")
SETTINGS = "zOLVARAPageLength = 60\nzOLVARASpeed = 0\nzOLVARAPageSound = NO\n"


def wait_for(what, seconds=15.0, step=0.02):
    """The value of what() once it is true, or None after the time."""
    end = time.monotonic() + seconds
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class DoorDir:
    def __init__(self, bin_dir, settings=SETTINGS, screens=False):
        """screens: the sample page and chat screens too (else the built-in ones are drawn)."""
        self.path = tempfile.mkdtemp(prefix="zolvara-web-")
        names = ["zOLVARA", "zOLVARA-web", "zOLVARA.KWD", "zOLVARA.NDX"]
        if screens:
            names += [base + ext for base in ("zOLVARA", "dEDUZIVO") for ext in (".ANS", ".ASC", ".AVT")]
        for name in names:
            shutil.copy2(os.path.join(bin_dir, name), self.path)
        with open(os.path.join(self.path, "zOLVARA.cfg"), "w") as f:
            f.write(settings)
        self.bin_dir = bin_dir
        self.doors = []
        self.web = None

    def program(self):
        return os.path.join(self.path, "zOLVARA")

    def close(self):
        for d in self.doors:
            d.close()
        if self.web:
            self.web.close()
        shutil.rmtree(self.path, ignore_errors=True)


class Door:
    """A door on node `node` whose caller is the other end of a socket pair (--line=fd:3)."""

    def __init__(self, dir, node, first="DENNIS", last="RUIZ", term="ascii"):
        self.caller, door_end = socket.socketpair()
        drop = os.path.join(dir.path, "DORINFO%d.DEF" % node)
        with open(drop, "w", newline="") as f:
            f.write(DROP_FILE.format(first=first, last=last))
        self.log = open(os.path.join(dir.path, "door%d.err" % node), "wb")
        os.set_inheritable(door_end.fileno(), True)
        self.process = subprocess.Popen(
            [dir.program(), "--line=fd:%d" % door_end.fileno(), "--node=%d" % node, "--term=" + term, drop],
            cwd=dir.path, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            pass_fds=(door_end.fileno(),), start_new_session=True)
        door_end.close()
        self.caller.setblocking(False)
        self.received = b""
        dir.doors.append(self)

    def take(self):
        try:
            while True:
                data = self.caller.recv(65536)
                if not data:
                    break
                self.received += data
        except BlockingIOError:
            pass
        return self.received

    def until(self, text, seconds=15.0, start=0):
        return wait_for(lambda: text in self.take()[start:], seconds)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.caller.close()
        self.log.close()


class Web:
    """zOLVARA --web on a free loopback port; url is the line it printed."""

    def __init__(self, dir, args=("--web=127.0.0.1:0",)):
        self.process = subprocess.Popen([dir.program(), *args], cwd=dir.path, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.url = self.process.stdout.readline().decode().strip()
        self.base = self.url.split("?")[0]
        self.token = self.url.split("token=")[-1] if "token=" in self.url else ""
        host_port = self.base.split("//")[1].rstrip("/")
        self.host, port = host_port.rsplit(":", 1)
        self.port = int(port)
        dir.web = self

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


def chromium(user_dir, width=1100, height=900, mobile=False, extra=()):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--autoplay-policy=no-user-gesture-required", "--window-size=%d,%d" % (width, height),
              "--user-data-dir=" + user_dir, *extra):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    if mobile:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
    return driver


def screen_dump(bin_dir, dir, node):
    """The door's screen through the console library: 25 rows of text, 25 of attributes, cursor."""
    out = subprocess.run([os.path.join(bin_dir, "..", "tests", "web_screendump"), dir.path + "/", str(node)],
                         capture_output=True, timeout=20)
    if out.returncode != 0:
        return None
    lines = out.stdout.decode("utf-8").split("\n")
    row, column = (int(v) for v in lines[50].split())
    return lines[:25], lines[25:50], (row, column)
