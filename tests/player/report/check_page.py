#!/usr/bin/env python3
"""Opens a run's report.html in headless Chromium, with no network, and checks what a
user sees: every plot drew (its canvas is not blank), it opens on the busiest frame,
play runs the frames on and pause holds one, the scrubber set to a frame shows that
frame's picture and figures, and nothing went to the console as an error.
Optionally keeps a screenshot of the page.

    check_page.py REPORT.html FRAME [--screenshot PNG] [--chromium PATH]

Chromium is driven over its DevTools pipe (file descriptors 3 and 4), so nothing
listens on a port. Exits 0 when every check passed, 1 when one failed (each said),
77 when there is no Chromium (with how to get it)."""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, chromium, profile):
        self.to_browser_r, self.to_browser_w = os.pipe()
        self.from_browser_r, self.from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1280,2400",
                 "--hide-scrollbars"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to start as root without it
        def pipes():
            os.dup2(self.to_browser_r, 3)
            os.dup2(self.from_browser_w, 4)
        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        pass_fds=(3, 4), preexec_fn=pipes)
        os.close(self.to_browser_r)
        os.close(self.from_browser_w)
        self.pending = b""
        self.serial = 0
        self.events = []
        self.session = None  # the tab open_tab attached to

    def send(self, method, params=None, session=None):
        self.serial += 1
        message = {"id": self.serial, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser_w, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.serial:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def open_tab(self):
        """A blank tab, attached, whose page, console and script events are recorded."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            self.send(domain + ".enable", session=self.session)

    def evaluate(self, expression):
        """The expression's value in the tab (a promise awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=self.session)
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def receive(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser_r, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("frame", type=int)
    parser.add_argument("--screenshot")
    parser.add_argument("--chromium", default=os.environ.get("LUMENFALL_CHROMIUM") or shutil.which("chromium"))
    args = parser.parse_args()
    if not args.chromium or not os.path.exists(args.chromium):
        print("skipped: no Chromium to open the page with (Debian's chromium: apt-get install chromium, which "
              "./dev installs; or name one with LUMENFALL_CHROMIUM)")
        return 77
    failures = []
    profile = tempfile.mkdtemp(prefix="lumenfall-chromium-")
    browser = Browser(args.chromium, profile)
    try:
        browser.open_tab()
        session = browser.session
        url = "file://" + os.path.abspath(args.report)
        browser.send("Page.navigate", {"url": url}, session=session)

        evaluate = browser.evaluate

        for _ in range(200):
            if evaluate("document.readyState === 'complete' && document.body && document.body.dataset.ready === 'true'"):
                break
            time.sleep(0.05)
        else:
            failures.append("the page never finished its script (body[data-ready] is not set)")

        # Every figure the player describes is on the page: a row beside the picture and
        # in the percentiles, a line in the plot it names.
        described = evaluate("""(() => {
            const data = JSON.parse(document.getElementById('report-data').textContent);
            const heads = (id) => Array.from(document.querySelectorAll('#' + id + ' th')).map((th) => th.textContent);
            return {figures: data.figures || [], frame: heads('frame-figures'), percentiles: heads('percentiles'),
                    plots: Array.from(document.querySelectorAll('#charts h3')).map((h) => h.textContent)};
        })()""")
        if not described["figures"]:
            failures.append("the report's data describes no figures")
        for figure in described["figures"]:
            for where in ("frame", "percentiles"):
                if figure["label"] not in described[where]:
                    failures.append("the figure \"%s\" has no row in the %s table (%s)" %
                                    (figure["label"], where, described[where]))
            if figure["plot"] not in described["plots"]:
                failures.append("the figure \"%s\" is in no plot \"%s\" (%s)" %
                                (figure["label"], figure["plot"], described["plots"]))

        # Every plot drew: pixels of its canvas that are not transparent.
        canvases = evaluate("""Array.from(document.querySelectorAll('#charts canvas')).map((c) => {
            const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let drawn = 0;
            for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) drawn++;
            return {name: c.getAttribute('aria-label'), drawn, size: c.width * c.height};
        })""") or []
        if len(canvases) < 4:
            failures.append("the page has %d plots, not the 4 it draws" % len(canvases))
        for canvas in canvases:
            if canvas["drawn"] < canvas["size"] * 0.005:
                failures.append("the plot \"%s\" is blank (%d of %d pixels drawn)" %
                                (canvas["name"], canvas["drawn"], canvas["size"]))

        # It opens on the frame with the most live instances (the first of them).
        lives = evaluate("""JSON.parse(document.getElementById('report-data').textContent).frames.map(
            (f) => f.live.reduce((sum, v) => sum + (v === null ? 0 : v), 0))""") or [0]
        busiest = lives.index(max(lives))
        opened = evaluate("document.getElementById('frame-label').textContent")
        if busiest == 0 or opened != "frame %d" % busiest:
            failures.append("the page opens on \"%s\", not on the busiest frame, %d (%d live)" %
                            (opened, busiest, max(lives)))

        # Play runs the frames on (the label, the picture); pause holds the one shown.
        label = "document.getElementById('frame-label').textContent"
        evaluate("document.getElementById('play').click()")
        time.sleep(0.5)
        playing = evaluate("[%s, document.getElementById('play').textContent, "
                           "document.getElementById('frame-picture').getAttribute('src')]" % label)
        evaluate("document.getElementById('play').click()")
        paused = evaluate("[%s, document.getElementById('play').textContent]" % label)
        time.sleep(0.3)
        held = evaluate(label)
        if playing[0] == opened or playing[1] != "Pause" or playing[2] == "frame-%04d.png" % busiest:
            failures.append("play did not run the frames on: after 0.5 s %s, the button says %s, the picture %s" %
                            (playing[0], playing[1], playing[2]))
        if paused[1] != "Play" or held != paused[0]:
            failures.append("pause did not hold the frame: %s, then %s (the button says %s)" %
                            (paused[0], held, paused[1]))

        # The scrubber set as a user drags it: the label, the picture and the figures follow.
        frame = args.frame
        evaluate("""(() => { const s = document.getElementById('scrubber'); s.value = '%d';
                    s.dispatchEvent(new Event('input')); })()""" % frame)
        shown = None
        for _ in range(200):
            shown = evaluate("""(() => { const img = document.getElementById('frame-picture');
                return {label: document.getElementById('frame-label').textContent,
                        src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0,
                        width: img.naturalWidth, figures: document.getElementById('frame-figures').textContent,
                        max: document.getElementById('scrubber').max}; })()""")
            if shown["loaded"]:
                break
            time.sleep(0.05)
        expected = "frame-%04d.png" % frame
        if shown["label"] != "frame %d" % frame:
            failures.append("the scrubber at %d names \"%s\"" % (frame, shown["label"]))
        if shown["src"] != expected or not shown["loaded"]:
            failures.append("the scrubber at %d shows %s (loaded: %s), not %s" %
                            (frame, shown["src"], shown["loaded"], expected))
        data = evaluate("JSON.parse(document.getElementById('report-data').textContent).frames[%d]" % frame)
        if data is None or ("%.3f ms" % data["update"]) not in shown["figures"]:
            failures.append("the figures beside the picture are not frame %d's: %s" % (frame, shown["figures"]))

        if args.screenshot:
            evaluate("window.scrollTo(0, 0)")
            height = evaluate("Math.min(2400, document.documentElement.scrollHeight)")
            browser.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": height,
                                                                 "deviceScaleFactor": 1, "mobile": False},
                         session=session)
            shot = browser.send("Page.captureScreenshot", {"format": "png"}, session=session)
            with open(args.screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))

        # Console errors, failed loads and uncaught exceptions, from the first line on.
        for event in browser.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                failures.append("uncaught: " + params["exceptionDetails"].get("text", "") + " " +
                                json.dumps(params["exceptionDetails"].get("exception", {}).get("description", "")))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                failures.append("console error: " + " ".join(str(a.get("value", a.get("description", "")))
                                                             for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                failures.append("console error: " + params["entry"].get("text", "") + " " +
                                params["entry"].get("url", ""))
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("the page drew %d plots, showed frame %d at the scrubber and logged no error" % (len(canvases), args.frame))
    return 0


if __name__ == "__main__":
    sys.exit(main())
