"""What the scripts that read the program through AT-SPI, as Orca does, share:
the skip without a virtual display or pyatspi, the program's environment on
that display, finding its application on the bus, walking its tree and ending
it. Imported by the scripts beside it."""
import hashlib
import os
import subprocess
import sys
import time

SKIP = 77


def display_or_skip():
    """The test environment's virtual display; without it or pyatspi the script reports a skip."""
    display = os.environ.get("QUILLMERE_TEST_DISPLAY")
    if not display:
        print("skipped: no virtual display (run inside scripts/with-test-env)")
        sys.exit(SKIP)
    try:
        import pyatspi  # noqa: F401
        from gi.repository import GLib  # noqa: F401
    except ImportError:
        print("skipped: python3-pyatspi is missing")
        sys.exit(SKIP)
    return display


def start(program, display, log, runtime, config, data=None, cache=None, args=()):
    """The program on the display with the accessibility bridge on, with folders of its own
    (one copy of the program runs per settings file), given args on its command line."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config)
    if data:
        env["XDG_DATA_HOME"] = data
    if cache:
        env["XDG_CACHE_HOME"] = cache
    # Under AddressSanitizer with strict string checks, libxkbcommon-x11's
    # strndup of an atom name (a length-bounded copy from an X reply that has no
    # terminating zero) reads as an overflow and ends the program at start;
    # only the X platform meets it, so only this program leaves strndup alone.
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":intercept_strndup=0"
    return subprocess.Popen([program, *args], env=env, stdout=log, stderr=subprocess.STDOUT)


def instance_socket(runtime, config):
    """The socket a copy of the program listens on in the runtime folder for the settings under config: named
    after the settings file's real path, so a copy on other settings has a socket of its own."""
    settings = os.path.realpath(os.path.join(config, "Quillmere", "Quillmere.conf"))
    key = hashlib.sha256(settings.encode()).hexdigest()[:16]
    return os.path.join(runtime, f"quillmere-{key}.socket")


def find_application(child, deadline):
    """The child's application on the bus, found by its process id: other suites run the program too, on the
    same bus, and no other program is asked anything."""
    import pyatspi
    from gi.repository import GLib
    while time.time() < deadline and child.poll() is None:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            # Other suites' programs on the same bus come and go meanwhile.
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == child.pid:
                    return app
            except GLib.GError:
                continue
        time.sleep(0.2)
    return None


def walk(node, depth=0, limit=12):
    if node is None or depth > limit:
        return
    yield node
    for index in range(node.childCount):
        yield from walk(node.getChildAtIndex(index), depth + 1, limit)


def end(child):
    """Asks the child to end; True when it did within 10 s, else it is killed."""
    if child.poll() is not None:
        return True
    child.terminate()
    try:
        child.wait(timeout=10)
        return True
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return False


def main_window(app, deadline):
    """The application's first named frame, once it shows one; none by the deadline or without an application."""
    import pyatspi
    frame = None
    while app is not None and time.time() < deadline and frame is None:
        frame = next((n for n in walk(app, limit=1) if n.getRole() == pyatspi.ROLE_FRAME and n.name), None)
        time.sleep(0.2)
    return frame


def finish(problems, log):
    """Tells the problems, with the end of the program's output when there are any, and ends the script."""
    if problems:
        log.seek(0)
        print("the program's output:")
        print(log.read()[-4000:])
    log.close()
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)
