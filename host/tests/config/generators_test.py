#!/usr/bin/env python3
"""The build's configuration generators accept the real data and refuse faulty data with a
clear text. usage: generators_test.py TOOLS_DIR CONFIG_DIR"""

import copy
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = sys.argv[1]
CONFIG = sys.argv[2]
FILLED = {
    "@BRENVO_PRODUCT_NAME@": "Brenvo Compute",
    "@PROJECT_VERSION@": "0.2.1",
    "@BRENVO_APP_ID@": "com.brenvo.compute",
    "@BRENVO_UPDATE_ENDPOINT@": "https://updates.brenvo.example/desktop/stable/latest.json",
    # Base64 of "untrusted comment: k\nRWQ=\n"
    "@BRENVO_UPDATE_KEY@": "dW50cnVzdGVkIGNvbW1lbnQ6IGsKUldRPQo=",
}


def run(script, args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, script)] + args,
                          capture_output=True, text=True)


class Temp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write_json(self, name, data):
        with open(self.path(name), "w", encoding="utf-8") as f:
            json.dump(data, f)
        return self.path(name)


class BuiltInConfig(Temp):
    def real(self):
        with open(os.path.join(CONFIG, "built_in_config.json"), encoding="utf-8") as f:
            text = f.read()
        for key, value in FILLED.items():
            text = text.replace(key, value)
        return json.loads(text)

    def generate(self, data):
        return run("gen_built_in_config.py",
                   [self.write_json("config.json", data), self.path("out.cpp")])

    def test_real_data_passes(self):
        result = self.generate(self.real())
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("out.cpp"), encoding="utf-8") as f:
            source = f.read()
        self.assertIn('.title = "Brenvo Compute",', source)
        self.assertIn('{"connect-src", kCsp5}', source)
        self.assertIn("parse_release_version(\"0.2.1\")", source)

    def test_faults_are_refused(self):
        def change(fn):
            data = self.real()
            fn(data)
            return data

        cases = [
            ("is not https", lambda d: d["updater"].update(
                endpoints=["http://updates.brenvo.example/desktop/stable/latest.json"])),
            ("has no host", lambda d: d["updater"].update(endpoints=["https:///latest.json"])),
            ("no endpoint", lambda d: d["updater"].update(endpoints=[])),
            ("unfilled build setting", lambda d: d["updater"].update(public_key="@KEY@")),
            ("not Base64", lambda d: d["updater"].update(public_key="not base64!")),
            ("two-line minisign", lambda d: d["updater"].update(public_key="aGVsbG8=")),
            ("MAJOR.MINOR.PATCH", lambda d: d["identity"].update(version="0.2")),
            ("differs from identity.version", lambda d: d["package"].update(version="0.2.2")),
            ("reverse-domain", lambda d: d["identity"].update(app_id="brenvo")),
            ("is empty", lambda d: d["identity"].update(product_name="")),
            ("unknown settings", lambda d: d["main_window"].update(colour="red")),
            ("missing title", lambda d: d["main_window"].pop("title")),
            ("min_width is above width", lambda d: d["main_window"].update(min_width=2000)),
            ("must be positive", lambda d: d["main_window"].update(width=0)),
            ("not a valid window label", lambda d: d["main_window"].update(label="ma in")),
            ("must be of type bool", lambda d: d["main_window"].update(visible="no")),
            ("bad source", lambda d: d["security"]["content_security_policy"][1][1].append(
                "'self'; script-src *")),
            ("repeated directive", lambda d: d["security"]["content_security_policy"].append(
                ["img-src", ["*"]])),
            ("theme must be", lambda d: d["main_window"].update(theme="blue")),
        ]
        for expected, fn in cases:
            with self.subTest(expected):
                result = self.generate(change(fn))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(expected, result.stderr)

    def test_broken_json_is_refused(self):
        with open(self.path("config.json"), "w") as f:
            f.write("{")
        result = run("gen_built_in_config.py", [self.path("config.json"), self.path("out.cpp")])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("config.json", result.stderr)


class Permissions(Temp):
    def manifest(self, group, commands, default, permissions=None, suffix=""):
        data = {"group": group, "commands": commands, "default": default}
        if permissions is not None:
            data["permissions"] = permissions
        return self.write_json("m-%s%s.json" % (group, suffix), data)

    def capability(self, **changes):
        data = {"identifier": "main-window", "windows": ["main"], "local": True,
                "permissions": ["core:default"]}
        data.update(changes)
        return self.write_json("capability.json", data)

    def generate(self, manifests, capabilities):
        return run("gen_permission_tables.py", ["--out", self.path("out.cpp"), "--manifests"] +
                   manifests + ["--capabilities"] + capabilities)

    def rows(self):
        with open(self.path("out.cpp"), encoding="utf-8") as f:
            source = f.read()
        start = source.find("constexpr AllowedCommand kAllowed[] = {")
        if start < 0:
            return []
        block = source[start:source.find("};", start)]
        return [line.split('"')[1] for line in block.splitlines()[1:]]

    def test_real_data_passes(self):
        manifests = glob.glob(os.path.join(CONFIG, "permissions", "*.json"))
        capabilities = glob.glob(os.path.join(CONFIG, "capabilities", "*.json"))
        result = self.generate(manifests, capabilities)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = self.rows()
        self.assertEqual(len(rows), 92)
        self.assertIn("window:title", rows)
        self.assertNotIn("window:close", rows)
        self.assertEqual(rows, sorted(rows))

    def test_resolution_expands_defaults_and_drops_denied_commands(self):
        manifests = [
            self.manifest("core", [], ["win:default"]),
            self.manifest("win", ["a", "b", "c"], ["allow-a", "allow-b", "deny-b"]),
        ]
        result = self.generate(manifests, [self.capability()])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.rows(), ["win:a"])

    def test_faults_are_refused(self):
        core = ("core", [], ["win:default"])
        cases = [
            ("no permission allow-z", [core, ("win", ["a"], ["allow-z"])], {}),
            ("no command group nowhere", [core, ("win", ["a"], ["allow-a"])],
             {"permissions": ["nowhere:default"]}),
            ("in a circle", [core, ("win", ["a"], ["core:default"])], {}),
            ("only capabilities for the program's own page", [core, ("win", ["a"], ["allow-a"])],
             {"local": False}),
            ("not a valid label pattern", [core, ("win", ["a"], ["allow-a"])],
             {"windows": ["ma in"]}),
            ("names no window", [core, ("win", ["a"], ["allow-a"])], {"windows": []}),
            ("must name its group", [core, ("win", ["a"], ["allow-a"])],
             {"permissions": ["default"]}),
            ("bad command name", [core, ("win", ["default"], [])], {}),
            ("names unknown command",
             [core, ("win", ["a"], [], [{"name": "extra", "allow": ["zz"]}])], {}),
            ("defined twice", [core, ("win", ["a"], [], [{"name": "allow-a"}])], {}),
            ("repeats an entry", [core, ("win", ["a", "a"], [])], {}),
            ("group win is defined twice", [core, ("win", ["a"], []), ("win", ["b"], [], None, "2")],
             {}),
        ]
        for expected, entries, changes in cases:
            with self.subTest(expected):
                manifests = [self.manifest(*entry) for entry in entries]
                result = self.generate(manifests, [self.capability(**changes)])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
