#!/usr/bin/env python3
"""Every localisation key the code names must have an English text.

Keys are found as string literals passed to qtTrId() or QT_TRID_NOOP() in the
sources; texts come from the <message id="..."> entries of the .ts files.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

root = pathlib.Path(sys.argv[1])
source_dirs = [root / "src"]
ts_dir = root / "resources" / "translations"

key_pattern = re.compile(r'\b(?:qtTrId|QT_TRID_NOOP)\s*\(\s*"([^"]+)"')
used = {}
for folder in source_dirs:
    for path in folder.rglob("*"):
        if path.suffix not in {".cpp", ".h", ".hpp", ".cc"}:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for key in key_pattern.findall(line):
                used.setdefault(key, f"{path.relative_to(root)}:{number}")

texts = {}
problems = []
for ts in sorted(ts_dir.glob("*.ts")):
    for message in ET.parse(ts).getroot().iter("message"):
        key = message.get("id")
        if not key:
            continue
        translation = message.findtext("translation") or ""
        if key in texts:
            problems.append(f"{ts.name}: key '{key}' is defined twice")
        texts[key] = translation
        if not translation.strip():
            problems.append(f"{ts.name}: key '{key}' has an empty text")

for key, where in sorted(used.items()):
    if key not in texts:
        problems.append(f"{where}: key '{key}' has no text in resources/translations")

for problem in problems:
    print(problem)
print(f"{len(used)} keys used, {len(texts)} texts, {len(problems)} problems")
sys.exit(1 if problems else 0)
