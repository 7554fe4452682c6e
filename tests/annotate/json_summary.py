# Reads a skarvel --summary --json document and the --json document of the
# same module and checks that the first is the second without the bodies'
# instructions: every other member equal, and each body with code counting
# its instructions in "instructioncount". Used by summary_test.
import json
import sys

with open(sys.argv[1], "rb") as f:
    summary = json.loads(f.read().decode("utf-8"))
with open(sys.argv[2], "rb") as f:
    full = json.loads(f.read().decode("utf-8"))

for kind in ("functions", "scripts"):
    assert len(summary[kind]) == len(full[kind]), kind
    for short, whole in zip(summary[kind], full[kind]):
        instructions = whole.pop("instructions")
        if instructions is None:
            assert "instructioncount" not in short, short
        else:
            assert short.pop("instructioncount") == len(instructions), (short, len(instructions))
        assert short == whole, (short, whole)
    del summary[kind], full[kind]
assert summary == full
print("same")
