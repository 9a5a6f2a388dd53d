"""The scenarios: one path a blind user takes through the program each, judged
by what Orca says and where the focus is. Every expectation is what the user
must hear, whatever the program does today."""
import os
import re
import shutil
from dataclasses import dataclass

from desktop import (DEADLINE, MENU_ROLES, DemoServer, Failure, Peer, Program, server_file, squeeze, temporary_folder,
                     wait_until)

# What Orca says after a key comes within a few seconds even on a loaded
# machine; connections and starts get the longer DEADLINE.
ANSWER = float(os.environ.get("QUILLMERE_E2E_ANSWER", "10"))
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
        self.server = DemoServer(tools.server, tools.server_config, os.path.join(self.work, "server"))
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
        self.speech.wait_quiet()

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
            return self.speech.wait_for(expected, what, timeout)
        except Failure:
            self.program.ensure_running(what)
            raise

    def quiet(self):
        return self.speech.wait_quiet()

    def focus(self, predicate, what, timeout=ANSWER):
        try:
            return self.a11y.wait_focus(predicate, what, timeout)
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
        if value is not None:
            ctx.tools.keys.key("ctrl+a")
            ctx.type(value)
    ctx.press("Return")


# The scenarios -------------------------------------------------------------------

def first_start_empty(ctx):
    """First start with no saved servers: the saved-servers list has the focus and is spoken."""
    ctx.start()
    ctx.hear("Saved Servers", "the saved-servers window is announced on start", DEADLINE)
    ctx.check("on start", lambda: ctx.focus_named("Saved servers", "on start with no servers, the list has the focus"))
    ctx.hear("Saved servers", "on start, Orca names the saved-servers list")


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


def add_server_and_connect(ctx):
    """Ctrl+N, the form filled by keys, then Return on the new row connects; the server and row are spoken."""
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
    ctx.check("on connecting", lambda: ctx.hear(re.compile(r"Quillmere — Demo"),
                                                "on connecting, the window's new title (the server) is spoken"))
    ctx.check("on connecting", lambda: ctx.hear_focus("on connecting, the current row of the tree is spoken"))


def tree_arrows(ctx):
    """Down and Up through the channel tree: every row is spoken, users with their status."""
    ctx.peer("Pat")
    ctx.connect()
    ctx.press("ctrl+1")
    ctx.check("Ctrl+1", lambda: ctx.hear_focus("Ctrl+1 names the current row of the tree"))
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
        raise Failure(f"the peer's row is spoken with its status (available); rows heard: {heard}")
    me = [n for n in heard if n.startswith("Robin")]
    if not me or "you" not in me[0]:
        raise Failure(f"the own row says it is the user's own (you); rows heard: {heard}")


def chat(ctx):
    """A channel message typed and sent with Return reaches the channel; a peer's message is spoken."""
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
        raise Failure(f"a peer's channel message is spoken with its sender's name; Orca said {heard!r}")


def private_message(ctx):
    """A peer's private message is spoken; the user answers it in the private-messages window."""
    pat = ctx.peer("Pat")
    ctx.connect()
    pat.command("pm", "Robin", "Psst, Robin")
    heard = ctx.hear("Psst, Robin", "a peer's private message is spoken")
    if "Pat" not in heard:
        raise Failure(f"a private message is spoken with its sender's name; Orca said {heard!r}")
    ctx.quiet()
    ctx.press("ctrl+shift+e")
    ctx.check("Ctrl+Shift+E", lambda: announced_window(ctx, "Private messages", "Ctrl+Shift+E"))
    ctx.check("Private messages", lambda: ctx.window_is("Private messages", "Private messages is a window", 3))
    ctx.check("Private messages", lambda: ctx.hear_focus("Private messages opens on a named control"))
    for _ in range(8):
        node = ctx.a11y.focus()
        if node is not None and node.getRoleName() == "text":
            break
        ctx.press("Tab")
    ctx.focus(lambda role, name: role == "text" and name, "Tab reaches the named message field of the conversation")
    ctx.type("Hi Pat")
    ctx.press("Return")
    pat.wait_text("Hi Pat", "the answer typed in Private messages and sent with Return reaches the peer")


def context_menus(ctx):
    """The context menu of a tree row opens with Shift+F10 and with the Menu key, and closes back to the row."""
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
        ctx.check(key, lambda: ctx.hear_focus(f"Escape closes the menu opened by {key}, back on the row"))
        ctx.quiet()


def upload_file(ctx):
    """Shift+F5 uploads a file chosen in the file dialog by keys; afterwards the keyboard works and the file is listed."""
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
    ctx.check("after the file dialog", lambda: ctx.focus(
        lambda role, name: bool(name) and ctx.a11y.active_window() is not None,
        "after the file dialog, a window of the program is active with the focus on a named control"))
    ctx.press("ctrl+1")
    ctx.hear("Channels and users", "after the file dialog, Ctrl+1 works and is spoken")
    ctx.quiet()
    ctx.press("ctrl+shift+f")
    ctx.hear("Channel files", "Ctrl+Shift+F opens Channel files")
    for _ in range(6):
        node = ctx.a11y.focus()
        if node is not None and node.getRoleName() in ROW_ROLES:
            break
        ctx.press("Tab")
    ctx.focus(lambda role, name: role in ROW_ROLES and "notes-for-upload.txt" in name,
              "Tab in Channel files reaches the uploaded file's row")
    ctx.hear("notes-for-upload.txt", "the uploaded file's row is spoken")


def preferences(ctx):
    """Ctrl+, opens Preferences; a check box changed by Space is kept; Escape closes back to the main window."""
    ctx.connect()
    ctx.press("ctrl+comma")
    ctx.check("Ctrl+,", lambda: announced_window(ctx, "Preferences", "Ctrl+, opens Preferences"))
    ctx.check("Preferences", lambda: ctx.window_is("Preferences", "Preferences is a window", 3))
    ctx.check("Preferences", lambda: ctx.hear_focus("Preferences opens on a named control"))
    box = None
    for _ in range(12):
        node = ctx.a11y.focus()
        if node is not None and node.getRoleName() == "check box":
            box = node
            break
        ctx.press("Tab")
    if box is None:
        raise Failure(f"Tab reaches a check box in Preferences; the focus is on {ctx.a11y.describe(ctx.a11y.focus())}")
    label = box.name
    was = box.getState().contains(ctx.tools.pyatspi.STATE_CHECKED)
    ctx.quiet()
    ctx.press("space")
    ctx.hear("not checked" if was else "checked", f"Space on {label!r} is spoken with its new state")
    ctx.quiet()
    ctx.press("Escape")
    ctx.check("Escape", lambda: ctx.hear(re.compile(r"Quillmere — Quillmere demo"), "Escape closes Preferences, "
                                                                                    "back in the main window"))
    ctx.check("Escape", lambda: ctx.hear_focus("after Preferences close, the focused row is spoken"))
    if ctx.a11y.active_window() is not None and "Preferences" in (ctx.a11y.active_window().name or ""):
        ctx.press("ctrl+w")
    ctx.quiet()
    ctx.press("ctrl+comma")
    ctx.hear("Preferences", "Ctrl+, opens Preferences again")
    for _ in range(12):
        node = ctx.a11y.focus()
        if node is not None and node.name == label:
            if node.getState().contains(ctx.tools.pyatspi.STATE_CHECKED) == was:
                raise Failure(f"the change of {label!r} was not kept")
            return
        ctx.press("Tab")
    raise Failure(f"Tab does not reach {label!r} again")


WINDOWS = [
    ("ctrl+shift+e", "Private messages"),
    ("ctrl+shift+f", "Channel files"),
    ("ctrl+shift+u", "User accounts"),
    ("ctrl+shift+b", "Bans"),
    ("ctrl+shift+p", "Server properties"),
    ("ctrl+shift+i", "Server statistics"),
    ("ctrl+i", "Information on Pat"),
    ("ctrl+comma", "Preferences"),
]
UNNAMED_ROLES = ("filler", "scroll pane", "layered pane", "panel", "viewport")


def windows_by_shortcut(ctx):
    """Every window opened by its shortcut is announced with its title, and its first Tab stops have names."""
    ctx.peer("Pat")
    ctx.connect()
    for keys, title in WINDOWS:
        ctx.go_to_row("Pat", f"the peer's row, before {title}")
        ctx.quiet()
        ctx.press(keys)
        opened = ctx.check(title, lambda: announced_window(ctx, title, f"{keys} opens {title!r}"))
        ctx.record(f"on opening {title}")
        ctx.check(title, lambda: ctx.window_is(title, f"{title} is a window", 3))
        for stop in ("on opening", "after Tab"):
            if stop == "after Tab":
                ctx.press("Tab")
            ctx.check(title, lambda: ctx.focus(lambda role, name: bool(name.strip()) and role not in UNNAMED_ROLES,
                                               f"{title}: the focus {stop} is on a named control", 3))
        back = ctx.check(title, lambda: close_to_main_window(ctx, "ctrl+w", f"Ctrl+W closes {title}"))
        if back is None:
            close_to_main_window(ctx, "Escape", f"Escape closes {title}")


def announced_window(ctx, title, what):
    """Orca says the window's title, then that it is a window (frame or dialog)."""
    ctx.hear(title, f"{what}: its title is spoken")
    return ctx.hear(re.compile(re.escape(title) + r"[^.]* (frame|dialog)", re.I),
                    f"{what}: Orca says it is a window (frame or dialog) with that title", 2)


def close_to_main_window(ctx, key, what):
    ctx.press(key)
    return ctx.focus(lambda role, name: ctx.a11y.active_window() is not None
                     and (ctx.a11y.active_window().name or "").startswith("Quillmere — "),
                     f"{what}, back in the main window", 5)


def kick_under_dialog(ctx, keys, dialog):
    sam = ctx.peer("Sam", "demo", "demo")
    ctx.connect(username="guest", password="guest")
    ctx.press(keys)
    ctx.hear(re.compile(r"(dialog|frame)", re.I), f"{keys} opens {dialog}")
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


def kick_under_nickname_dialog(ctx):
    """Kicked off the server while Change nickname (F5) is open: the program goes on at the saved-servers list."""
    kick_under_dialog(ctx, "F5", "Change nickname")


def kick_under_file_dialog(ctx):
    """Kicked off the server while the upload file dialog (Shift+F5) is open: the program goes on."""
    kick_under_dialog(ctx, "shift+F5", "the upload file dialog")


def disconnect(ctx):
    """F2 disconnects: back at the saved-servers list, which is spoken and has the focus."""
    ctx.connect()
    ctx.press("F2")
    ctx.hear("Saved Servers", "F2 disconnects, back at the saved-servers window")
    ctx.hear("Saved servers", "after disconnecting, Orca names the saved-servers list")
    ctx.focus_named("Saved servers", "after disconnecting, the saved-servers list has the focus")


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
    ("add_server_and_connect", add_server_and_connect),
    ("tree_arrows", tree_arrows),
    ("chat", chat),
    ("private_message", private_message),
    ("context_menus", context_menus),
    ("upload_file", upload_file),
    ("preferences", preferences),
    ("windows_by_shortcut", windows_by_shortcut),
    ("kick_under_nickname_dialog", kick_under_nickname_dialog),
    ("kick_under_file_dialog", kick_under_file_dialog),
    ("disconnect", disconnect),
    ("message_field_shortcuts", message_field_shortcuts),
]
