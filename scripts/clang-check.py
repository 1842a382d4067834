#!/usr/bin/env python3
"""The UI kit and the audio library compiled with clang, as the fuzz tree compiles them.

The sanitizer trees are built with GCC; the fuzz tree (README: fuzz/README.md) with clang, and
what only clang refuses would otherwise go unseen until the next fuzzing run. This takes the
compile commands of a build tree (compile_commands.json) for the UI kit and the audio library,
compiles them again with clang++ without the tree's sanitizers: the kit for its syntax only,
the audio library to objects, which are then linked into one (ld -r): a function of the
library called in one file and defined in none (as clang leaves a function built for two
processors when only its definition says so) shows as an undefined symbol of its own.

    scripts/clang-check.py BUILD_DIR      exit 0 when all compile and link, 1 otherwise
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

CHECKED = {
    "tonaric_platform_ui": "syntax",
    "tonaric_audiolib": "objects",
}
# What GCC takes and clang does not, and what is not needed to find errors.
DROPPED = re.compile(r"^(-fsanitize.*|-fno-sanitize.*|-Wno-subobject-linkage|-O\d|-g\d?|-W.*|-MD|-MF|-MT)$")
# The library's own names: an undefined one is a call into the library that nothing answers.
OWN_SYMBOL = re.compile(r"\b(tonal::|TONAL_|tonal_)")


def commands(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        for target, mode in CHECKED.items():
            if f"/{target}.dir/" in entry.get("output", "") or f"/{target}.dir/" in entry["command"]:
                yield target, mode, entry


def clang_command(entry, mode, out_dir, index):
    args = shlex.split(entry["command"])
    compiler = "clang" if entry["file"].endswith(".c") else "clang++"
    kept, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if a == "-c" or DROPPED.match(a):
            continue
        if a == "ccache" or a.endswith("/ccache") or a.endswith("g++") or a.endswith("gcc"):
            continue
        kept.append(a)
    kept = [a for a in kept if a != entry["file"]]
    out = os.path.join(out_dir, f"{index}.o")
    tail = ["-fsyntax-only"] if mode == "syntax" else ["-c", "-O0", "-g0", "-o", out]
    return [compiler, "-w"] + kept + tail + [entry["file"]], (out if mode == "objects" else None)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build_dir = sys.argv[1]
    if not shutil.which("clang++"):
        print("clang-check: no clang++ (scripts/packages.txt installs it)")
        return 1
    failed = 0
    objects = []
    with tempfile.TemporaryDirectory(prefix="tonaric-clang-check-") as out_dir:
        for index, (target, mode, entry) in enumerate(commands(build_dir)):
            cmd, obj = clang_command(entry, mode, out_dir, index)
            run = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
            if run.returncode != 0:
                failed += 1
                print(f"clang-check: {target}: {entry['file']} does not compile with clang:\n{run.stderr}")
            elif obj:
                objects.append(obj)
        if objects and not failed:
            combined = os.path.join(out_dir, "audiolib.o")
            link = subprocess.run(["ld", "-r", "-o", combined] + objects, capture_output=True, text=True)
            if link.returncode != 0:
                print(f"clang-check: the audio library's objects do not link together:\n{link.stderr}")
                return 1
            undefined = subprocess.run(["nm", "-u", "-C", combined], capture_output=True, text=True).stdout
            missing = [line.split(None, 1)[-1] for line in undefined.splitlines() if OWN_SYMBOL.search(line)]
            # the library's public functions that the add-ons' entries call stay its own
            if missing:
                print("clang-check: built with clang, the audio library calls functions of its own that it does not define:")
                for name in missing:
                    print("  " + name)
                return 1
    if failed:
        return 1
    print(f"clang-check: the UI kit and the audio library compile with clang ({len(objects)} objects linked)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
