# Reads one skarvel --json document and writes the instruction offsets of
# every body, one line per body (functions, then scripts, in listing order),
# after checking the document's shape. Used by annotate_test.
import json
import sys

with open(sys.argv[1], "rb") as f:
    doc = json.loads(f.read().decode("utf-8"))

assert doc["version"] == 1, doc["version"]
for key in ("path", "format", "form", "encoding", "chunks", "libraries", "strings",
            "functions", "scripts"):
    assert key in doc, key
for s in doc["strings"]:
    assert set(s) >= {"index", "offset", "text"}, s


def offsets(instructions):
    previous = -1
    for i in instructions:
        assert i["offset"] > previous, i
        previous = i["offset"]
        assert isinstance(i["operands"], list), i
        if i["mnemonic"] in ("GOTO", "IFGOTO", "IFNOTGOTO"):
            assert i["target"] == i["operands"][0], i
        if i["mnemonic"] == "CASEGOTO":
            assert i["target"] == i["operands"][1], i
        for k in i.get("stringoperands", []):
            assert 0 <= k < len(i["operands"]), i
        # The text of each string operand, in the same order.
        assert len(i.get("stringtexts", [])) == len(i.get("stringoperands", [])), i
        for k, t in zip(i.get("stringoperands", []), i.get("stringtexts", [])):
            assert t["index"] == i["operands"][k], i
        if i["mnemonic"] == "CASEGOTOSORTED":
            assert len(i["cases"]) == max(i["casecount"], 0), i
        assert i.get("unreachable", True) is True, i
    return " ".join(str(i["offset"]) for i in instructions)


for f in doc["functions"]:
    assert f["imported"] == (f["instructions"] is None), f
    print(offsets(f["instructions"] or []))
for s in doc["scripts"]:
    print(offsets(s["instructions"]))
