"""What the end-to-end scenarios stand on: the speech log Orca speaks into, keys
as real X events, the AT-SPI focus, the program, the demo server and peers.

Everything waits on a condition with a deadline; the only fixed pause is the
short settle time after a key, which Orca needs to take the key in before the
next one comes.
"""
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# A loaded machine and a sanitizer build are slow: deadlines are generous.
DEADLINE = float(os.environ.get("QUILLMERE_E2E_DEADLINE", "30"))
KEY_SETTLE = 0.35


class Failure(Exception):
    """A scenario's expectation was not met; the message quotes what was heard."""


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def as_spoken(text):
    """A text as Orca passes it to speech: white space joined, an ellipsis as three dots."""
    return squeeze(text).replace("\u2026", "...")


def wait_until(condition, timeout=DEADLINE, step=0.1):
    """Calls condition until it returns something true; that value, or None."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


class Speech:
    """The speech log from a mark on: what the user heard since then. One
    utterance may span several lines, so matching is on the joined text."""

    def __init__(self, path):
        self.path = path
        self.start = 0
        self.mark()

    def _size(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def mark(self):
        self.start = self._size()

    def heard(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self.start)
                return squeeze(log.read().decode("utf-8", "replace"))
        except OSError:
            return ""

    def lines(self):
        """What was heard since the mark, one entry per spoken text."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self.start)
                text = log.read().decode("utf-8", "replace")
        except OSError:
            return []
        return [squeeze(line) for line in text.splitlines() if line.strip()]

    def count(self, text):
        """How often the text (case and all) was heard since the mark."""
        return self.heard().count(as_spoken(text))

    def says(self, expected):
        text = self.heard()
        if isinstance(expected, re.Pattern):
            return expected.search(text)
        return as_spoken(expected).lower() in text.lower()

    def wait_for(self, expected, what=None, timeout=DEADLINE, alive=None):
        """Waits until the text (or compiled pattern) has been spoken since the mark;
        stops early once alive() (the program still running) turns false."""
        if wait_until(lambda: self.says(expected) or (alive is not None and not alive()), timeout) \
                and self.says(expected):
            return self.heard()
        shown = expected.pattern if isinstance(expected, re.Pattern) else expected
        raise Failure(f"{what or 'expected'}: Orca never said {shown!r} within {timeout:.0f} s; "
                      f"it said: {self.heard()!r}")

    def wait_quiet(self, quiet=1.0, timeout=DEADLINE):
        """Waits until nothing more has been spoken for `quiet` seconds."""
        last = [self._size(), time.monotonic()]

        def settled():
            size = self._size()
            if size != last[0]:
                last[0], last[1] = size, time.monotonic()
            return time.monotonic() - last[1] >= quiet

        wait_until(settled, timeout, step=0.1)
        return self.heard()

    def refuse(self, unexpected, what):
        if self.says(unexpected):
            raise Failure(f"{what}: Orca said {unexpected!r}; all it said: {self.heard()!r}")


class Keyboard:
    """Keys as real X events (XTEST through xdotool) to the focused window."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def key(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--delay", "60", name], env=self.env, check=True)
            time.sleep(KEY_SETTLE)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", "--", text], env=self.env, check=True)
        time.sleep(KEY_SETTLE)


MENU_ROLES = ("menu item", "check menu item", "radio menu item", "menu")


class FocusEvents:
    """The focus events Orca follows, taken in on this thread whenever a wait
    looks at the focus. Needed for menus: a popup menu is not below any of the
    program's windows on the bus, so only its focus events show it."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.current = None
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        try:
            if event.detail1:
                self.current = event.source
            elif self.current is not None and event.source == self.current:
                self.current = None
        except Exception:
            pass

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)


class Accessible:
    """The program as the accessibility bus shows it (as Orca reads it)."""

    events = None

    def __init__(self, pyatspi, process):
        self.atspi = pyatspi
        self.process = process
        self.app = None
        if Accessible.events is None:
            Accessible.events = FocusEvents(pyatspi)

    def application(self):
        if self.app is not None:
            try:
                self.app.childCount
                return self.app
            except Exception:
                self.app = None
        # This start of the program, not one that has just ended and is
        # still listed on the bus.
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and "quillmere" in (app.name or "").lower() \
                        and app.get_process_id() == self.process.pid:
                    self.app = app
                    return app
            except Exception:
                continue
        return None

    def _focused_below(self, node, depth):
        if node is None or depth > 40:
            return None
        try:
            states = node.getState()
            focused = states.contains(self.atspi.STATE_FOCUSED)
            if depth > 0 and not focused and not states.contains(self.atspi.STATE_SHOWING):
                return None
            # A focused list or tree may hold a focused row: the deepest one counts.
            # Big tables: the focused cell is among the visible ones, which Qt
            # lists first; a few hundred children are enough to look through.
            for index in range(min(node.childCount, 400)):
                found = self._focused_below(node.getChildAtIndex(index), depth + 1)
                if found is not None:
                    # A multi-line text field's viewport is focused with it;
                    # the screen reader is on the field.
                    if focused and found.getRoleName() in ("filler", "viewport") and not found.name:
                        return node
                    return found
            return node if focused else None
        except Exception:
            return None

    def focus(self):
        """The focused object: a menu item that has the focus by the events,
        else the focused object of the program's windows, or None."""
        Accessible.events.pump()
        current = Accessible.events.current
        try:
            if current is not None and current.getRoleName() in MENU_ROLES \
                    and current.getState().contains(self.atspi.STATE_FOCUSED):
                return current
        except Exception:
            pass
        return self._focus_in_windows()

    def _focus_in_windows(self):
        app = self.application()
        if app is None:
            return None
        try:
            windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
        except Exception:
            return None
        active = [w for w in windows if w is not None and self._has(w, self.atspi.STATE_ACTIVE)]
        for window in active + [w for w in windows if w not in active]:
            found = self._focused_below(window, 0)
            if found is not None:
                return found
        return None

    def _has(self, node, state):
        try:
            return node.getState().contains(state)
        except Exception:
            return False

    def describe(self, node):
        if node is None:
            return "nothing"
        try:
            return f"{node.getRoleName()} {node.name!r}"
        except Exception:
            return "an object that went away"

    def wait_focus(self, predicate, what, timeout=DEADLINE, alive=None):
        """Waits until the focused object satisfies predicate(role, name); stops
        early once alive() (the program still running) turns false."""
        seen = [None]

        def check():
            node = self.focus()
            seen[0] = node
            if node is None:
                return None
            try:
                return node if predicate(node.getRoleName(), node.name or "") else None
            except Exception:
                return None

        found = [None]

        def done():
            found[0] = check()
            return found[0] is not None or (alive is not None and not alive())

        wait_until(done, timeout, step=0.25)
        if found[0] is None:
            raise Failure(f"{what}: the focus is on {self.describe(seen[0])}")
        return found[0]

    def active_window(self):
        app = self.application()
        if app is None:
            return None
        try:
            for index in range(app.childCount):
                window = app.getChildAtIndex(index)
                if window is not None and self._has(window, self.atspi.STATE_ACTIVE):
                    return window
        except Exception:
            return None
        return None

    def text_of(self, node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except Exception:
            return None


def free_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DemoServer:
    """The demo conference server on a free port, on a copy of its configuration. It can be made to stop answering
    (stopped, as a machine or a network path that hangs), be killed, and be started again on the same port and data."""

    def __init__(self, binary, config, work, extra_accounts=()):
        os.makedirs(work, exist_ok=True)
        self.binary = binary
        self.work = work
        self.config = os.path.join(work, "demo-server.json")
        with open(config, encoding="utf-8") as source:
            settings = json.load(source)
        settings["accounts"].extend(extra_accounts)
        with open(self.config, "w", encoding="utf-8") as target:
            json.dump(settings, target, indent=2)
        self.log_path = os.path.join(work, "server.log")
        self.log = None
        self.port = None
        self._launch(0)

    def _launch(self, port):
        self.log = open(self.log_path, "a")
        self.process = subprocess.Popen(
            [self.binary, "--config", self.config, "--host", "127.0.0.1", "--port", str(port), "--data-dir",
             os.path.join(self.work, "data")],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"TCP port (\d+)", line or "")
        if not match:
            self.stop()
            raise Failure(f"the demo server did not start: {line!r}")
        self.port = int(match.group(1))

    def freeze(self):
        """Stops the server's process: connections stay open and nothing answers."""
        self.process.send_signal(signal.SIGSTOP)

    def kill(self):
        """Ends the server at once, as a crash does: its connections are closed by the system."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def restart(self):
        """The server again, on the same port and data."""
        self.kill()
        self.log_start = os.path.getsize(self.log_path)
        self._launch(self.port)

    def logins_since_start(self):
        """How many users have logged in since the server last started, as its log says."""
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            log.seek(getattr(self, "log_start", 0))
            return sum(1 for line in log if " logged in " in line)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Peer:
    """Another user on the server (the e2e_peer program), driven line by line."""

    def __init__(self, binary, port, name):
        self.name = name
        self.process = subprocess.Popen([binary, str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = []
        self.lock = threading.Lock()
        self.counter = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def _find(self, test):
        with self.lock:
            return next((line for line in self.lines if test(line)), None)

    def command(self, *words, timeout=DEADLINE):
        self.counter += 1
        tag = f"c{self.counter}"
        self.process.stdin.write(" ".join([tag] + [str(w) for w in words]) + "\n")
        self.process.stdin.flush()
        answer = wait_until(lambda: self._find(lambda l: l.startswith(f"ok {tag}") or l.startswith(f"error {tag} ")),
                            timeout)
        if answer is None or answer.startswith("error"):
            raise Failure(f"peer {self.name}: {' '.join(str(w) for w in words)!r} failed: {answer or 'no answer'}")

    def wait_text(self, text, what, timeout=DEADLINE):
        line = wait_until(lambda: self._find(lambda l: l.startswith("text ") and text in l), timeout)
        if line is None:
            with self.lock:
                received = [l for l in self.lines if l.startswith("text ")]
            raise Failure(f"{what}: peer {self.name} never received {text!r}; it received {received}")
        return line

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("q quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=5)
            except Exception:
                self.process.kill()
                self.process.wait()


class Program:
    """The real quillmere on the X display, with a fresh settings folder of its own."""

    def __init__(self, binary, display, work, arguments=()):
        self.binary = binary
        self.display = display
        self.work = work
        for folder in ("runtime", "config", "data", "cache", "home"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(os.path.join(work, "runtime"), 0o700)
        self.log_path = os.path.join(work, "program.log")
        self.process = None
        self.start(arguments)

    def start(self, arguments=()):
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", XDG_RUNTIME_DIR=os.path.join(self.work, "runtime"),
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"), XDG_DATA_HOME=os.path.join(self.work, "data"),
                   XDG_CACHE_HOME=os.path.join(self.work, "cache"))
        # Under AddressSanitizer's strict string checks libxkbcommon-x11's strndup
        # of an X atom name (not zero-terminated) reads as an overflow at start.
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":intercept_strndup=0"
        log = open(self.log_path, "a")
        self.process = subprocess.Popen([self.binary, *arguments], env=env, stdout=log, stderr=subprocess.STDOUT)
        log.close()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def output(self, limit=3000):
        try:
            with open(self.log_path, errors="replace") as log:
                return log.read()[-limit:]
        except OSError:
            return ""

    def ensure_running(self, what):
        if not self.running():
            raise Failure(f"{what}: the program ended with code {self.process.returncode}; "
                          f"its output: {self.output()!r}")

    def stop(self, timeout=15):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def wait_ended(self, timeout=DEADLINE):
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False


def instance_socket(runtime, config):
    """The socket a copy of the program listens on in the runtime folder for the settings under config: named
    after the settings file's real path."""
    settings = os.path.realpath(os.path.join(config, "Quillmere", "Quillmere.conf"))
    return os.path.join(runtime, f"quillmere-{hashlib.sha256(settings.encode()).hexdigest()[:16]}.socket")


def server_file(folder, port, name="Quillmere demo", username="demo", password="demo", nickname="Robin",
                channel="/Lobby/"):
    """A .tt file for the demo server, as a link on the desktop would give it."""
    path = os.path.join(folder, f"{name}.tt")
    join = f"<join><channel>{channel}</channel><password></password></join>" if channel else ""
    with open(path, "w") as out:
        out.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<teamtalk version="5.0">
  <host>
    <name>{name}</name>
    <address>127.0.0.1</address>
    <tcpport>{port}</tcpport>
    <udpport>{port}</udpport>
    <encrypted>false</encrypted>
    <auth><username>{username}</username><password>{password}</password><nickname>{nickname}</nickname></auth>
    {join}
  </host>
</teamtalk>
""")
    return path


def temporary_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)
