#!/usr/bin/env python3
"""Counts the GoogleTest cases of one build tree's test run from the XML reports its test
processes wrote (build/<tree>/test-results/), and names every case that failed, was skipped,
or was running when its process died. Under CI (CI=true) a skipped case that
tests/allowed-skips.txt does not list for this tree fails the run too: it means a tool, a package
or a generated fixture is missing.

    scripts/test-summary.py LABEL RESULTS_DIR [FAILED_NAMES_FILE]

Prints one line of counts, then the names. With FAILED_NAMES_FILE, appends the failed and
dead cases' names (LABEL: Suite.Case) to it. Exits 1 when a case failed, a process died inside a
case, or (under CI) a case skipped that may not."""
import fnmatch
import os
import sys
import xml.etree.ElementTree as ET


def allowed_skips(tree):
    """The case patterns tests/allowed-skips.txt lets skip in this tree."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "allowed-skips.txt")
    patterns = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) < 2:
                raise SystemExit(f"{path}: a line needs a tree and a case: {line.strip()}")
            if fields[0] in ("*", tree):
                patterns.append(fields[1])
    return patterns


def under_ci():
    return os.environ.get("CI", "").lower() in ("1", "true", "yes")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    label, results = sys.argv[1], sys.argv[2]
    failed_file = sys.argv[3] if len(sys.argv) == 4 else None
    run = passed = skipped = 0
    failed, dead, skipped_names, unreadable = [], [], [], []
    reports = 0
    # A case registered alone writes its report under its own name, which for a parameterised
    # case holds slashes: reports sit in subfolders too.
    names = []
    for folder, _, files in os.walk(results):
        names += [os.path.relpath(os.path.join(folder, f), results) for f in files]
    for name in sorted(names):
        path = os.path.join(results, name)
        if name.endswith(".running"):
            with open(path, errors="replace") as f:
                case = f.read().strip() or "(unknown case)"
            dead.append(f"{case} (process {name[:-len('.xml.running')]} ended inside it)")
            continue
        if not name.endswith(".xml"):
            continue
        reports += 1
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as e:
            unreadable.append(f"{name}: {e}")
            continue
        for case in root.iter("testcase"):
            if case.get("status") != "run":
                continue  # disabled
            full = f"{case.get('classname')}.{case.get('name')}"
            run += 1
            if case.find("failure") is not None or case.find("error") is not None:
                failed.append(full)
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped += 1
                skipped_names.append(full)
            else:
                passed += 1
    print(f"{label}: GoogleTest cases: {run} run, {passed} passed, {len(failed)} failed, "
          f"{skipped} skipped, {len(dead)} died ({reports} reports)")
    allowed = allowed_skips(label) if under_ci() else None
    refused = []
    for n in skipped_names:
        if allowed is not None and not any(fnmatch.fnmatchcase(n, p) for p in allowed):
            refused.append(n)
            print(f"  SKIPPED, not allowed under CI (tests/allowed-skips.txt): {n}")
        else:
            print(f"  skipped: {n}")
    for u in unreadable:
        print(f"  unreadable report: {u}")
    bad = [f"{label}: {n}" for n in failed] + [f"{label}: {n}" for n in dead]
    bad += [f"{label}: {n} (skipped)" for n in refused]
    for n in failed:
        print(f"  FAILED: {n}")
    for n in dead:
        print(f"  DIED: {n}")
    if failed_file and bad:
        with open(failed_file, "a") as f:
            f.write("\n".join(bad) + "\n")
    if reports == 0 and not dead:
        print(f"{label}: no GoogleTest case ran (no report in {results})")
    return 1 if bad or unreadable else 0


if __name__ == "__main__":
    sys.exit(main())
