#!/usr/bin/env python3
"""Reads a `skarvel --source --json` document (the file named, or standard
input) and checks
that every instruction offset of each body stands in exactly one node of its
statement tree ("source"). Prints one line per fault and exits 1 on any."""
import collections
import json
import sys


def main():
    if len(sys.argv) > 1:
        with open(sys.argv[1], encoding="utf-8") as f:
            document = json.load(f)
    else:
        document = json.load(sys.stdin)
    faults = []
    bodies = [("function", f) for f in document["functions"]] + [("script", s) for s in document["scripts"]]
    for kind, body in bodies:
        if body.get("instructions") is None:
            continue
        tree = body["source"]
        seen = collections.Counter()
        for node in tree["statements"] + tree["expressions"]:
            seen.update(node["offsets"])
        wanted = collections.Counter(i["offset"] for i in body["instructions"])
        if seen != wanted:
            missing = sorted((wanted - seen).elements())[:5]
            extra = sorted((seen - wanted).elements())[:5]
            faults.append(f"{kind} at {body['codeoffset']}: missing {missing}, extra {extra}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
