"""What the browser tests lack on this machine, or None."""
import importlib.util
import shutil


def what():
    if importlib.util.find_spec("selenium") is None:
        return "python3-selenium is not installed"
    if not shutil.which("chromium") and not shutil.which("/usr/bin/chromium"):
        return "chromium is not installed"
    if not shutil.which("chromedriver") and not shutil.which("/usr/bin/chromedriver"):
        return "chromium-driver is not installed"
    return None
