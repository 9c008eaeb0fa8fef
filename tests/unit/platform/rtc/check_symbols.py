#!/usr/bin/env python3
"""Fails when a static library defines a symbol of the rtc, webrtc or cricket
namespaces outside our inline namespace: such a symbol would interpose on the
same-named symbols of Debian's WebRTC audio processing library. The one
member that wraps that library (voice_processing) holds instantiations of the
library's own header templates and type information, which are its names, not
ours: that member is not checked."""
import re
import subprocess
import sys

OUTSIDE = re.compile(r"\b(rtc|webrtc|cricket)::(?!corvana::)")
WRAPPER = "voice_processing.cpp.o"

def main(paths):
    bad = []
    count = 0
    for path in paths:
        out = subprocess.run(["nm", "-C", "--defined-only", path], check=True, capture_output=True, text=True).stdout
        member = ""
        for line in out.splitlines():
            if line.endswith(":") and " " not in line:
                member = line[:-1]
                continue
            if member == WRAPPER:
                continue
            parts = line.split(" ", 2)
            if len(parts) < 3:
                continue
            symbol = parts[2]
            if re.search(r"\b(rtc|webrtc|cricket)::", symbol):
                count += 1
            if OUTSIDE.search(symbol):
                bad.append(symbol)
    if count == 0:
        print("no symbols of the media namespaces found: wrong library?")
        return 1
    for symbol in bad:
        print("outside the inline namespace:", symbol)
    print(f"{count} symbols checked, {len(bad)} outside")
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
