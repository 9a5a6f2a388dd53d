#!/usr/bin/env python3
"""The program installs as a desktop citizen: `cmake --install` puts the program,
its launcher entry and the file type of .tt server files in place, the entry
opens tt:// links and those files, and the file type is found by name and content.
Usage: check_desktop_files.py BUILD_DIR
"""
import configparser
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

build = pathlib.Path(sys.argv[1])
problems = []
with tempfile.TemporaryDirectory() as prefix:
    prefix = pathlib.Path(prefix)
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    program = prefix / "bin" / "quillmere"
    entry = prefix / "share" / "applications" / "quillmere.desktop"
    mime = prefix / "share" / "mime" / "packages" / "quillmere-teamtalk-server.xml"
    for path in (program, entry, mime):
        if not path.exists():
            problems.append(f"not installed: {path.relative_to(prefix)}")
    if entry.exists():
        desktop = configparser.ConfigParser(interpolation=None, strict=True)
        desktop.optionxform = str
        desktop.read(entry, encoding="utf-8")
        section = desktop["Desktop Entry"]
        types = [t for t in section.get("MimeType", "").split(";") if t]
        if "x-scheme-handler/tt" not in types:
            problems.append("the entry does not open tt:// links")
        if "application/x-teamtalk-server" not in types:
            problems.append("the entry does not open .tt server files")
        exec_line = section.get("Exec", "").split()
        if exec_line[:1] != ["quillmere"] or not any(code in exec_line for code in ("%U", "%u", "%F", "%f")):
            problems.append(f"the entry does not hand its links and files to the program: {exec_line}")
        if section.get("Type") != "Application" or not section.get("Name"):
            problems.append("the entry is not a named application")
    if mime.exists() and shutil.which("update-mime-database"):
        subprocess.run(["update-mime-database", str(prefix / "share" / "mime")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        globs = (prefix / "share" / "mime" / "globs2").read_text(encoding="utf-8")
        if "application/x-teamtalk-server:*.tt" not in globs:
            problems.append("*.tt is not known as a TeamTalk server file")
        namespaces = (prefix / "share" / "mime" / "XMLnamespaces").read_text(encoding="utf-8")
        if "teamtalk application/x-teamtalk-server" not in namespaces:
            problems.append("a <teamtalk> document is not known as a TeamTalk server file")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
