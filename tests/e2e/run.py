#!/usr/bin/python3
"""The end-to-end suite: the real quillmere on an X display under openbox,
driven by real key events and judged only by what the Orca screen reader says
(the speech log) and by where the AT-SPI focus is, as a blind user meets it.

Run inside the desktop test environment, against any build folder:
  scripts/with-test-env --desktop tests/e2e/run.py --build BUILD [--only NAME[,NAME]] [--keep]
--list names the scenarios. Without openbox, Orca, xdotool or pyatspi (or
outside `with-test-env --desktop`) the suite reports a skip (exit code 77).
"""
import argparse
import os
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"), help="the build folder to test")
    parser.add_argument("--source", default=os.path.join(HERE, "..", ".."),
                        help="the source folder (for the demo server's configuration)")
    parser.add_argument("--peer", help="the e2e_peer program (default: the build's, else this tree's build)")
    parser.add_argument("--only", action="append", default=[], help="scenarios to run (names, comma-separated)")
    parser.add_argument("--keep", action="store_true", help="keep each scenario's work folder")
    parser.add_argument("--list", action="store_true", help="name the scenarios and stop")
    return parser.parse_args()


def skip_reason():
    if os.environ.get("QUILLMERE_TEST_DESKTOP") != "1" or not os.environ.get("DISPLAY"):
        return "no desktop with Orca (run inside scripts/with-test-env --desktop)"
    if not shutil.which("xdotool"):
        return "xdotool is missing"
    if not os.environ.get("QUILLMERE_TEST_SPEECH_LOG"):
        return "no speech log"
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        return "python3-pyatspi is missing"
    return None


def find_peer(options):
    candidates = [options.peer, os.path.join(options.build, "tests", "e2e", "e2e_peer"),
                  os.path.join(HERE, "..", "..", "build", "tests", "e2e", "e2e_peer")]
    return next((os.path.abspath(c) for c in candidates if c and os.access(c, os.X_OK)), None)


def main():
    options = parse_arguments()
    import scenarios
    if options.list:
        for name, function in scenarios.ALL:
            print(f"{name}: {(function.__doc__ or '').strip().splitlines()[0]}")
        return 0
    reason = skip_reason()
    if reason:
        print(f"skipped: {reason}")
        return SKIP
    import pyatspi
    from desktop import Speech, Keyboard
    options.build = os.path.abspath(options.build)
    program = os.path.join(options.build, "src", "app", "quillmere")
    server = os.path.join(options.build, "server", "app", "quillmere-server")
    peer = find_peer(options)
    for path in (program, server, peer):
        if not path or not os.access(path, os.X_OK):
            print(f"missing program: {path or 'e2e_peer'} (build it first)")
            return 1
    wanted = [n for item in options.only for n in item.split(",") if n]
    unknown = [n for n in wanted if n not in dict(scenarios.ALL)]
    if unknown:
        print(f"unknown scenarios: {unknown}; --list names them")
        return 2
    chosen = [(n, f) for n, f in scenarios.ALL if not wanted or n in wanted]
    tools = scenarios.Tools(
        program=program, server=server, peer=peer,
        server_config=os.path.join(os.path.abspath(options.source), "server", "demo", "demo-server.json"),
        display=os.environ["DISPLAY"], speech=Speech(os.environ["QUILLMERE_TEST_SPEECH_LOG"]),
        keys=Keyboard(os.environ["DISPLAY"]), pyatspi=pyatspi, keep=options.keep)
    results = []
    began = time.monotonic()
    for name, function in chosen:
        started = time.monotonic()
        print(f"=== {name}", flush=True)
        context = scenarios.Context(tools, name)
        try:
            function(context)
        except scenarios.Failure as failure:
            context.failures.append(str(failure))
        except Exception:
            context.failures.append("the scenario itself broke:\n" + traceback.format_exc())
        finally:
            context.close()
        passed = not context.failures
        for failure in context.failures:
            print(f"FAIL {name}: {failure}")
        print(f"{'ok' if passed else 'FAILED'} {name} ({time.monotonic() - started:.1f} s)", flush=True)
        results.append((name, passed))
    failed = [n for n, ok in results if not ok]
    orca_log = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), "orca.log")
    if failed and os.path.exists(orca_log):
        with open(orca_log, errors="replace") as log:
            tail = log.read()[-2000:]
        if tail.strip():
            print(f"--- the end of Orca's own output:\n{tail}")
    print(f"\n{len(results) - len(failed)} of {len(results)} scenarios passed in {time.monotonic() - began:.0f} s"
          + (f"; failed: {', '.join(failed)}" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
