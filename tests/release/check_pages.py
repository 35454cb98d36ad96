#!/usr/bin/env python3
"""Opens pages of the unpacked release in headless Chromium, with no network, as a user
of the zip opens them from Explorer: every help page, and the report the shipped player
wrote. Checks that each page's pictures show (loaded, not broken), that nothing went to
the console as an error or failed to load, and that the report's animation is the
player's own preview.png, playing. A report whose chart.min.js is gone (--no-chart)
must say so in its place, in words that name no checkout's file or command.

    check_pages.py PAGE.html... [--report REPORT.html] [--no-chart REPORT.html]

Exits 0 when every check passed, 1 when one failed (each said), 77 without Chromium."""
import argparse
import os
import shutil
import sys
import tempfile
import re
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "player", "report"))
from check_page import Browser  # noqa: E402


# What only a checkout or its maker knows: commands, folders, packages, headers.
DEVELOPER_WORDS = re.compile(r"\./dev\b|\bbuild/|\b(?:platform|src|tests|tools)/[\w./-]+|\w+\.md\b|\w+\.h\b|"
                             r"\bDebian\b|\blibjs-\w+|\bCLI11\b|/home/|/mnt/")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--report")
    parser.add_argument("--no-chart")
    parser.add_argument("--chromium", default=os.environ.get("LUMENFALL_CHROMIUM") or shutil.which("chromium"))
    args = parser.parse_args()
    if not args.chromium or not os.path.exists(args.chromium):
        print("skipped: no Chromium to open the pages with (Debian's chromium, which ./dev installs)")
        return 77
    failures = []
    profile = tempfile.mkdtemp(prefix="lumenfall-chromium-")
    browser = Browser(args.chromium, profile)
    try:
        browser.open_tab()
        session = browser.session

        evaluate = browser.evaluate

        def open_page(path, ready):
            browser.events.clear()
            browser.send("Page.navigate", {"url": "file://" + os.path.abspath(path)}, session=session)
            for _ in range(200):
                if evaluate(ready):
                    return True
                time.sleep(0.05)
            failures.append(f"{os.path.basename(path)}: the page did not finish loading")
            return False

        pictures = """Array.from(document.images).map((i) => ({src: i.getAttribute('src'),
            shown: i.complete && i.naturalWidth > 0, width: i.naturalWidth}))"""
        everything_loaded = ("document.readyState === 'complete' && "
                             "Array.from(document.images).every((i) => i.complete)")
        for page in args.pages + ([args.report] if args.report else []):
            report = page == args.report
            ready = everything_loaded + (" && document.body.dataset.ready === 'true'" if report else "")
            if not open_page(page, ready):
                continue
            name = os.path.basename(os.path.dirname(page)) + "/" + os.path.basename(page) if report \
                else os.path.basename(page)
            for picture in evaluate(pictures) or []:
                if picture["src"] and not picture["shown"]:
                    failures.append(f"{name}: the picture {picture['src']} does not show")
            if report:
                preview = evaluate("""(() => { const i = document.getElementById('preview');
                    return i ? {src: i.getAttribute('src'), width: i.naturalWidth} : null; })()""")
                if not preview or preview["src"] != "preview.png" or preview["width"] <= 0:
                    failures.append(f"{name}: the animation is not the player's preview.png: {preview}")
            for event in browser.events:
                method, params = event.get("method"), event.get("params", {})
                if method == "Runtime.exceptionThrown":
                    failures.append(f"{name}: uncaught: " + params["exceptionDetails"].get("text", ""))
                elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                    failures.append(f"{name}: console error: {params['entry'].get('text', '')} "
                                    f"{params['entry'].get('url', '')}")
                elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                    failures.append(f"{name}: console error")
        if args.no_chart and open_page(args.no_chart, "document.body && document.body.dataset.ready === 'true'"):
            text = evaluate("document.body.innerText") or ""
            if "No plot: chart.min.js" not in text:
                failures.append("the report without chart.min.js does not say that its plots need it: " + text[:300])
            for word in DEVELOPER_WORDS.findall(text):
                failures.append(f"the report without chart.min.js: a developer's word: {word}")
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print(f"{len(args.pages)} help pages and the report showed every picture and logged no error")
    return 0


if __name__ == "__main__":
    sys.exit(main())
