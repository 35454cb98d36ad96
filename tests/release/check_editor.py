#!/usr/bin/env python3
"""Opens the editor's page, served by the release's lumenfall-editor.exe, in headless
Chromium as a user's browser opens it: the page must show the effect's node tree (the
names of the sample's nodes) and preview frames on its canvas that are not just the
background, with no error on the console.

    check_editor.py ADDRESS NODE-NAME... [--chromium PATH]

Traffic goes to the loopback address the editor printed only. Exits 0 when every check
passed, 1 when one failed (each said), 77 without Chromium."""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "player", "report"))
from check_page import Browser  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("names", nargs="+")
    parser.add_argument("--chromium", default=os.environ.get("LUMENFALL_CHROMIUM") or shutil.which("chromium"))
    args = parser.parse_args()
    if not args.address.startswith("http://127.0.0.1:"):
        print(f"FAIL: not a loopback address: {args.address}")
        return 1
    if not args.chromium or not os.path.exists(args.chromium):
        print("skipped: no Chromium to open the page with (Debian's chromium, which ./dev installs)")
        return 77
    failures = []
    browser = Browser(args.chromium, tempfile.mkdtemp(prefix="lumenfall-chromium-"))
    try:
        browser.open_tab()
        session = browser.session

        evaluate = browser.evaluate

        browser.send("Page.navigate", {"url": args.address}, session=session)
        tree = "(document.getElementById('tree') || {innerText: ''}).innerText"
        # Pixels of the preview's canvas that are not the background's colour.
        lit = """(() => { const c = document.getElementById('view'); if (!c || !c.width) return 0;
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const r = d[0], g = d[1], b = d[2]; let n = 0;
            for (let i = 0; i < d.length; i += 4)
              if (Math.abs(d[i] - r) + Math.abs(d[i + 1] - g) + Math.abs(d[i + 2] - b) > 60) n++;
            return n; })()"""
        shown, lit_pixels = "", 0
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                shown = evaluate(tree) or ""
                lit_pixels = evaluate(lit) or 0
            except RuntimeError:
                pass
            if all(name in shown for name in args.names) and lit_pixels > 0:
                break
            time.sleep(0.1)
        for name in args.names:
            if name not in shown:
                failures.append(f"the node tree does not show {name!r}: {shown!r}")
        if lit_pixels == 0:
            failures.append("the preview's canvas shows only the background")
        for event in browser.events:
            if event.get("method") == "Runtime.exceptionThrown":
                failures.append("the page threw: " + str(event["params"]["exceptionDetails"].get("text")))
            if event.get("method") == "Log.entryAdded" and event["params"]["entry"].get("level") == "error":
                failures.append("the console: " + event["params"]["entry"].get("text", ""))
    finally:
        browser.close()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
