#!/usr/bin/env python3
"""An independent reader and writer of "HTML Format" clipboard data.

read BLOCK OUT: checks the header numbers of the block against its bytes and
  writes, as JSON, the numbers and the fragment's runs: ["A", text] for each
  anchor (its text as html.parser decodes it, each br as CR LF) and
  ["IMG", src] for each image.
build ITEMS OUT: ITEMS is JSON [["text", t] | ["img", path], ...]; writes a
  block as another program would: anchors escaped with html.escape, line
  breaks as <br>, images as file URLs, offsets counted here, and a
  StartFragment that points after its comment.
"""

import html
import html.parser
import json
import re
import sys


class Runs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.items = []
        self.anchor = None

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.anchor = ""
        elif tag == "br" and self.anchor is not None:
            self.anchor += "\r\n"
        elif tag == "img":
            self.items.append(["IMG", dict(attrs).get("src", "")])

    def handle_endtag(self, tag):
        if tag == "a" and self.anchor is not None:
            self.items.append(["A", self.anchor])
            self.anchor = None

    def handle_data(self, data):
        if self.anchor is not None:
            self.anchor += data


def read(block_path, out_path):
    data = open(block_path, "rb").read()
    data = data.split(b"\0", 1)[0]
    numbers = {}
    for key in ("StartHTML", "EndHTML", "StartFragment", "EndFragment"):
        m = re.search(rb"^" + key.encode() + rb":(\d{8})\r\n", data, re.M)
        if not m:
            raise SystemExit("no " + key)
        numbers[key] = int(m.group(1))
    problems = []
    if not data.startswith(b"Version:0.9\r\n"):
        problems.append("version line")
    if data[numbers["StartHTML"]:numbers["StartHTML"] + 6] != b"<html>":
        problems.append("StartHTML does not point at <html>")
    if numbers["EndHTML"] != len(data) or not data.endswith(b"</html>"):
        problems.append("EndHTML is not the end")
    start, end = numbers["StartFragment"], numbers["EndFragment"]
    if not data[start:].startswith(b"<!--StartFragment"):
        problems.append("StartFragment does not point at its comment")
    if not data[end:].startswith(b"<!--EndFragment-->"):
        problems.append("EndFragment does not point at its comment")
    parser = Runs()
    parser.feed(data[start:end].decode("utf-8"))
    parser.close()
    json.dump({"numbers": numbers, "problems": problems, "items": parser.items},
              open(out_path, "w", encoding="utf-8"), ensure_ascii=False)


def build(items_path, out_path):
    items = json.load(open(items_path, encoding="utf-8"))
    parts = []
    for kind, value in items:
        if kind == "text":
            escaped = html.escape(value, quote=True)
            escaped = re.sub(r"\r\n|\r|\n", "<br>", escaped)
            parts.append("<a>" + escaped + "</a>")
        else:
            parts.append('<img src="' + html.escape("file://" + value, quote=True) + '">')
    fragment = "".join(parts).encode("utf-8")
    template = ("Version:0.9\r\nStartHTML:{:08d}\r\nEndHTML:{:08d}\r\n"
                "StartFragment:{:08d}\r\nEndFragment:{:08d}\r\n")
    head_length = len(template.format(0, 0, 0, 0))
    before = b"<html><head><meta charset=\"utf-8\"></head><body><!--StartFragment-->"
    after = b"<!--EndFragment--></body></html>"
    start_html = head_length
    start_fragment = start_html + len(before)
    end_fragment = start_fragment + len(fragment)
    end_html = end_fragment + len(after)
    head = template.format(start_html, end_html, start_fragment, end_fragment).encode()
    open(out_path, "wb").write(head + before + fragment + after)


if __name__ == "__main__":
    {"read": read, "build": build}[sys.argv[1]](sys.argv[2], sys.argv[3])
