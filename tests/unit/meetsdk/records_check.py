"""Reads JSON texts written by the record codec, one per line, with Python's own
json module. Each must parse, hold no null and no duplicate key, and render back
compactly (members in the same order, doubles with four decimals) to exactly
the same text."""
import json
import sys


def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %r" % keys)
    return dict(items)


def has_null(value):
    if value is None:
        return True
    if isinstance(value, dict):
        return any(has_null(v) for v in value.values())
    if isinstance(value, list):
        return any(has_null(v) for v in value)
    return False


def render(value):
    """Compact JSON as the codec writes it: members in order, and numbers with a
    fraction with four decimals (the codec's fixed form of a double)."""
    if isinstance(value, float):
        return "%.4f" % value
    if isinstance(value, dict):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + render(v) for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ",".join(render(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def main(path):
    failures = 0
    count = 0
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.decode("utf-8").rstrip("\n")
            count += 1
            try:
                value = json.loads(line, object_pairs_hook=pairs)
            except ValueError as error:
                print("line %d does not parse: %s: %s" % (number, error, line))
                failures += 1
                continue
            if has_null(value):
                print("line %d holds null: %s" % (number, line))
                failures += 1
            again = render(value)
            if again != line:
                print("line %d renders back differently:\n  ours   %s\n  python %s" % (number, line, again))
                failures += 1
    if failures:
        return 1
    print("checked %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
