#!/usr/bin/env python3
"""dpxquoseq's HTML and CSV reports read back: the page rendered by headless
Chromium (no console message, nothing fetched, the summary equal to the JSON
report, one rectangle per run in the exact colours, a hostile file name shown
as text, a PDF holding the summary) and the CSV read by Python's csv module.

usage: seq_report_browser_test.py DPXQUOSEQ SAMPLES_DIR
Exits 77 (skipped) when chromium or pdftotext is not installed."""
import csv
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# The exact colours of the states, by the CSV's words.
COLOURS = {
    "fine": "#2ea043", "missing": "#6e6e6e", "truncated": "#ff8c00", "unreadable": "#dc2828",
    "profile": "#e650a0", "rule": "#e650a0", "fixity": "#00aaaa", "duplicate": "#aa50dc",
    "changed": "#3c78e6", "time code": "#ffdc00",
}
HOSTILE = "<img src=x onerror=alert(1)>.dpx"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def make_delivery(root, sample):
    """reel/f_0001.dpx to f_0030.dpx, each its own picture: 10-11 missing, 7
    failing the profile (creator), 14 and 15 the picture of 13, 20
    truncated, 25 not a DPX file; other/HOSTILE truncated."""
    with open(sample, "rb") as f:
        data = bytearray(f.read())
    os.makedirs(os.path.join(root, "reel"))
    os.makedirs(os.path.join(root, "other"))
    for n in range(1, 31):
        if n in (10, 11):
            continue
        frame = bytearray(data)
        creator = b"BAD" if n == 7 else b"GOOD"
        frame[160:260] = creator + bytes(100 - len(creator))
        picture = 13 if n in (14, 15) else n
        frame[-4:] = picture.to_bytes(4, "little")
        if n == 20:
            frame = frame[:3000]
        if n == 25:
            frame = b"junk\n"
        with open(os.path.join(root, "reel", "f_%04d.dpx" % n), "wb") as f:
            f.write(frame)
    with open(os.path.join(root, "other", HOSTILE), "wb") as f:
        f.write(data[:3000])
    with open(os.path.join(root, "profile.toml"), "w") as f:
        f.write('name = "house"\n[fields.creator]\nequals = "GOOD"\nseverity = "error"\n')


class Page(html.parser.HTMLParser):
    """The parts of the page the test looks at."""

    def __init__(self):
        super().__init__()
        self.rows = []          # summary rows, lists of cell texts
        self.rects = {}         # section id -> fills of its rects in order
        self.imgs = []          # src of every img
        self.links = []         # every href and src
        self.scripts = 0
        self.text = []
        self._section = None
        self._in_summary = False
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("href", "src"):
            if key in a:
                self.links.append(a[key])
        if tag == "script":
            self.scripts += 1
        if tag == "section":
            self._section = a.get("id")
        if tag == "table" and "summary" in (a.get("class") or ""):
            self._in_summary = True
        if tag == "tr" and self._in_summary:
            self._row = []
        if tag == "td" and self._row is not None:
            self._cell = ""
        if tag == "rect":
            self.rects.setdefault(self._section, []).append(a.get("fill"))
        if tag == "img":
            self.imgs.append(a.get("src"))

    def handle_endtag(self, tag):
        if tag == "td" and self._cell is not None:
            self._row.append(self._cell)
            self._cell = None
        if tag == "tr" and self._row is not None:
            if self._row:
                self.rows.append(self._row)
            self._row = None
        if tag == "table":
            self._in_summary = False

    def handle_data(self, data):
        self.text.append(data)
        if self._cell is not None:
            self._cell += data


def main():
    dpxquoseq, samples = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None or shutil.which("pdftotext") is None:
        print("SKIP: chromium or pdftotext not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as root:
        make_delivery(root, os.path.join(samples, "ffmpeg_rgb10_le.dpx"))
        run = subprocess.run([dpxquoseq, "--json", "--checksum", "md5", "--profile", "profile.toml",
                              "--html", "report.html", "--csv", "frames.csv", "reel", "other"],
                             cwd=root, capture_output=True, timeout=60)
        if run.returncode != 1:
            fail("dpxquoseq exited %d: %s" % (run.returncode, run.stderr.decode()))
        report = json.loads(run.stdout)
        sequences = report["sequences"]

        # The page as the browser builds it, and what it logged.
        profile = tempfile.mkdtemp(dir=root)
        url = "file://" + os.path.join(root, "report.html")
        dom = subprocess.run([chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "--enable-logging=stderr",
                                                            "--v=0", "--dump-dom", url],
                             capture_output=True, timeout=60)
        if dom.returncode != 0:
            fail("chromium --dump-dom exited %d" % dom.returncode)
        for line in dom.stderr.decode(errors="replace").splitlines():
            if "CONSOLE" in line or "Refused" in line or "net::" in line:
                fail("the page logged: " + line)
        page = Page()
        page.feed(dom.stdout.decode())

        # Nothing to fetch, nothing to run.
        if page.scripts:
            fail("the page holds a script")
        for link in page.links:
            if not (link.startswith("data:image/png;base64,") or link.startswith("#")):
                fail("the page refers to " + link)
        if "x" in page.imgs:
            fail("the hostile name became an image")
        text = "".join(page.text)
        if HOSTILE not in text:
            fail("the hostile name is not shown as text")

        # The summary: one row per sequence, problems first, numbers as the JSON's.
        if len(page.rows) != len(sequences):
            fail("%d summary rows for %d sequences" % (len(page.rows), len(sequences)))
        ordered = [s for s in sequences if s["problems"]] + [s for s in sequences if not s["problems"]]
        kinds = ["missing", "duplicates", "unreadable", "truncated", "changes"]
        for row, s in zip(page.rows, ordered):
            frames = str(s["first"]) if s["first"] == s["last"] else "%d-%d" % (s["first"], s["last"])
            verdict = "OK" if s["problems"] == 0 else "%d problem%s" % (s["problems"], "" if s["problems"] == 1 else "s")
            if row[0] != s["pattern"] or row[1] != frames or row[2] != str(s["count"]) or row[4] != verdict:
                fail("summary row %r is not %s" % (row, s["pattern"]))
            if [int(c) for c in row[5:10]] != [len(s[k]) for k in kinds]:
                fail("summary counts %r are not the JSON's" % row[5:10])
            if sum(int(c) for c in row[5:15]) != s["problems"]:
                fail("summary columns of %s do not add up to its problems" % s["pattern"])

        # The CSV: one row per frame number, statuses as the JSON's findings.
        with open(os.path.join(root, "frames.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        if len(rows) != sum(s["last"] - s["first"] + 1 for s in sequences):
            fail("%d CSV rows" % len(rows))
        status = {(r["pattern"], int(r["frame"])): r["status"] for r in rows}
        for s in sequences:
            expected = {}
            for first, last in s["missing"]:
                for n in range(first, last + 1):
                    expected[n] = "missing"
            for d in s["unreadable"]:
                expected[d["frame"]] = "unreadable"
            for d in s["truncated"]:
                expected[d["frame"]] = "truncated"
            for failed in s.get("profile", {}).get("failed", []):
                for first, last in failed["frames"]:
                    for n in range(first, last + 1):
                        expected.setdefault(n, "profile")
            for first, last in s.get("fixity", {}).get("repeated", []):
                for n in range(first + 1, last + 1):
                    expected.setdefault(n, "fixity")
            for n in range(s["first"], s["last"] + 1):
                if status[(s["pattern"], n)] != expected.get(n, "fine"):
                    fail("%s frame %d is %s, not %s" % (s["pattern"], n, status[(s["pattern"], n)],
                                                        expected.get(n, "fine")))

        # The timeline: one rect per run of the CSV's statuses, in its colour.
        for i, s in enumerate(sequences):
            runs = []
            for n in range(s["first"], s["last"] + 1):
                word = status[(s["pattern"], n)]
                if not runs or runs[-1] != word:
                    runs.append(word)
            fills = page.rects.get("seq-%d" % (i + 1), [])
            expected = sorted(COLOURS[w] for w in runs)
            if sorted(fills) != expected:
                fail("%s: rects %r, runs %r" % (s["pattern"], fills, runs))
        if "#e650a0" not in page.rects["seq-2"] or "#00aaaa" not in page.rects["seq-2"]:
            fail("no profile failure or repeat drawn: %r" % page.rects)

        # Print to PDF: the summary is in its text.
        pdf = os.path.join(root, "report.pdf")
        printed = subprocess.run([chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "--no-pdf-header-footer",
                                                                "--print-to-pdf=" + pdf, url],
                                 capture_output=True, timeout=60)
        if printed.returncode != 0 or not os.path.exists(pdf):
            fail("chromium --print-to-pdf failed")
        pdf_text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, timeout=60).stdout.decode()
        for needed in ("Acceptance report", "REJECT", "Summary", "reel/f_####.dpx"):
            if needed not in pdf_text:
                fail("the PDF lacks " + needed)
        # The summary is on the first page.
        if "Summary" not in pdf_text.split("\f")[0]:
            fail("the summary is not on the first page")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
