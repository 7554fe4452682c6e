#!/usr/bin/env python3
"""scripts/check-includes on small trees written for each case: the faults it
must find (cycles through a header and its .cpp, longer cycles, includes up
or across the layers, layers that include a folder outside them) and the
includes it must let pass (down the layers, within a folder, from the folders
beside the layers, of files that are not in the tree)."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "scripts",
                                                              "check-includes")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("#pragma once\n#include <vector>\n")
                for target in includes:
                    f.write('#include "%s"\n' % target)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class CheckIncludes(unittest.TestCase):
    def test_includes_that_pass(self):
        status, lines = run({
            "format/pcodes.h": [],
            "reader/decode.h": ["format/pcodes.h"],
            "reader/decode.cpp": ["reader/decode.h", "format/pcodes.h", "skarvel_version.h"],
            "analysis/module.cpp": ["reader/decode.h", "analysis/module.h"],
            "analysis/module.h": [],
            "skarvel/run.cpp": ["analysis/module.h", "inputs/moduleruns.h", "check/check.h", "textout/textout.h"],
            "inputs/moduleruns.h": ["reader/decode.h", "textout/textout.h"],
            "check/check.h": ["decompile/cfg.h"],
            "decompile/cfg.h": ["analysis/module.h"],
            "textout/textout.h": [],
            "tests/run_test.cpp": ["skarvel/run.cpp", "writer/objwriter.h", "chunkview/entry.h"],
            "writer/objwriter.h": ["format/pcodes.h"],
            "chunkview/entry.h": [],
        })
        self.assertEqual(status, 0, lines)

    def test_cycles(self):
        cases = [
            # A header and its .cpp are one file: each .cpp includes the
            # other's header.
            ({"skarvel/run.h": [], "skarvel/run.cpp": ["skarvel/list.h"],
              "skarvel/list.h": [], "skarvel/list.cpp": ["skarvel/run.h"]},
             "include cycle: skarvel/list <-> skarvel/run"),
            ({"reader/a.h": ["reader/b.h"], "reader/b.h": ["reader/c.h"], "reader/c.cpp": ["reader/a.h"],
              "reader/c.h": [], "reader/d.h": ["reader/a.h"]},
             "include cycle: reader/a <-> reader/b <-> reader/c"),
            ({"tests/x.cpp": ["tests/y.h"], "tests/y.h": ["tests/x.h"], "tests/x.h": []},
             "include cycle: tests/x <-> tests/y"),
        ]
        for files, finding in cases:
            with self.subTest(finding):
                status, lines = run(files)
                self.assertEqual(status, 1)
                self.assertEqual([l for l in lines if l.startswith("include cycle")], [finding])

    def test_includes_up_or_across_the_layers(self):
        cases = [
            ("reader/x.cpp", "analysis/y.h", "reader/x.cpp:3: reader (layer 1) includes analysis/y.h (layer 2)"),
            ("check/x.cpp", "skarvel/y.h", "check/x.cpp:3: check (layer 4) includes skarvel/y.h (layer 5)"),
            ("reader/x.cpp", "textout/y.h", "reader/x.cpp:3: reader (layer 1) includes textout/y.h (layer 1)"),
            ("skarvel/x.cpp", "chunkview/y.h", "skarvel/x.cpp:3: skarvel (layer 5) includes chunkview/y.h (layer 5)"),
            ("analysis/x.cpp", "writer/y.h", "analysis/x.cpp:3: analysis (layer 2) includes writer/y.h (not a layer)"),
        ]
        for source, target, finding in cases:
            with self.subTest(finding):
                status, lines = run({source: [target], target: []})
                self.assertEqual(status, 1)
                self.assertEqual(lines[:-1], [finding])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
