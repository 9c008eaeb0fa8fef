#!/usr/bin/python3
# An independent reader and writer of annotation texts: python3-protobuf with
# the module that protoc --python_out made from the same annotation.proto.
#   annotation_reader.py MODULE_DIR read  < texts   -> one JSON field dump per line
#   annotation_reader.py MODULE_DIR build < dumps   -> one Base64 text per line
import base64
import json
import sys

sys.path.insert(0, sys.argv[1])
import annotation_pb2 as pb  # noqa: E402


def color(c):
    return {"A": c.A, "R": c.R, "G": c.G, "B": c.B}


def dump(m):
    out = {"type": m.type, "point": [[p.x, p.y] for p in m.point]}
    if m.HasField("start"):
        s = {"msg_id": m.start.msg_id, "size": m.start.size}
        if m.start.HasField("color"):
            s["color"] = color(m.start.color)
        out["start"] = s
    if m.HasField("position"):
        p = m.position
        out["position"] = {"x1": p.x1, "y1": p.y1, "x2": p.x2, "y2": p.y2}
    if m.HasField("content"):
        t = {"size": m.content.size, "text": m.content.text}
        if m.content.HasField("color"):
            t["color"] = color(m.content.color)
        out["content"] = t
    return out


def fill_color(target, d):
    target.A, target.R, target.G, target.B = d["A"], d["R"], d["G"], d["B"]


def build(d):
    m = pb.Manager()
    m.type = d["type"]
    for x, y in d["point"]:
        p = m.point.add()
        p.x, p.y = x, y
    if "start" in d:
        m.start.SetInParent()
        m.start.msg_id, m.start.size = d["start"]["msg_id"], d["start"]["size"]
        if "color" in d["start"]:
            m.start.color.SetInParent()
            fill_color(m.start.color, d["start"]["color"])
    if "position" in d:
        m.position.SetInParent()
        for k in ("x1", "y1", "x2", "y2"):
            setattr(m.position, k, d["position"][k])
    if "content" in d:
        m.content.SetInParent()
        m.content.size, m.content.text = d["content"]["size"], d["content"]["text"]
        if "color" in d["content"]:
            m.content.color.SetInParent()
            fill_color(m.content.color, d["content"]["color"])
    return m


for line in sys.stdin.read().split("\n")[:-1]:
    if sys.argv[2] == "read":
        m = pb.Manager()
        m.ParseFromString(base64.b64decode(line, validate=True))
        print(json.dumps(dump(m), ensure_ascii=False))
    else:
        print(base64.b64encode(build(json.loads(line)).SerializeToString()).decode())
