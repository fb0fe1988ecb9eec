#!/usr/bin/python3
"""The README shows each recipe of docs/recipes/ as the file the tests run:
after a line "<!-- recipe: docs/recipes/NAME -->" comes a fenced block whose
text is that file's, byte for byte; every recipe is shown once, and no marker
names a file that is not there.

    readme_recipes_test.py SOURCE_DIR
"""
import os
import re
import sys

source = sys.argv[1]
with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    readme = f.read()

marker = re.compile(r"^<!-- recipe: (\S+) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)
shown = {}
failures = []
for match in marker.finditer(readme):
    path, text = match.group(1), match.group(2)
    if path in shown:
        failures.append(f"{path} is shown twice")
    shown[path] = text
    try:
        with open(os.path.join(source, path), encoding="utf-8") as f:
            wanted = f.read()
    except OSError as e:
        failures.append(f"the README shows {path}, which cannot be read: {e.strerror}")
        continue
    if text != wanted:
        failures.append(f"the README's {path} differs from the file")

# A marker that does not stand right before a block is a recipe not shown.
if readme.count("<!-- recipe: ") != len(shown):
    failures.append("a recipe marker is not followed by its fenced block")
recipes = sorted("docs/recipes/" + name for name in os.listdir(os.path.join(source, "docs/recipes")))
for path in recipes:
    if path not in shown:
        failures.append(f"the README does not show {path}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
