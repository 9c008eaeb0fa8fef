"""Reads JSON texts written by the wire library's record writer, one per line,
with Python's own json module, and prints each as Python understood it: members
in the order read (duplicates kept), numbers as Python's int (a fraction would
show as "float"), texts quoted, null as null. Exits 1 on a text that does not
parse."""
import json
import sys


class Pairs(list):
    pass


def describe(value):
    if isinstance(value, Pairs):
        return "{" + ", ".join("%s: %s" % (key, describe(item)) for key, item in value) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(describe(item) for item in value) + "]"
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "float " + repr(value)
    return json.dumps(value, ensure_ascii=False)


def main(path):
    status = 0
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.decode("utf-8").rstrip("\n")
            try:
                value = json.loads(line, object_pairs_hook=Pairs)
            except ValueError as error:
                print("line %d does not parse: %s" % (number, error))
                status = 1
                continue
            print(describe(value))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
