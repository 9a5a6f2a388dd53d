#!/usr/bin/python3
"""The program as a screen reader sees it: started on a virtual X display with
the accessibility bridge on, its main window, menu bar and menus are read
through AT-SPI (as Orca does) and must carry names. The preferences, opened
through the menu item's action, must be a window of its own (a frame named by
its title, with its menu bar), not a filler.
Usage: check_accessible_tree.py QUILLMERE_PROGRAM
Needs QUILLMERE_TEST_DISPLAY (scripts/with-test-env) and python3-pyatspi;
without them it reports a skip (exit code 77).
"""
import os
import sys
import tempfile
import time

import atspi_program
from atspi_program import walk

program = sys.argv[1]
display = atspi_program.display_or_skip()
import pyatspi  # only once the skip has made sure it is there


def check_preferences_window(app, main_frame, bars, deadline):
    """Chooses the preferences item as Orca's user would and reads the window that opens."""
    item = None
    for bar in bars:
        for node in walk(bar, limit=3):
            if node.getRole() == pyatspi.ROLE_MENU_ITEM and (node.name or "").startswith("Preferences"):
                item = node
    if item is None:
        problems.append("no preferences item in the menu bar")
        return
    item.queryAction().doAction(0)
    window = None
    while time.time() < deadline and window is None:
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.name == "Preferences" and child.getState().contains(pyatspi.STATE_VISIBLE):
                window = child
        time.sleep(0.2)
    if window is None:
        problems.append("the preferences window never appeared as a child of the application")
        return
    print(f"preferences window: {window.getRoleName()!r} {window.name!r}")
    if window.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
        problems.append(f"the preferences window is a {window.getRoleName()!r}, not a frame or dialog")
    if not any(n.getRole() == pyatspi.ROLE_MENU_BAR for n in walk(window, limit=2)):
        problems.append("the preferences window has no menu bar")


problems = []
with tempfile.TemporaryDirectory() as runtime:
    os.chmod(runtime, 0o700)
    errors = open(os.path.join(runtime, "program.log"), "w+")
    child = atspi_program.start(program, display, errors, runtime, os.path.join(runtime, "config"))
    try:
        # Generous for a loaded machine and a sanitizer build; the program
        # registers as soon as its event loop runs.
        deadline = time.time() + 90
        app = atspi_program.find_application(child, deadline)
        if app is None:
            if child.poll() is not None:
                problems.append(f"the program ended at start with code {child.returncode}")
            problems.append("the program never appeared on the accessibility bus")
        else:
            frame = atspi_program.main_window(app, deadline)
            if frame is None:
                problems.append("no named main window")
            else:
                print(f"main window: {frame.name!r}")
                nodes = list(walk(frame))
                bars = [n for n in nodes if n.getRole() == pyatspi.ROLE_MENU_BAR]
                if not bars:
                    problems.append("the main window has no menu bar")
                for bar in bars:
                    menus = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
                    shown = [m for m in menus if m is not None and m.getState().contains(pyatspi.STATE_VISIBLE)]
                    names = [m.name for m in shown]
                    print(f"menu bar {bar.name!r}: {names}")
                    if len(shown) < 3:
                        problems.append(f"expected the application, saved-servers and shortcuts menus, got {names}")
                    for menu in shown:
                        if not menu.name:
                            problems.append("a menu without a name")
                        for item in walk(menu, limit=2):
                            if item is menu or item.getRole() not in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
                                                                      pyatspi.ROLE_MENU):
                                continue
                            if not item.name and item.getState().contains(pyatspi.STATE_VISIBLE):
                                problems.append(f"an item of {menu.name!r} has no name")
                check_preferences_window(app, frame, bars, deadline)
                tables = [n for n in nodes if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST)]
                for table in tables:
                    # A combo box's drop-down list is named by its combo box.
                    if table.parent is not None and table.parent.getRole() == pyatspi.ROLE_COMBO_BOX:
                        continue
                    if not table.name:
                        problems.append("a table of the main window has no name")
    finally:
        if not atspi_program.end(child):
            problems.append("the program did not end within 10 s of a termination request")
    atspi_program.finish(problems, errors)
