"""The scenarios: one path a blind user takes through the program each, judged
by what Orca says and where the focus is. Every expectation is what the user
must hear, whatever the program does today."""
import os
import re
import shutil
from dataclasses import dataclass

from desktop import (DEADLINE, DemoServer, Failure, Peer, Program, server_file, squeeze, temporary_folder,
                     wait_until)

# What Orca says after a key comes within a few seconds even on a loaded
# machine; connections and starts get the longer DEADLINE.
ANSWER = float(os.environ.get("QUILLMERE_E2E_ANSWER", "12"))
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


ALL = [
    ("first_start_empty", first_start_empty),
    ("first_start_one_server", first_start_one_server),
    ("add_server_and_connect", add_server_and_connect),
    ("tree_arrows", tree_arrows),
]
