#!/usr/bin/python3
"""A start of the program, given a link, while a copy of it holds the same
settings and does not answer, and while one holds them that this start cannot
reach (its socket is in another runtime folder): the message that says which
is read through AT-SPI as Orca reads it, names the link that is not opened
(without its password), its OK button ends the start (exit code 1), and
nothing of the program runs. Once that copy is gone, leaving its socket
behind, the next start runs. The copy that holds the settings is a stand-in:
it holds the lock beside the settings and listens on the socket without ever
answering, or has no socket here (a stopped program on the shared
accessibility bus would hold up every reader of the bus).
Usage: check_second_start.py QUILLMERE_PROGRAM
Needs QUILLMERE_TEST_DISPLAY (scripts/with-test-env) and python3-pyatspi;
without them it reports a skip (exit code 77).
"""
import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import time

import atspi_program
from atspi_program import walk

program = sys.argv[1]
display = atspi_program.display_or_skip()
import pyatspi  # only once the skip has made sure it is there

NOT_ANSWERING = "Quillmere is already running, but it does not answer."
UNREACHABLE = "Quillmere is already running, but this start cannot reach it."
LINK = "tt://second.start.example?tcpport=10333&password=secret"
LINK_NAMED = "Not opened: tt://second.start.example."


def start(work, log, args=()):
    return atspi_program.start(program, display, log, os.path.join(work, "runtime"), os.path.join(work, "config"),
                               os.path.join(work, "data"), os.path.join(work, "cache"), args)


def check_alert(work, log, message, what):
    """Starts the program with the link; its alert says the message and what to do, names the link and has
    only an OK button, which ends the start with code 1."""
    began = time.time()
    second = start(work, log, [LINK])
    try:
        deadline = time.time() + 90
        app = atspi_program.find_application(second, deadline)
        alert = None
        while app is not None and time.time() < deadline and alert is None:
            for node in walk(app, limit=4):
                if node.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                    texts = [n.name or "" for n in walk(node)]
                    if any(message in text for text in texts):
                        alert = node
            time.sleep(0.2)
        if alert is None:
            problems.append(f"{what}: no alert saying {message!r}"
                            + (f" (the program ended with code {second.poll()})" if second.poll() is not None else ""))
            return
        print(f"{what}: alert {alert.getRoleName()!r} {alert.name!r} after {time.time() - began:.1f} s")
        texts = [n.name or "" for n in walk(alert)]
        if not any("Close the other copy" in text or "close that copy" in text for text in texts):
            problems.append(f"{what}: the alert does not say what to do: {texts}")
        if not any(LINK_NAMED in text for text in texts):
            problems.append(f"{what}: the alert does not name the link it does not open: {texts}")
        if any("secret" in text for text in texts):
            problems.append(f"{what}: the alert tells the link's password: {texts}")
        # Nothing of the program runs beside the message.
        frames = [n for n in walk(app, limit=1) if n.getRole() == pyatspi.ROLE_FRAME]
        if frames:
            problems.append(f"{what}: beside the message the program shows windows: {[f.name for f in frames]}")
        buttons = [n for n in walk(alert) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name]
        if [b.name for b in buttons] != ["OK"]:
            problems.append(f"{what}: the alert's buttons are {[b.name for b in buttons]}, not OK")
        else:
            buttons[0].queryAction().doAction(0)
            try:
                code = second.wait(timeout=20)
                if code != 1:
                    problems.append(f"{what}: the start ended with code {code}, not 1")
            except subprocess.TimeoutExpired:
                problems.append(f"{what}: the start did not end after its OK button")
    finally:
        atspi_program.end(second)


problems = []
with tempfile.TemporaryDirectory() as work:
    for folder in ("runtime", "config/Quillmere", "data", "cache"):
        os.makedirs(os.path.join(work, folder))
    os.chmod(os.path.join(work, "runtime"), 0o700)
    log = open(os.path.join(work, "program.log"), "w+")

    lock = os.open(os.path.join(work, "config", "Quillmere", "Quillmere.conf.instance"), os.O_RDWR | os.O_CREAT)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    hung = socket.socket(socket.AF_UNIX)
    hung.bind(atspi_program.instance_socket(os.path.join(work, "runtime"), os.path.join(work, "config")))
    hung.listen(8)

    check_alert(work, log, NOT_ANSWERING, "a copy that does not answer")
    # The copy holds the settings and listens where this start does not look.
    hung.close()
    check_alert(work, log, UNREACHABLE, "a copy this start cannot reach")

    # The copy that held the settings dies; its socket stays behind.
    os.close(lock)
    third = start(work, log)
    try:
        deadline = time.time() + 90
        frame = atspi_program.main_window(atspi_program.find_application(third, deadline), deadline)
        if frame is None:
            problems.append("after the first copy was gone, the next start showed no main window")
        else:
            print(f"the next start runs: {frame.name!r}")
    finally:
        atspi_program.end(third)
        if third.returncode != 0:
            problems.append(f"the next start ended with code {third.returncode} at a termination request")

    atspi_program.finish(problems, log)
