#!/usr/bin/env python3
"""Fails when a folder includes a header from a folder above it or beside it.

Each layer may include only the layers its row names (the ones below it); the two front ends, cli/
and app/, share everything below them and never include each other. Run by ctest from the source
tree: `check_layers.py SOURCE_DIR`.
"""
import os
import re
import sys

# Each library folder and the folders below it that it may include.
BELOW = {
    "units": set(),
    "nmea": {"units"},
    "port": set(),
    "model": {"units", "port"},
    "simulator": {"units", "nmea", "port"},
    "sky": {"units", "model", "port"},
    "ubx": {"units", "model", "port"},
    "receiver": {"units", "nmea", "port", "model", "sky", "ubx"},
    "scenario": {"units", "nmea", "port", "model", "simulator", "sky", "ubx", "receiver"},
    "player": {"units", "nmea", "port", "model", "simulator", "sky", "ubx", "receiver", "scenario"},
    "control": {"units", "port", "model"},
    "faults": {"units", "nmea", "port", "model", "simulator", "sky", "ubx", "receiver", "scenario", "player"},
}
BELOW["run"] = {"faults", "control", "player"} | BELOW["faults"] | BELOW["control"]
FRONT_ENDS = ("cli", "app")
for front_end in FRONT_ENDS:
    BELOW[front_end] = {"run"} | BELOW["run"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)


def breaches(root):
    """Every include that crosses the layers the wrong way, as 'FILE: includes FOLDER/...'."""
    found = []
    for folder, allowed in sorted(BELOW.items()):
        top = os.path.join(root, folder)
        for directory, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    if included != folder and included in BELOW and included not in allowed:
                        found.append(f"{os.path.relpath(path, root)}: includes {included}/, which is not below {folder}/")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    missing = [folder for folder in BELOW if not os.path.isdir(os.path.join(root, folder))]
    if missing:
        print("layer folders not found: " + ", ".join(missing))
        return 1
    found = breaches(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
