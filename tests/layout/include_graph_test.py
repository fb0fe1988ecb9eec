#!/usr/bin/env python3
"""The product's shape, drawn from the #include lines of its sources.

Each folder of the product may include only the folders below it (FLOORS, as
the README's Layout draws them), and an include names a file of the product
or a system header; the folders' graph then has no circle. With --units, no
two units (a .h and its .cpp) include each other either, directly or round a
circle. Tests, benchmarks and generated files are not the product.

    include_graph_test.py [--units] SOURCE_DIR
"""
import os
import re
import sys

# What each folder may include besides itself.
FLOORS = {
    "log": set(),
    "plot": {"log"},
    "tool": {"log", "plot"},
    "platform": {"log"},
    "monitor": {"log", "platform"},
    "forms": {"log", "platform", "monitor"},
    "app": {"log", "platform", "monitor", "forms"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def product_files(root):
    for folder in FLOORS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".h", ".cpp")):
                yield folder, name


def included(root, folder, name):
    """The product files one file includes, as (folder, name); a generated
    header (ui_*.h) is left out."""
    with open(os.path.join(root, folder, name), encoding="utf-8") as f:
        text = f.read()
    for path in INCLUDE.findall(text):
        target = path.split("/") if "/" in path else [folder, path]
        if len(target) == 2 and os.path.exists(os.path.join(root, *target)):
            yield target[0], target[1]
        elif not os.path.basename(path).startswith("ui_"):
            yield None, path


def circle(graph):
    """A circle of the graph as a list of its nodes, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main(root, check_units):
    failures = []
    folders = {f: set() for f in FLOORS}
    units = {}
    for folder, name in product_files(root):
        unit = folder + "/" + os.path.splitext(name)[0]
        units.setdefault(unit, set())
        for target_folder, target in included(root, folder, name):
            where = f"{folder}/{name}"
            if target_folder is None:
                failures.append(f"{where} includes {target}, which is no file of the product")
                continue
            if target_folder not in FLOORS:
                failures.append(f"{where} includes {target_folder}/{target}, outside the product")
                continue
            if target_folder != folder:
                folders[folder].add(target_folder)
                if target_folder not in FLOORS[folder]:
                    failures.append(f"{where} includes {target_folder}/{target}: "
                                    f"{folder}/ may include only "
                                    f"{', '.join(sorted(FLOORS[folder])) or 'itself'}")
            target_unit = target_folder + "/" + os.path.splitext(target)[0]
            if target_unit != unit:
                units[unit].add(target_unit)
    graphs = [(folders, "folders")] + ([(units, "units")] if check_units else [])
    for graph, what in graphs:
        found = circle(graph)
        if found:
            failures.append(f"a circle of {what}: {' -> '.join(found)}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    units = "--units" in sys.argv[1:]
    sys.exit(main([a for a in sys.argv[1:] if a != "--units"][0], units))
