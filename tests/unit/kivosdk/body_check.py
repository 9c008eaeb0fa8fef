#!/usr/bin/env python3
"""Reads one JSON body per line and prints, per line, the node types and the
member keys of each node in order, so the test can compare what an
independent reader sees with what the writer meant."""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        body = json.loads(line, object_pairs_hook=lambda pairs: pairs)
        assert body[0][0] == "msg_body" and len(body) == 1, body
        nodes = []
        for node in body[0][1]:
            nodes.append(",".join(key for key, _ in node))
        print("|".join(nodes))
