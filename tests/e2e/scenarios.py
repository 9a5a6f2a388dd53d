"""The scenarios: one path a blind user takes through the program each, judged
by what Orca says and where the focus is. Every expectation is what the user
must hear, whatever the program does today."""
import fcntl
import os
import re
import shutil
import socket
import time
from dataclasses import dataclass

from desktop import (DEADLINE, MENU_ROLES, DemoServer, Failure, Peer, Program, instance_socket, server_file, squeeze,
                     temporary_folder, wait_until)

# A user of the demo server who may not write to channels: the server refuses
# what it sends there.
QUIET_ACCOUNT = {"username": "quiet", "password": "quiet", "userType": 1, "userRights": 0x401607}

# What Orca says after a key comes within a few seconds on a quiet machine;
# with every core busy Orca (one Python thread) works through a backlog of
# events first, seen taking 16 s after a form was filled. A wait ends as soon
# as the text is heard, so the deadline costs nothing when all goes well.
ANSWER = float(os.environ.get("QUILLMERE_E2E_ANSWER", "30"))
ROW_ROLES = ("table cell", "list item", "tree item", "table row")


@dataclass
class Tools:
    program: str
    server: str
    peer: str
    server_config: str
    display: str
    speech: object
    keys: object
    pyatspi: object
    keep: bool


class Context:
    """One scenario's world: a demo server of its own, the program, peers."""

    def __init__(self, tools, name):
        self.tools = tools
        self.name = name
        self.speech = tools.speech
        self.failures = []
        self.work = temporary_folder(f"quillmere-e2e-{name}.")
        self.server = DemoServer(tools.server, tools.server_config, os.path.join(self.work, "server"), [QUIET_ACCOUNT])
        self.program = None
        self.a11y = None
        self.peers = []

    # The program -------------------------------------------------------

    def start(self, *arguments):
        from desktop import Accessible
        self.speech.mark()
        if self.program is None:
            self.program = Program(self.tools.program, self.tools.display, os.path.join(self.work, "program"),
                                   arguments)
        else:
            self.program.start(arguments)
        self.a11y = Accessible(self.tools.pyatspi, self.program.process)
        if not wait_until(lambda: not self.program.running() or self.a11y.application(), DEADLINE):
            raise Failure("the program never appeared on the accessibility bus")
        self.program.ensure_running("at start")

    def connect(self, nickname="Robin", username="demo", password="demo", channel="/Lobby/"):
        """Starts the program on a server file, as a link from the desktop does,
        and waits until the channel tree has the focus."""
        path = server_file(self.work, self.server.port, username=username, password=password, nickname=nickname,
                           channel=channel)
        self.start(path)
        self.focus(lambda role, name: role in ROW_ROLES and (nickname in name or "Lobby" in name),
                   "after connecting, a row of the channel tree has the focus", DEADLINE)
        # Orca may still be working through what the last program left it (seen
        # stalling 17 s on a busy machine): a user waits to hear the new window
        # before pressing a key, and so does every scenario.
        self.hear(self.main_title, "after connecting, Orca says the window's title", 2 * DEADLINE)
        self.speech.wait_quiet()

    @property
    def main_title(self):
        """The main window's title during a session started by connect()."""
        return "Quillmere demo — Quillmere"

    def quit(self):
        self.press("ctrl+q")
        if not self.program.wait_ended():
            raise Failure("Ctrl+Q did not end the program")

    # Keys and what is heard ----------------------------------------------

    def press(self, *keys):
        """Keys as real X events; what is heard from now on belongs to them."""
        self.program.ensure_running(f"before {' '.join(keys)}")
        self.speech.mark()
        self.tools.keys.key(*keys)

    def type(self, text):
        self.tools.keys.type(text)

    def hear(self, expected, what, timeout=ANSWER):
        try:
            return self.speech.wait_for(expected, what, timeout, alive=self.program.running)
        except Failure:
            self.program.ensure_running(what)
            raise

    def quiet(self):
        return self.speech.wait_quiet()

    def hear_once(self, text, what, timeout=ANSWER):
        """The text is heard, and once the speech is over it was heard exactly once."""
        self.hear(text, what, timeout)
        heard = self.quiet()
        times = self.speech.count(text)
        if times != 1:
            raise Failure(f"{what}: Orca said {text!r} {times} times, not once; all it said: {heard!r}")
        return heard

    def hear_only(self, text, what, timeout=ANSWER):
        """Once the speech is over, the text is all that was heard since the key."""
        self.hear(text, what, timeout)
        heard = self.quiet()
        if heard.rstrip(".") != text:
            raise Failure(f"{what}: Orca said {heard!r}, not just {text!r}")
        return heard

    def refuse(self, unexpected, what):
        """Once the speech is over, the text was not heard since the key."""
        heard = self.quiet()
        found = unexpected.search(heard) if isinstance(unexpected, re.Pattern) else unexpected in heard
        if found:
            shown = unexpected.pattern if isinstance(unexpected, re.Pattern) else unexpected
            raise Failure(f"{what}: Orca said {shown!r}; all it said: {heard!r}")
        return heard

    def focus(self, predicate, what, timeout=ANSWER):
        try:
            return self.a11y.wait_focus(predicate, what, timeout, alive=self.program.running)
        except Failure:
            self.program.ensure_running(what)
            raise

    def focus_named(self, text, what, roles=None, timeout=ANSWER):
        return self.focus(lambda role, name: text.lower() in name.lower() and (roles is None or role in roles),
                          f"{what} (expected the focus on {text!r})", timeout)

    def hear_focus(self, what, timeout=ANSWER):
        """The object that has the focus is named, and Orca said that name."""
        node = self.focus(lambda role, name: bool(name.strip()), f"{what}: the focus is on something with a name",
                          timeout)
        name = squeeze(node.name).rstrip(".")
        self.hear(name, f"{what}: Orca speaks the focused {node.getRoleName()}", timeout)
        return node

    def record(self, label):
        """What was heard since the last key, once quiet, printed for the record."""
        heard = self.speech.wait_quiet()
        print(f"heard {label}: {heard!r}", flush=True)
        return heard

    def text_of_focus(self):
        node = self.a11y.focus()
        return None if node is None else self.a11y.text_of(node)

    def window_is(self, title, what, timeout=ANSWER):
        """The active window is a window (frame or dialog) to AT-SPI, named by its title."""
        seen = [None]

        def check():
            window = self.a11y.active_window()
            seen[0] = window
            try:
                return window is not None and window.getRoleName() in ("frame", "dialog") \
                    and title.lower() in (window.name or "").lower()
            except Exception:
                return False

        if not wait_until(check, timeout, step=0.25):
            raise Failure(f"{what}: the active window is {self.a11y.describe(seen[0])}, not a frame or dialog "
                          f"named {title!r}")

    def focused_row_selected(self, what, timeout=ANSWER):
        """The focus is on a row, and that row is the selected one (what Return and Delete act on)."""
        selected = self.tools.pyatspi.STATE_SELECTED
        seen = [None]

        def check():
            node = seen[0] = self.a11y.focus()
            try:
                return node if node.getRoleName() in ROW_ROLES and node.getState().contains(selected) else None
            except Exception:
                return None

        node = wait_until(check, timeout, step=0.25)
        if node is None:
            self.program.ensure_running(what)
            raise Failure(f"{what}: the focus is on {self.a11y.describe(seen[0])}, not on a selected row")
        return node

    def tab_to(self, predicate, what, limit=14, key="Tab"):
        """Tab (or another key) until the focus satisfies predicate(role, name)."""
        for _ in range(limit):
            node = self.a11y.focus()
            try:
                if node is not None and predicate(node.getRoleName(), node.name or ""):
                    return node
            except Exception:
                pass
            self.press(key)
        return self.focus(predicate, f"{what} (after {limit} presses of {key})")

    def go_to_row(self, prefix, what):
        """Ctrl+1, Home, then Down until the tree row that starts with prefix has the focus."""
        self.press("ctrl+1", "Home")
        for _ in range(12):
            node = self.a11y.focus()
            if node is not None and squeeze(node.name or "").startswith(prefix):
                return node
            self.press("Down")
        raise Failure(f"{what}: no row of the tree starts with {prefix!r}; the focus is on "
                      f"{self.a11y.describe(self.a11y.focus())}")

    def check(self, what, step):
        """A check whose failure is recorded while the scenario goes on."""
        try:
            return step()
        except Failure as failure:
            self.failures.append(f"{what}: {failure}")
            return None

    # Peers -----------------------------------------------------------------

    def peer(self, nickname, username="guest", password="guest", channel="/Lobby/"):
        peer = Peer(self.tools.peer, self.server.port, nickname)
        self.peers.append(peer)
        peer.command("login", username or "-", password or "-", nickname)
        if channel:
            peer.command("join", channel)
        return peer

    def close(self):
        for peer in self.peers:
            peer.stop()
        if self.program is not None:
            if self.failures:
                print(f"--- the program's output ({self.name}):\n{self.program.output()}")
            self.program.stop()
        self.server.stop()
        if self.tools.keep:
            print(f"work folder: {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)


# Shared steps ------------------------------------------------------------------

def exact(text):
    """A pattern for the text as it stands, capitals and all ("Saved servers", the list, is not
    "Saved Servers — Quillmere", the window)."""
    return re.compile(re.escape(text))


def fill_server_editor(ctx, name, port, nickname="Robin", username="demo", password="demo"):
    """Ctrl+N and the Add Server form filled by keys alone, then saved with Return."""
    ctx.press("ctrl+n")
    ctx.hear(re.compile(r"Add Server (dialog|frame)", re.I), "Ctrl+N opens the server editor")
    fields = [("Name", name), ("Host", "127.0.0.1"), ("TCP port", str(port)), ("UDP port", str(port)),
              ("Encrypted connection", None), ("Nickname", nickname), ("User name", username),
              ("Password", password)]
    for index, (label, value) in enumerate(fields):
        if index:
            ctx.press("Tab")
        ctx.focus(lambda role, focused: focused == label, f"Tab order of the server editor reaches {label!r}")
        # What the user hears before typing: on busy cores Orca otherwise
        # falls far behind the keys.
        ctx.hear(label, f"Orca names the field {label!r} of the server editor")
        if value is not None:
            ctx.tools.keys.key("ctrl+a")
            ctx.type(value)
    ctx.press("Return")


def announced_window(ctx, title, what, times=1):
    """Orca says the window's title (once, unless its first control is named alike) and that it is a window
    (frame or dialog)."""
    ctx.hear(title, f"{what}: its title is spoken")
    ctx.hear(re.compile(re.escape(title) + r"[^.]* (frame|dialog)", re.I),
             f"{what}: Orca says it is a window (frame or dialog) with that title", 2)
    heard = ctx.quiet()
    if ctx.speech.count(title) != times:
        raise Failure(f"{what}: Orca said the title {title!r} {ctx.speech.count(title)} times, not {times}; "
                      f"all it said: {heard!r}")
    return heard


def in_main_window(ctx):
    window = ctx.a11y.active_window()
    try:
        return window is not None and (window.name or "").endswith(" — Quillmere") \
            and not window.name.startswith("Saved Servers")
    except Exception:
        return False


def close_to_main_window(ctx, key, what):
    """The key closes the window in front: the main window is active again and Orca says the row
    the focus is back on. False when the main window did not come back."""
    ctx.press(key)
    try:
        ctx.focus(lambda role, name: role in ROW_ROLES and in_main_window(ctx), f"{what}, back on a row of the "
                  f"main window")
    except Failure as failure:
        ctx.failures.append(str(failure))
        return False
    ctx.check(what, lambda: ctx.hear_focus(f"{what}: back in the main window, Orca says the row"))
    return True


def menu_bar_by_f10(ctx, where):
    """F10 opens the window's menus on a named item that Orca says; Escape twice is back where it was."""
    before = ctx.a11y.focus()
    before_name = squeeze(before.name or "") if before is not None else ""
    ctx.quiet()
    ctx.press("F10")
    try:
        item = ctx.focus(lambda role, name: role in MENU_ROLES and name.strip(), f"F10 in {where} opens a menu")
        ctx.hear(squeeze(item.name).rstrip("."), f"F10 in {where}: Orca says the menu's item")
        ctx.quiet()
    finally:
        ctx.press("Escape", "Escape")
    ctx.focus(lambda role, name: role not in MENU_ROLES + ("menu bar",) and squeeze(name) == before_name,
              f"Escape twice in {where} closes the menus, back on {before_name!r}")
    ctx.hear(before_name, f"Escape twice in {where}: Orca says where the focus is back")
    ctx.quiet()


# The scenarios -------------------------------------------------------------------

def first_start_empty(ctx):
    """First start with no saved servers: the window's title is spoken, the saved-servers list has the focus and is named."""
    ctx.start()
    ctx.hear("Saved Servers — Quillmere", "the saved-servers window is announced by its title on start", DEADLINE)
    ctx.check("on start", lambda: ctx.focus_named("Saved servers", "on start with no servers, the list has the focus"))
    ctx.hear(exact("Saved servers"), "on start, Orca names the saved-servers list")


def first_start_one_server(ctx):
    """Start with one saved server: its row has the focus and is spoken."""
    ctx.start()
    ctx.hear("Saved Servers", "the saved-servers window is announced on start", DEADLINE)
    ctx.quiet()
    fill_server_editor(ctx, "Demo", ctx.server.port)
    ctx.hear("Demo, 127.0.0.1", "the new server's row is spoken after saving")
    ctx.quit()
    ctx.start()
    ctx.hear("Saved Servers", "the saved-servers window is announced on the second start", DEADLINE)
    ctx.focus_named("Demo, 127.0.0.1", "on a start with one saved server, its row has the focus", ROW_ROLES)
    ctx.hear("Demo, 127.0.0.1", "on a start with one saved server, Orca speaks its row")


def second_start_while_hung(ctx):
    """A start while a copy of Quillmere holds the same settings and does not answer: Orca reads the message before
    any window, Return on it ends the start, and the program does not run beside the copy."""
    # The copy that hangs: it holds the lock beside the settings and takes connections without answering.
    folder = os.path.join(ctx.work, "program")
    os.makedirs(os.path.join(folder, "config", "Quillmere"), exist_ok=True)
    os.makedirs(os.path.join(folder, "runtime"), exist_ok=True)
    os.chmod(os.path.join(folder, "runtime"), 0o700)
    lock = os.open(os.path.join(folder, "config", "Quillmere", "Quillmere.conf.instance"), os.O_RDWR | os.O_CREAT)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    hung = socket.socket(socket.AF_UNIX)
    hung.bind(instance_socket(os.path.join(folder, "runtime"), os.path.join(folder, "config")))
    hung.listen(8)
    try:
        ctx.start()
        ctx.hear("Quillmere is already running, but it does not answer",
                 "a start beside a copy that does not answer says so", DEADLINE)
        ctx.hear("Close the other copy", "the message says what the user can do")
        ctx.press("Return")
        if not ctx.program.wait_ended():
            raise Failure("Return on the message did not end the start")
        if ctx.program.process.returncode != 1:
            ctx.failures.append(f"the start that did not run ended with code {ctx.program.process.returncode}, not 1")
    finally:
        hung.close()
        os.close(lock)


def add_server_and_connect(ctx):
    """Ctrl+N, the form filled by keys, Return on the new row connects: the new title, the tree and its row, each
    once; F2 disconnects: the saved-servers title, the list and the row, each once."""
    ctx.start()
    ctx.hear("Saved Servers", "the saved-servers window is announced on start", DEADLINE)
    ctx.quiet()
    fill_server_editor(ctx, "Demo", ctx.server.port)
    ctx.hear("Demo, 127.0.0.1", "the new server's row is spoken after saving")
    ctx.check("after saving", lambda: ctx.focus_named("Demo, 127.0.0.1", "after saving, the new row has the focus",
                                                       ROW_ROLES))
    ctx.quiet()
    ctx.press("Return")
    connected = ctx.check("Return on the new row", lambda: ctx.hear("Channels and users",
                                                                    "Return on the new row connects", 20))
    if connected is None:
        # Whatever Return opened instead is closed before the menu's key.
        ctx.press("Escape")
        ctx.press("F2")
        ctx.hear("Channels and users", "F2 connects to the selected server", DEADLINE)
    ctx.check("on connecting", lambda: ctx.hear("Demo — Quillmere",
                                                "on connecting, the window's new title (the server) is spoken"))
    row = ctx.check("on connecting", lambda: ctx.hear_focus("on connecting, the current row of the tree is spoken"))
    heard = ctx.quiet()
    for text in ("Demo — Quillmere", "Channels and users", squeeze(row.name).rstrip(".") if row else None):
        if text and ctx.speech.count(text) != 1:
            ctx.failures.append(f"on connecting, {text!r} is spoken once; Orca said it {ctx.speech.count(text)} "
                                f"times: {heard!r}")
    ctx.press("F2")
    ctx.hear("Saved Servers — Quillmere", "F2 disconnects, back at the saved-servers window", DEADLINE)
    ctx.check("after disconnecting", lambda: ctx.focus_named("Demo, 127.0.0.1", "after disconnecting, the saved "
                                                             "server's row has the focus", ROW_ROLES))
    ctx.check("after disconnecting", lambda: ctx.hear("Demo, 127.0.0.1", "after disconnecting, Orca says the row"))
    heard = ctx.quiet()
    for text in ("Saved Servers — Quillmere", "Saved servers", "Demo, 127.0.0.1"):
        if ctx.speech.count(text) != 1:
            ctx.failures.append(f"after disconnecting, {text!r} is spoken once; Orca said it "
                                f"{ctx.speech.count(text)} times: {heard!r}")


def tree_arrows(ctx):
    """The channel tree by keys: Ctrl+1 says the row, Down and Up speak every row (users with their status), Right
    expands a channel, Ctrl+L and Ctrl+J say the channel once by its name; the controls around it say their state."""
    ctx.peer("Pat")
    ctx.connect()
    ctx.press("ctrl+1")
    ctx.check("Ctrl+1", lambda: ctx.hear_focus("Ctrl+1 on the tree that has the focus names its current row"))
    ctx.quiet()
    ctx.press("Home")
    ctx.check("Home", lambda: ctx.hear_focus("Home goes to the first row and speaks it"))
    heard = []
    previous = squeeze(ctx.a11y.focus().name or "") if ctx.a11y.focus() is not None else None
    for _ in range(12):
        ctx.press("Down")
        node = ctx.focus(lambda role, name: role in ROW_ROLES and squeeze(name) != previous,
                         f"Down moves on from the row {previous!r}")
        name = squeeze(node.name)
        ctx.hear(name.rstrip("."), f"Down onto the row {name!r} speaks it")
        heard.append(name)
        previous = name
        if name.startswith("Private"):
            break
    pat = [n for n in heard if n.startswith("Pat")]
    if not pat or "available" not in pat[0]:
        ctx.failures.append(f"the peer's row is spoken with its status (available); rows heard: {heard}")
    me = [n for n in heard if n.startswith("Robin")]
    if not me or "you" not in me[0]:
        ctx.failures.append(f"the own row says it is the user's own (you); rows heard: {heard}")

    # The controls beside the tree: the gain says its number alone, the microphone its state.
    ctx.press("ctrl+1")
    ctx.check("Ctrl+1 from the tree's last row", lambda: ctx.hear_focus("Ctrl+1 names the current row"))
    ctx.quiet()
    ctx.press("Tab")
    ctx.focus(lambda role, name: name == "Playback gain", "Tab from the tree reaches the playback gain")
    ctx.check("playback gain", lambda: ctx.hear("Playback gain slider 0", "the playback gain says its name and value"))
    ctx.quiet()
    ctx.press("Right")
    ctx.check("playback gain", lambda: ctx.hear_only("1", "Right on the playback gain says the new value alone"))
    ctx.check("playback gain", lambda: ctx.refuse("dB", "no description with the unit follows the gain's value"))
    ctx.press("ctrl+1")
    ctx.check("Ctrl+1 from the gain", lambda: ctx.hear(re.compile(r"Channels and users.*Private"),
                                                       "Ctrl+1 from elsewhere names the tree and its row"))
    ctx.quiet()
    ctx.press("shift+Tab")
    ctx.check("microphone", lambda: ctx.hear("Microphone check box not checked",
                                             "Shift+Tab from the tree reaches the microphone, which says its state"))

    # Leaving and joining: once each, by the channel's name alone.
    ctx.go_to_row("Lobby", "the Lobby row")
    ctx.quiet()
    ctx.press("ctrl+l")
    ctx.check("Ctrl+L", lambda: ctx.hear_once("Left Lobby", "Ctrl+L leaves the channel and says so once"))
    ctx.check("Ctrl+L", lambda: ctx.refuse(re.compile(r"Now in|Left Lobby \("), "leaving says the channel's name "
                                                                                "alone, once"))
    ctx.focus(lambda role, name: role in ROW_ROLES, "after leaving, the focus is on a row of the tree")
    ctx.press("ctrl+1", "Home")
    ctx.quiet()
    expanded = ctx.tools.pyatspi.STATE_EXPANDED
    if not ctx.a11y.focus().getState().contains(expanded):
        ctx.press("Right")
        ctx.check("Right", lambda: ctx.hear(re.compile(r"\bexpanded"), "Right on a collapsed channel says it is "
                                                                        "expanded"))
    for _ in range(6):
        node = ctx.a11y.focus()
        if node is not None and squeeze(node.name or "").startswith("Lobby"):
            break
        ctx.press("Down")
    ctx.focus(lambda role, name: name.startswith("Lobby"), "Down reaches the Lobby row")
    ctx.quiet()
    ctx.press("ctrl+j")
    ctx.check("Ctrl+J", lambda: ctx.hear_once("Joined Lobby", "Ctrl+J on the Lobby row joins it and says so once"))
    ctx.check("Ctrl+J", lambda: ctx.refuse(re.compile(r"Now in|Joined Lobby \("), "joining says the channel's name "
                                                                                  "alone, once"))


def chat(ctx):
    """A channel message sent with Return reaches the channel; a peer's message is spoken; the chat and history lists
    go to their ends with Home and End, have a context menu, and say their row on Ctrl+2 and Ctrl+4; leaving the
    channel while typing keeps the focus in the field."""
    pat = ctx.peer("Pat")
    ctx.connect()
    ctx.press("ctrl+3")
    ctx.focus(lambda role, name: role == "text" and name, "Ctrl+3 puts the focus on the named message field")
    ctx.type("Hello from Robin")
    ctx.press("Return")
    pat.wait_text("Hello from Robin", "the message sent with Return reaches the channel")
    ctx.focus(lambda role, name: role == "text" and not ctx.text_of_focus(),
              "after sending, the focus stays in the message field and the field is empty")
    ctx.speech.wait_quiet()
    ctx.speech.mark()
    pat.command("say", "Hello from Pat")
    heard = ctx.hear("Hello from Pat", "a peer's channel message is spoken")
    if "Pat" not in heard.replace("Hello from Pat", ""):
        ctx.failures.append(f"a peer's channel message is spoken with its sender's name; Orca said {heard!r}")
    ctx.quiet()
    ctx.speech.mark()
    pat.command("say", "Bye from Pat")
    ctx.hear("Bye from Pat", "a second message of the peer is spoken")
    ctx.quiet()

    # A log is read from its end: the key lands on the newest row, Home goes
    # up to the oldest and End back down.
    for key, area, first, last in (("ctrl+2", "chat", "Hello from Robin", "Bye from Pat"),
                                   ("ctrl+4", "history", "Connected to", "Channel message from Pat")):
        ctx.press(key)
        ctx.check(key, lambda: ctx.hear(re.compile(re.escape(last) + ".*"),
                                        f"{key} goes to the {area} and says its newest row"))
        ctx.quiet()
        for end, text in (("Home", first), ("End", last)):
            ctx.press(end)
            ctx.check(f"{end} in the {area}", lambda: ctx.focus(
                lambda role, name: role in ROW_ROLES and text in name, f"{end} in the {area} goes to its "
                                                                       f"{'last' if end == 'End' else 'first'} row"))
            ctx.check(f"{end} in the {area}", lambda: ctx.hear(text, f"{end} in the {area}: Orca says the row"))
            ctx.quiet()
        ctx.press(key)
        ctx.check(key, lambda: ctx.hear(re.compile(re.escape(last) + ".*"),
                                        f"{key} again, on the {area} that has the focus, says its row"))
        ctx.quiet()

    # The chat's context menu by Shift+F10, closed back to the row.
    ctx.press("ctrl+2")
    ctx.quiet()
    ctx.press("shift+F10")
    item = ctx.check("Shift+F10 in the chat", lambda: ctx.focus(
        lambda role, name: role in MENU_ROLES and name, "Shift+F10 on a chat row opens its context menu"))
    if item is not None:
        ctx.check("Shift+F10 in the chat", lambda: ctx.hear(squeeze(item.name).rstrip("."),
                                                            "Shift+F10 in the chat: Orca says the menu's first item"))
        ctx.quiet()
        ctx.press("Escape")
        ctx.check("Escape from the chat's menu", lambda: ctx.hear(
            "Bye from Pat", "Escape closes the chat's context menu, back on the row, which Orca says again"))
        ctx.quiet()

    # Leaving while a message is being typed: the field keeps the focus.
    ctx.press("ctrl+3")
    ctx.focus(lambda role, name: role == "text", "Ctrl+3 is back in the message field")
    ctx.type("half a thought")
    ctx.quiet()
    ctx.press("ctrl+l")
    ctx.hear("Left Lobby", "Ctrl+L in the message field leaves the channel")
    ctx.quiet()
    ctx.focus(lambda role, name: role == "text" and name == "Message to the channel",
              "after leaving while typing, the focus stays in the message field")


def private_message(ctx):
    """A peer's private message is spoken; the user answers it in the private-messages window, whose menus F10 opens."""
    pat = ctx.peer("Pat")
    ctx.connect()
    pat.command("pm", "Robin", "Psst, Robin")
    heard = ctx.hear("Psst, Robin", "a peer's private message is spoken")
    if "Pat" not in heard:
        ctx.failures.append(f"a private message is spoken with its sender's name; Orca said {heard!r}")
    ctx.quiet()
    ctx.press("ctrl+shift+e")
    ctx.check("Ctrl+Shift+E", lambda: announced_window(ctx, "Private messages", "Ctrl+Shift+E"))
    ctx.check("Private messages", lambda: ctx.window_is("Private messages", "Private messages is a window", 3))
    ctx.check("Private messages", lambda: ctx.hear_focus("Private messages opens on a named control"))
    ctx.quiet()
    ctx.check("F10 in Private messages", lambda: menu_bar_by_f10(ctx, "Private messages"))
    ctx.tab_to(lambda role, name: role == "text" and name, "Tab reaches the named message field of the conversation")
    ctx.type("Hi Pat")
    ctx.press("Return")
    pat.wait_text("Hi Pat", "the answer typed in Private messages and sent with Return reaches the peer")


def typed_private_message(ctx, text):
    """Pat writes to Robin; Robin opens Private messages with Ctrl+Shift+E, Tabs to the message field of Pat's
    conversation and types text without sending it. Returns Pat."""
    pat = ctx.peer("Pat")
    ctx.connect()
    pat.command("pm", "Robin", "Psst, Robin")
    ctx.hear("Psst, Robin", "a peer's private message is spoken")
    ctx.quiet()
    ctx.press("ctrl+shift+e")
    ctx.window_is("Private messages", "Ctrl+Shift+E opens Private messages")
    ctx.quiet()
    ctx.tab_to(lambda role, name: role == "text" and name, "Tab reaches the named message field of the conversation")
    ctx.type(text)
    ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == text, "the typed message is in the field")
    ctx.quiet()
    return pat


def reopen_private_draft(ctx, text, what):
    """Ctrl+Shift+E opens Private messages again; Tab reaches the message field, which holds the draft, and Orca
    reads it."""
    ctx.press("ctrl+shift+e")
    ctx.window_is("Private messages", f"{what}: Ctrl+Shift+E opens Private messages again")
    ctx.tab_to(lambda role, name: role == "text" and name, f"{what}: Tab reaches the message field again")
    ctx.check(what, lambda: ctx.hear(text, f"{what}: Orca reads the kept draft in the message field"))
    ctx.check(what, lambda: ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == text,
                                      f"{what}: the message field holds the draft"))
    ctx.quiet()


def private_draft_kept_by_escape(ctx):
    """Escape, and Ctrl+W, in Private messages with a message typed and not sent: the window closes and Orca says
    the message was kept as a draft (nothing tells the user to throw it away); opened again, the field holds it,
    and Return then sends it."""
    pat = typed_private_message(ctx, "Wait for me")
    for key in ("Escape", "ctrl+w"):
        ctx.press(key)
        ctx.check(key, lambda: ctx.hear("kept as a draft", f"{key} with a typed message: Orca says it was kept"))
        ctx.check(key, lambda: ctx.focus(lambda role, name: role in ROW_ROLES and in_main_window(ctx),
                                         f"{key} closes Private messages, back on a row of the main window"))
        ctx.check(key, lambda: ctx.refuse("Typed text kept", f"{key}: no notice asks to send or clear the text"))
        ctx.quiet()
        reopen_private_draft(ctx, "Wait for me", f"after {key}")
    ctx.press("Return")
    pat.wait_text("Wait for me", "the kept message is sent by Return and reaches the peer")
    ctx.focus(lambda role, name: role == "text" and not ctx.text_of_focus(),
              "after sending, the message field is empty")
    ctx.quiet()
    close_to_main_window(ctx, "Escape", "Escape with the message sent closes Private messages")


def private_message_refused(ctx):
    """Pat writes to Robin, then leaves the server. Robin's answer, sent with Return, goes out and the server refuses
    it: Orca says it was not delivered, and the message field holds its text again for Robin to keep or clear."""
    pat = typed_private_message(ctx, "Are you still there")
    pat.stop()
    ctx.hear("Pat logged out", "Pat leaves the server: Robin hears it")
    send_refused(ctx, "Private message to Pat", "Are you still there")


def private_message_as_the_server_goes(ctx):
    """Pat writes to Robin. Robin's answer goes with Return as the server stops answering (its process stopped, then
    killed): the field empties as it goes, and once the connection is found lost Orca says the answer was not
    delivered and its text is in the message field again. The server comes back on its port, the program reconnects
    by itself, Pat comes back under the same name, and Return sends the answer to Pat."""
    pat = typed_private_message(ctx, "Are you still there")
    ctx.server.freeze()
    ctx.press("Return")
    ctx.focus(lambda role, name: role == "text" and not ctx.text_of_focus(), "the message field empties as it goes")
    ctx.server.kill()
    pat.stop()
    ctx.hear(re.compile(r"Private message to Pat not delivered: .*Its text is in the message field", re.S),
             "the message on its way when the connection went: Orca says it did not go, and where its text is")
    ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == "Are you still there",
              "the message field holds the text again")
    ctx.quiet()
    ctx.server.restart()
    if wait_until(lambda: ctx.server.logins_since_start() > 0, 3 * ANSWER) is None:
        raise Failure("the program never logged in again to the server back on its port")
    # Past the moment after a login in which arrivals go unannounced.
    time.sleep(2)
    pat = ctx.peer("Pat")
    ctx.hear("Pat joined Lobby", "reconnected by itself, Robin hears Pat come back")
    ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == "Are you still there",
              "after the reconnection the message field still holds the text")
    ctx.quiet()
    ctx.press("Return")
    pat.wait_text("Are you still there", "Return sends the kept text to Pat, back on the server")


def send_refused(ctx, what, text):
    """Return sends the typed text, which the server refuses: Orca says so, and the field holds the text again."""
    ctx.quiet()
    ctx.press("Return")
    ctx.hear(re.compile(re.escape(what) + r" not delivered: .*Its text is in the message field", re.S),
             "the refused message: Orca says it did not go, and where its text is")
    ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == text,
              "the message field holds the refused text again")


def type_channel_message(ctx, text):
    """Ctrl+3 to the channel's message field, and text typed into it."""
    ctx.press("ctrl+3")
    ctx.focus(lambda role, name: role == "text" and name, "Ctrl+3 puts the focus on the named message field")
    ctx.type(text)
    ctx.focus(lambda role, name: role == "text" and ctx.text_of_focus() == text, "the typed message is in the field")


def channel_message_refused(ctx):
    """Robin, on an account that may not write to channels, sends a channel message with Return: Orca says it was not
    delivered, and the message field holds its text again."""
    ctx.connect(username="quiet", password="quiet")
    type_channel_message(ctx, "Anyone here")
    send_refused(ctx, "Channel message", "Anyone here")


def private_draft_kept_by_alt_f4(ctx):
    """A private message typed and not sent, then Alt+F4: the window closes and Orca says the message was kept as a
    draft; the conversation opened again has the draft in its field, which Orca reads, and Return sends it."""
    pat = typed_private_message(ctx, "See you at eight")
    ctx.press("alt+F4")
    ctx.check("Alt+F4", lambda: ctx.hear("kept as a draft", "Alt+F4 with a typed message: Orca says it was kept"))
    ctx.focus(lambda role, name: role in ROW_ROLES and in_main_window(ctx),
              "Alt+F4 closes Private messages, back on a row of the main window")
    ctx.quiet()
    reopen_private_draft(ctx, "See you at eight", "after Alt+F4")
    ctx.press("Return")
    pat.wait_text("See you at eight", "the kept draft is sent by Return and reaches the peer")
    ctx.focus(lambda role, name: role == "text" and not ctx.text_of_focus(),
              "after sending, the message field is empty")


def channel_message_kept_by_alt_f4(ctx):
    """Alt+F4 on the main window with a channel message typed and not sent: the session and the message stay, and
    Orca says that leaving the server waits for the message; sent, Alt+F4 leaves the server."""
    pat = ctx.peer("Pat")
    ctx.connect()
    type_channel_message(ctx, "Wait for me")
    ctx.quiet()
    ctx.press("alt+F4")
    ctx.hear("leave the server", "Alt+F4 with a typed channel message: Orca says the message keeps the session")
    ctx.quiet()
    ctx.check("Alt+F4", lambda: ctx.focus(lambda role, name: role == "text" and in_main_window(ctx)
                                          and ctx.text_of_focus() == "Wait for me",
                                          "after Alt+F4, still connected, the field holds the typed message"))
    ctx.press("Return")
    pat.wait_text("Wait for me", "the kept message is sent by Return and reaches the channel")
    ctx.focus(lambda role, name: role == "text" and not ctx.text_of_focus(),
              "after sending, the message field is empty")
    ctx.quiet()
    ctx.press("alt+F4")
    ctx.hear("Saved Servers — Quillmere", "Alt+F4 with the message sent leaves the server, back at the saved servers")


def context_menus(ctx):
    """The context menu of a tree row opens with Shift+F10 and the Menu key and closes back to the row; F10 and
    Alt+S open the menu bar's menus."""
    ctx.peer("Pat")
    ctx.connect()
    ctx.go_to_row("Pat", "the peer's row")
    ctx.quiet()
    for key in ("shift+F10", "Menu"):
        ctx.press(key)
        opened = ctx.check(key, lambda: ctx.focus(lambda role, name: role in MENU_ROLES and name,
                                                  f"{key} on a tree row opens its context menu on its first item"))
        if opened is None:
            # For the record: whether a menu opened at all, silently.
            ctx.press("Down")
            ctx.record(f"after {key} and Down")
            ctx.press("Escape")
            ctx.go_to_row("Pat", f"back on the peer's row after {key}")
            ctx.quiet()
            continue
        ctx.check(key, lambda: ctx.hear(squeeze(opened.name), f"{key}: Orca speaks the menu's first item"))
        ctx.quiet()
        ctx.press("Escape")
        ctx.check(key, lambda: ctx.focus(lambda role, name: name.startswith("Pat"),
                                         f"Escape closes the menu opened by {key}, back on the row"))
        ctx.check(key, lambda: ctx.hear("Pat (guest)", f"Escape closes the menu opened by {key}: Orca says the row "
                                                       f"again"))
        ctx.quiet()
    ctx.check("F10", lambda: menu_bar_by_f10(ctx, "the main window"))
    ctx.press("alt+s")
    item = ctx.check("Alt+S", lambda: ctx.focus(lambda role, name: role in MENU_ROLES and "Nickname" in name,
                                                "Alt+S opens the Saved Servers menu on its first item"))
    if item is not None:
        ctx.check("Alt+S", lambda: ctx.hear(squeeze(item.name).rstrip(".…"), "Alt+S: Orca says the menu's first item"))
    ctx.quiet()
    ctx.press("Escape", "Escape")
    ctx.check("Escape from the menu bar", lambda: ctx.focus(lambda role, name: name.startswith("Pat"),
                                                            "Escape twice leaves the menus, back on the row"))


def upload_file(ctx):
    """Shift+F5 uploads a file chosen in the file dialog by keys; the focus comes back to the window that opened the
    dialog and the keys work there; Channel files opens on the file's row, selected, so Delete asks about it."""
    path = os.path.join(ctx.work, "notes-for-upload.txt")
    with open(path, "w") as out:
        out.write("Minutes of the meeting\n")
    ctx.connect()
    ctx.press("shift+F5")
    ctx.hear(re.compile(r"(dialog|frame)", re.I), "Shift+F5 opens the file dialog")
    ctx.focus(lambda role, name: role == "text", "the file dialog opens on its file-name field")
    ctx.record("in the upload file dialog")
    ctx.type(path)
    ctx.quiet()
    ctx.press("Return")
    ctx.hear("Upload finished", "the upload through the file dialog is spoken when it finishes", DEADLINE)
    ctx.record("after the file dialog closed")
    ctx.focus(lambda role, name: bool(name.strip()) and (ctx.a11y.active_window().name or "").startswith(
        "Channel files"), "after the file dialog, the window that opened it (Channel files) is active with the focus "
                          "on a named control")
    ctx.check("after the file dialog", lambda: ctx.hear_focus("after the file dialog, Orca says where the focus is"))
    ctx.quiet()
    close_to_main_window(ctx, "ctrl+w", "after the file dialog, Ctrl+W closes Channel files")
    ctx.quiet()
    ctx.press("ctrl+shift+f")
    ctx.check("Ctrl+Shift+F", lambda: announced_window(ctx, "Channel files", "Ctrl+Shift+F opens Channel files"))
    ctx.focused_row_selected("Channel files opens on the uploaded file's row")
    ctx.focus(lambda role, name: "notes-for-upload.txt" in name, "Channel files opens on the uploaded file's row")
    ctx.hear("notes-for-upload.txt", "Channel files opens on the uploaded file's row, which Orca says")
    ctx.quiet()
    ctx.press("Delete")
    ctx.hear("Delete notes-for-upload.txt?", "Delete on the row just heard asks about that file")
    ctx.quiet()
    ctx.press("Escape")
    ctx.check("Escape", lambda: ctx.focus(lambda role, name: "notes-for-upload.txt" in name,
                                          "Escape keeps the file, back on its row"))


def preferences(ctx):
    """Preferences by keys: named Tab stops (an empty field says its name), a check box changed by Space is kept, the
    speech sliders say their values once, the history disclosure says its state; Escape closes back to the row."""
    ctx.connect()
    ctx.press("ctrl+comma")
    ctx.check("Ctrl+,", lambda: announced_window(ctx, "Preferences", "Ctrl+, opens Preferences"))
    ctx.check("Preferences", lambda: ctx.window_is("Preferences", "Preferences is a window", 3))
    ctx.check("Preferences", lambda: ctx.hear_focus("Preferences opens on a named control"))
    ctx.quiet()
    ctx.press("Tab")
    ctx.check("Tab from the sidebar", lambda: ctx.focus(
        lambda role, name: bool(name.strip()) and role not in UNNAMED_ROLES + ("list item",),
        "Tab from the sidebar lands on a named control of the pane"))
    ctx.check("Tab from the sidebar", lambda: ctx.hear_focus("Tab from the sidebar: Orca says the control"))
    ctx.check("Tab from the sidebar", lambda: ctx.hear(re.compile(r"^General\b"), "Tab from the sidebar: Orca names "
                                                                                   "the pane the focus enters"))
    ctx.check("Tab from the sidebar", lambda: ctx.refuse("layered pane", "Tab from the sidebar: no bare role of the "
                                                                         "pane's host"))
    empty = ctx.tab_to(lambda role, name: role == "text" and not ctx.text_of_focus(),
                       "Tab reaches an empty text field of the General pane")
    ctx.check("an empty field", lambda: ctx.hear(f"{squeeze(empty.name)} text", "an empty text field reached by Tab "
                                                                                "says its name"))
    box = ctx.tab_to(lambda role, name: role == "check box", "Tab reaches a check box in Preferences")
    label = box.name
    was = box.getState().contains(ctx.tools.pyatspi.STATE_CHECKED)
    ctx.quiet()
    ctx.press("space")
    ctx.hear("not checked" if was else "checked", f"Space on {label!r} is spoken with its new state")
    ctx.quiet()

    # The Announcements pane: values said once each, as they are shown.
    ctx.tab_to(lambda role, name: role == "list item", "Shift+Tab goes back to the sidebar", key="shift+Tab")
    ctx.press("End", "Up")
    ctx.focus(lambda role, name: name == "Announcements", "End and Up in the sidebar reach Announcements")
    ctx.quiet()
    ctx.tab_to(lambda role, name: name == "Speech rate", "Tab reaches the speech rate")
    ctx.check("speech rate", lambda: ctx.hear("Speech rate slider 1.00", "the speech rate says its name and value"))
    ctx.quiet()
    ctx.press("Right")
    ctx.check("speech rate", lambda: ctx.hear_only("1.05", "Right on the speech rate says its new value once"))
    ctx.press("Tab")
    ctx.check("speech volume", lambda: ctx.hear("Speech volume slider 100", "Tab to the speech volume says its name "
                                                                            "and value"))
    ctx.quiet()
    ctx.press("Left")
    ctx.check("speech volume", lambda: ctx.hear_only("95", "Left on the speech volume says its new value once"))
    ctx.tab_to(lambda role, name: name == "Session history events to announce", "Tab reaches the history disclosure")
    ctx.check("history disclosure", lambda: ctx.hear("Session history events to announce collapsed push button",
                                                     "the history disclosure says it is a collapsed button"))
    ctx.quiet()
    ctx.press("space")
    ctx.check("history disclosure", lambda: ctx.hear(re.compile(r"\bexpanded"), "Space on the history disclosure "
                                                                                 "says it is expanded"))
    ctx.quiet()

    ctx.press("Escape")
    ctx.check("Escape", lambda: ctx.hear(ctx.main_title, "Escape closes Preferences, back in the main window"))
    ctx.check("Escape", lambda: ctx.hear_focus("after Preferences close, the focused row is spoken"))
    if ctx.a11y.active_window() is not None and "Preferences" in (ctx.a11y.active_window().name or ""):
        ctx.press("ctrl+w")
    ctx.quiet()
    ctx.press("ctrl+comma")
    ctx.hear("Preferences", "Ctrl+, opens Preferences again")
    ctx.tab_to(lambda role, name: role == "list item", "Shift+Tab goes back to the sidebar", limit=20,
               key="shift+Tab")
    ctx.press("Home")
    ctx.focus(lambda role, name: name == "General", "Home in the sidebar goes to General")
    node = ctx.tab_to(lambda role, name: name == label, f"Tab reaches {label!r} again")
    if node.getState().contains(ctx.tools.pyatspi.STATE_CHECKED) == was:
        raise Failure(f"the change of {label!r} was not kept")


# Windows and dialogs by their keys, from the peer's row: the title; what the
# first control must say (None: its name); more keys with what each must say.
WINDOWS = [
    ("ctrl+shift+e", "Private messages", None, ()),
    ("ctrl+shift+f", "Channel files", None, ()),
    ("ctrl+shift+u", "User accounts", "selected row", (("Down", "demo"), ("Delete", "Delete the account demo?"),
                                                       ("Escape", "demo"))),
    ("ctrl+shift+b", "Bans", "selected row", (("Delete", "Lift the ban on 10.9.8.7?"), ("Escape", "10.9.8.7"))),
    # A text field's contents are said to their last character.
    ("ctrl+shift+p", "Server properties", "Server name text. Quillmere demo server.", ()),
    ("ctrl+shift+i", "Server statistics", None, ()),
    ("ctrl+i", "Information on Pat", None, ()),
    ("ctrl+comma", "Preferences", None, ()),
    ("F5", "Change nickname", "Nickname text. Robin selected.", ()),
    ("F6", "Change status", "Status combo box. Available", (("Down", "Away"),)),
    ("ctrl+u", "Volume of Pat", "Volume slider 50", ()),
    ("ctrl+b", "Send a broadcast message", "Broadcast message text", ()),
    ("F7", "Create channel", None, ()),
    ("ctrl+alt+x", "Move Pat (guest) to", "Move Pat (guest) to combo box", ()),
]
UNNAMED_ROLES = ("filler", "scroll pane", "layered pane", "panel", "viewport")
# A dialog's explanation, said once as the dialog opens: the control it
# explains describes itself with it, and the label is not read again.
EXPLANATIONS = {
    "Change nickname": "The name other users see.",
    "Volume of Pat": "Changes are heard at once; Cancel restores the previous volume and speakers.",
    "Send a broadcast message": "Every user on the server receives this message.",
}


def windows_by_shortcut(ctx):
    """Every window and dialog opened by its key is announced once by its title, is a window, opens on a named control
    that says what it must; Tab reaches another named one; closing it says the row."""
    sam = ctx.peer("Sam", "demo", "demo")
    sam.command("ban", "10.9.8.7", "Spammer")
    ctx.peer("Pat")
    ctx.connect()
    for keys, title, first, then in WINDOWS:
        node = ctx.a11y.focus()
        if node is None or not squeeze(node.name or "").startswith("Pat") or not in_main_window(ctx):
            ctx.go_to_row("Pat", f"the peer's row, before {title}")
        ctx.quiet()
        ctx.press(keys)
        heard = ctx.check(title, lambda: announced_window(ctx, title, f"{keys} opens {title!r}",
                                                          times=2 if first and title in first else 1))
        if title in EXPLANATIONS:
            ctx.check(title, lambda: ctx.hear(EXPLANATIONS[title], f"opening {title}: its explanation is said"))
            heard = None
        heard = heard or ctx.quiet()
        print(f"heard on opening {title}: {heard!r}", flush=True)
        if title in EXPLANATIONS and heard.count(EXPLANATIONS[title]) != 1:
            ctx.failures.append(f"opening {title}: its explanation is said once; Orca said {heard!r}")
        ctx.check(title, lambda: ctx.window_is(title, f"{title} is a window", 3))
        if first == "selected row":
            ctx.check(title, lambda: ctx.focused_row_selected(f"{title} opens on its first row"))
        elif first:
            ctx.check(title, lambda: ctx.hear(first, f"{title} opens on a control that says {first!r}"))
        ctx.check(title, lambda: ctx.focus(lambda role, name: bool(name.strip()) and role not in UNNAMED_ROLES,
                                           f"{title}: the focus on opening is on a named control", 3))
        for key, expected in then:
            ctx.quiet()
            ctx.press(key)
            ctx.check(title, lambda: ctx.hear(expected, f"{key} in {title} says {expected!r}"))
        ctx.press("Tab")
        ctx.check(title, lambda: ctx.focus(lambda role, name: bool(name.strip()) and role not in UNNAMED_ROLES,
                                           f"{title}: the focus after Tab is on a named control", 3))
        if not close_to_main_window(ctx, "ctrl+w", f"Ctrl+W closes {title}"):
            close_to_main_window(ctx, "Escape", f"Escape closes {title}")


def kick_under_dialog(ctx, open_dialog, dialog):
    sam = ctx.peer("Sam", "demo", "demo")
    ctx.connect(username="guest", password="guest")
    open_dialog()
    ctx.quiet()
    ctx.speech.mark()
    sam.command("kick", "Robin")
    heard = ctx.hear("kicked off the server by Sam", f"the kick under {dialog} is spoken", DEADLINE)
    ctx.program.ensure_running(f"after the kick under {dialog}")
    if re.search(r"\balert\b", heard):
        # The program tells of the session's end in an alert; OK closes it.
        ctx.quiet()
        ctx.press("Return")
    ctx.hear("Saved servers", f"after the kick under {dialog}, the saved-servers list is spoken")
    ctx.focus_named("Saved servers", f"after the kick under {dialog}, the saved-servers list has the focus")
    ctx.program.ensure_running(f"after the kick under {dialog}")
    ctx.quiet()
    ctx.press("ctrl+n")
    ctx.hear(re.compile(r"Add Server (dialog|frame)", re.I), f"after the kick under {dialog}, Ctrl+N still works")
    ctx.program.ensure_running(f"after the kick under {dialog}")


def opened_by(ctx, keys, what, pattern=r"(dialog|frame|alert)"):
    def step():
        ctx.press(*keys)
        ctx.hear(re.compile(pattern, re.I), f"{' '.join(keys)} opens {what}")
    return step


def kick_under_nickname_dialog(ctx):
    """Kicked off the server while Change nickname (F5) is open: the program goes on at the saved-servers list."""
    kick_under_dialog(ctx, opened_by(ctx, ["F5"], "Change nickname"), "Change nickname")


def kick_under_file_dialog(ctx):
    """Kicked off the server while the upload file dialog (Shift+F5) is open: the program goes on."""
    kick_under_dialog(ctx, opened_by(ctx, ["shift+F5"], "the upload file dialog"), "the upload file dialog")


def kick_under_channel_password(ctx):
    """Kicked off the server while a channel's password is asked for (Ctrl+J on Private): the program goes on."""
    def open_prompt():
        ctx.go_to_row("Private", "the password-protected channel's row")
        opened_by(ctx, ["ctrl+j"], "the channel-password prompt", r"Password for Private")()
    kick_under_dialog(ctx, open_prompt, "the channel-password prompt")


def kick_under_error_alert(ctx):
    """Kicked off the server while an error alert is open (a channel created under a name in use): the program goes on."""
    def open_alert():
        opened_by(ctx, ["F7"], "Create channel")()
        ctx.focus(lambda role, name: role == "text" and name == "Name", "Create channel opens on the name field")
        ctx.type("Quiet corner")
        ctx.quiet()
        opened_by(ctx, ["Return"], "the error alert", r"alert.*already exists")()
    kick_under_dialog(ctx, open_alert, "the error alert")


def disconnect(ctx):
    """F2 disconnects: the saved-servers title and the list are each spoken once, and the list has the focus."""
    ctx.connect()
    ctx.press("F2")
    ctx.hear("Saved Servers — Quillmere", "F2 disconnects, back at the saved-servers window")
    ctx.hear(exact("Saved servers"), "after disconnecting, Orca names the saved-servers list")
    ctx.focus_named("Saved servers", "after disconnecting, the saved-servers list has the focus")
    heard = ctx.quiet()
    for text in ("Saved Servers — Quillmere", "Saved servers"):
        if ctx.speech.count(text) != 1:
            raise Failure(f"after disconnecting, {text!r} is spoken once; Orca said it {ctx.speech.count(text)} "
                          f"times: {heard!r}")


def message_field_shortcuts(ctx):
    """Ctrl+U and Ctrl+E in the message field run their commands and keep the typed text."""
    ctx.peer("Pat")
    ctx.connect()
    ctx.go_to_row("Pat", "the peer's row")
    ctx.press("ctrl+3")
    ctx.focus(lambda role, name: role == "text", "Ctrl+3 puts the focus on the message field")
    ctx.type("half typed")
    for keys, title in (("ctrl+u", "Volume of Pat"), ("ctrl+e", "Private messages")):
        ctx.quiet()
        ctx.press(keys)
        ctx.check(keys, lambda: announced_window(ctx, title, f"{keys} in the message field opens {title!r}"))
        ctx.quiet()
        if ctx.a11y.active_window() is not None and title in (ctx.a11y.active_window().name or ""):
            ctx.press("Escape" if keys == "ctrl+u" else "ctrl+w")
        ctx.press("ctrl+3")
        ctx.focus(lambda role, name: role == "text", f"after {keys}, Ctrl+3 is back in the message field")
        text = ctx.text_of_focus()
        if text != "half typed":
            ctx.failures.append(f"{keys} in the message field keeps the typed text 'half typed'; the field holds "
                                f"{text!r}")
            ctx.tools.keys.key("ctrl+a")
            ctx.type("half typed")


ALL = [
    ("first_start_empty", first_start_empty),
    ("first_start_one_server", first_start_one_server),
    ("second_start_while_hung", second_start_while_hung),
    ("add_server_and_connect", add_server_and_connect),
    ("tree_arrows", tree_arrows),
    ("chat", chat),
    ("private_message", private_message),
    ("private_draft_kept_by_escape", private_draft_kept_by_escape),
    ("private_draft_kept_by_alt_f4", private_draft_kept_by_alt_f4),
    ("private_message_refused", private_message_refused),
    ("private_message_as_the_server_goes", private_message_as_the_server_goes),
    ("channel_message_refused", channel_message_refused),
    ("channel_message_kept_by_alt_f4", channel_message_kept_by_alt_f4),
    ("context_menus", context_menus),
    ("upload_file", upload_file),
    ("preferences", preferences),
    ("windows_by_shortcut", windows_by_shortcut),
    ("kick_under_nickname_dialog", kick_under_nickname_dialog),
    ("kick_under_file_dialog", kick_under_file_dialog),
    ("kick_under_channel_password", kick_under_channel_password),
    ("kick_under_error_alert", kick_under_error_alert),
    ("disconnect", disconnect),
    ("message_field_shortcuts", message_field_shortcuts),
]
