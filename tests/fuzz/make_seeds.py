#!/usr/bin/env python3
"""Writes the committed seed inputs of the fuzz targets, the reproducers of the
faults found by hand among them (named "repro-..."). Run from this folder.
Inputs the fuzzer found are copied into corpus/NAME as they came (also "repro-...")."""

import os
import struct


def write(target, name, data):
    os.makedirs(os.path.join("corpus", target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join("corpus", target, name), "wb") as f:
        f.write(data)


# ---- JSON tree ----
write("json", "object", '{"a":1,"b":[true,false,null],"c":"x\\u00e9\\n","a":2.50e3}')
write("json", "nested", '[[[[{"k":[{}]}]]]]')
write("json", "prefix", 'garbage {"id":"r1","n":-0} tail')
write("json", "unterminated", '{"a":"b')

# ---- collaboration messages ----
def msg(cmd, body):
    return "cmd:%d\r\nid:a1\r\n\r\n%s" % (cmd, body)

write("kivo_message", "login-reply", msg(101, '{"status":200,"info":"ok"}'))
write("kivo_message", "chat", msg(1103, '{"type":1,"body":"hi","from":{"uid":"u1","cid":"c1"}}'))
write("kivo_message", "group", msg(3107, '{"body":{"cmd":3079}}'))
write("kivo_message", "room", msg(1605, '{"x":1}'))
write("kivo_message", "unknown", msg(4202, "not json"))
write("kivo_message", "no-cmd", "id:a1\r\n\r\n{}")
write("kivo_message", "lf-only", "cmd:3107\nid:a1\n\n{\"a\":1}")

# ---- socket.io packets (text frame, then NUL-separated binary frames) ----
write("sio_packet", "event", '2["stream",{"id":"s"}]')
write("sio_packet", "ack", '3125["ok"]')
write("sio_packet", "nsp-event", '2/admin,4["x"]')
write("sio_packet", "binary", '51-9["bin",{"_placeholder":true,"num":0}]\0raw')
write("sio_packet", "connect", '0{"sid":"abc"}')
write("sio_packet", "repro-event-without-data", "2/")
write("sio_packet", "repro-binary-event-without-data", "51-/\0raw")
write("sio_packet", "repro-nesting-past-the-reader-limit", "30" + "[" * 1200)

# ---- the channel: upgrade answer, then frames ----
upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" \
          "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"
login = msg(101, '{"status":200,"info":"ok"}').encode()
frame = bytes([0x81, len(login)]) + login
write("channel", "upgrade", upgrade)
write("channel", "upgrade-refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
write("channel", "frames", frame + bytes([0x89, 0x00, 0x8A, 0x02]) + b"ab" + bytes([0x82, 0x7E, 0x00, 0x04]) + b"abcd")
write("channel", "masked", bytes([0x81, 0x83, 1, 2, 3, 4]) + bytes([ord("a") ^ 1, ord("b") ^ 2, ord("c") ^ 3]))
write("channel", "long-head", bytes([0x81, 0x7F]) + struct.pack(">Q", 1 << 40) + b"x")

# ---- language files (UTF-16LE) ----
def utf16(text, bom=True):
    return (b"\xff\xfe" if bom else b"") + text.encode("utf-16-le")

write("language", "common", utf16("[common]\r\nTITLE = Hello\r\n# note\r\nOK=确定\r\n[other]\r\nTITLE=No\r\n"))
write("language", "no-bom", utf16("[attendeelist]\nkey=value\n", bom=False))
write("language", "long-line", utf16("[common]\r\nk=" + "x" * 1100 + "\r\nb=c\r\n"))

# ---- HTML Format paste ----
def block(fragment):
    head = "Version:0.9\r\nStartHTML:%08d\r\nEndHTML:%08d\r\nStartFragment:%08d\r\nEndFragment:%08d\r\n"
    pre = "<html><body>\r\n<!--StartFragment -->\r\n"
    post = "\r\n<!--EndFragment-->\r\n</body>\r\n</html>"
    size = len((head % (0, 0, 0, 0)).encode())
    start_html = size
    start_frag = size + len(pre.encode())
    end_frag = start_frag + len(fragment.encode())
    end_html = end_frag + len(post.encode())
    return (head % (start_html, end_html, start_frag - len("<!--StartFragment -->\r\n"), end_frag + 2)) \
        + pre + fragment + post

write("html_paste", "anchors", block('<A>a&#160;b&#60;c</A><IMG src="file:///tmp/x.png"><A>x<BR>y</A>'))
write("html_paste", "word", block('<p class=MsoNormal><b><span lang=EN>Hi</span></b><o:p></o:p></p>'
                                  '<!--[if gte mso 9]><xml><w:WordDocument></w:WordDocument></xml><![endif]-->'))
write("html_paste", "table", block("<table><tr><td><div>x</div></td></tr></table><dl><dt>one</dt></dl>"))
write("html_paste", "bad-numbers", "Version:0.9\r\nStartFragment:70000 EndFragment:5\r\n<a>x</a>")
write("html_paste", "repro-abrupt-comment", block("<!-->" + "<div>" * 10000))
write("html_paste", "repro-object-scope", block("<div><object></div>" * 3000))
write("html_paste", "repro-noscript", block("<noscript>" + "<div>" * 10000))
write("html_paste", "repro-end-comment-in-path", block('<A>x</A><IMG src="file:///tmp/a<!--EndFragment-->b.png">'))

# ---- meeting records: a selector byte, then the JSON ----
write("meeting_records", "room-info", b"\x00" + b'{"roomId":"r1","topic":"Weekly","initiator":"u1","cid":"c1",'
      b'"compere":"u2","createdTime":1700000000,"scheduledTime":1700003600,"duration":60,"cycleType":1,'
      b'"nday":["1","3"],"resolution":"720p","multiview":4,"partyLimit":300,"partyMore":1,"groupId":"g1",'
      b'"lock":1,"recorded":1,"shortlink":"https://s.example/1","initiatorName":"Ann"}')
write("meeting_records", "stream", b"\x02" + b'{"id":"s1","type":"forward","media":{"audio":{},"video":{}},'
      b'"info":{"owner":"p1","type":"webrtc"}}')
write("meeting_records", "numbers", b"\x03" + b'{"status":200,"data":[{"uid":"u1","v":1e999,"n":-9223372036854775809}]}')

# ---- AI-video frame blocks: frame header, composite block header, frame ----
HEADER = 5 * 4 + 9 * 4 + (3 * 4 + 1024) + (2 + 2 * 4 + 1024 + 1024)
assert HEADER == 3150, HEADER


def frame_header(flags, w, h, levels=(0,) * 9, mode=0, blur=4, key=0xFF00FF00, path=b"",
                 new_scene=0, scene=(0, 0), layout=b"", index=0, counter=1):
    out = struct.pack("<iiiii", flags, w, h, index, counter) + struct.pack("<9i", *levels)
    out += struct.pack("<iiI", mode, blur, key) + path.ljust(1024, b"\0")
    out += struct.pack("<BBii", new_scene, 0, scene[0], scene[1]) + layout.ljust(1024, b"\0") + b"\0" * 1024
    assert len(out) == HEADER
    return out


def mask_header(w, h, counter=0, ready=0):
    return struct.pack("<iiiB", w, h, counter, ready) + b"\0" * 17


grey = lambda w, h: bytes([100]) * (w * h * 3 // 2)
write("aivideo_block", "beauty", frame_header(1, 8, 8, levels=(0, 0, 0, 0, 40, 60, 0, 0, 0)) + mask_header(0, 0) + grey(8, 8))
write("aivideo_block", "blur", frame_header(2, 8, 8, mode=2, blur=3, path=b"x") + mask_header(0, 0) + grey(8, 8))
write("aivideo_block", "mask", frame_header(2, 8, 8, mode=4) + mask_header(0, 0) + grey(8, 8))
layout = b"x=0/1,y=0/1,w=1/1,h=1/1|x=0/1,y=0/1,w=1/2,h=1/2\n"
write("aivideo_block", "scene", frame_header(4, 8, 6, new_scene=1, scene=(64, 36), layout=layout)
      + mask_header(64, 36, 0, 1) + bytes([90]) * (8 * 6 * 3))
write("aivideo_block", "repro-sides-that-wrap", frame_header(1, 0x7FFFFFFF, 0x7FFFFFFF) + mask_header(0, 0) + grey(8, 8))
write("aivideo_block", "repro-beauty-height-6", frame_header(1, 8, 6, levels=(50,) * 9) + mask_header(0, 0) + grey(8, 6))
write("aivideo_block", "repro-huge-blur-level", frame_header(2, 8, 8, mode=2, blur=0x7FFFFFFF) + mask_header(0, 0) + grey(8, 8))
# The person painted at the bottom right of a 640 x 360 picture the 256 KB block cannot hold.
write("aivideo_block", "repro-composite-larger-than-block", frame_header(4, 8, 6, scene=(640, 360),
      layout=b"x=0/1,y=0/1,w=1/1,h=1/1|x=1/2,y=1/2,w=1/2,h=1/2\n") + mask_header(640, 360, 0, 1) + bytes([90]) * (8 * 6 * 3))
write("aivideo_block", "repro-empty-target", frame_header(4, 8, 6, scene=(64, 36),
      layout=b"x=0/1,y=0/1,w=1/1,h=1/1|x=0/1,y=0/1,w=0/1,h=1/2\n") + mask_header(64, 36, 0, 1) + bytes([90]) * (8 * 6 * 3))

# ---- images: the fixture pictures and tests/fixtures/hostile are replayed too ----
write("image", "drawing.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">'
      '<rect width="4" height="3" fill="#f00"/><image href="file:///dev/zero" width="2" height="2"/></svg>')
write("image", "tga-like", b"\x00\x00\x02" + b"\x00" * 9 + b"\x08\x00\x08\x00\x20\x08")

# ---- annotation messages: Base64 of the serialized message ----
import base64


def varint(n):
    n &= (1 << 64) - 1
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def field(number, wire, payload):
    return varint(number << 3 | wire) + payload


def length(number, body):
    return field(number, 2, varint(len(body)) + body)


point = length(3, field(1, 0, varint(100)) + field(2, 0, varint(200)))
line = field(1, 0, varint(0)) + length(2, field(1, 0, varint(7)) + field(2, 0, varint(3))) + point + point
text = field(1, 0, varint(5)) + length(5, field(1, 0, varint(12)) + length(3, "注释".encode()))
mouse = field(1, 0, varint(11)) + length(2, field(1, 0, varint(-17)) + field(2, 0, varint((300 << 16) | 40)))
write("annotation", "line", base64.b64encode(line))
write("annotation", "text", base64.b64encode(text))
write("annotation", "mouse", base64.b64encode(mouse))
write("annotation", "empty", b"")
write("annotation", "broken", b"CAE")
