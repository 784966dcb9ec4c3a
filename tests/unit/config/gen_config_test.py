"""The configuration generator refuses settings that would build a wrong or unsafe shell.

Each case copies config/ to a scratch folder, changes one thing and runs tools/gen_config.py, which
must fail with a message naming the fault; the unchanged copy must pass.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("MIREL_SOURCE_DIR", pathlib.Path(__file__).parents[3]))
GENERATOR = SOURCE / "tools" / "gen_config.py"


def edit_json(path, change):
    data = json.loads(path.read_text())
    change(data)
    path.write_text(json.dumps(data))


def rename_key(record, old, new):
    record[new] = record.pop(old)


def add_capability(identifier, permissions):
    def write(root):
        (root / "capabilities" / "extra.json").write_text(json.dumps({
            "identifier": identifier, "windows": ["main"], "local": True,
            "permissions": permissions}))
    return write


def catalogue_cycle(root):
    def change(catalogue):
        core = next(s for s in catalogue["services"] if s["key"] == "core")
        core["default"].append("core:default")
    edit_json(root / "permissions" / "catalogue.json", change)


# (name, change to the copied config/ folder, extra arguments, text the refusal must contain)
REFUSALS = [
    ("misspelt window key", lambda r: edit_json(
        r / "config.json", lambda c: rename_key(c["app"]["windows"][0], "minWidth", "minWidht")),
     [], "unknown keys ['minWidht']"),
    ("misspelt settings key", lambda r: edit_json(
        r / "config.json", lambda c: rename_key(c["app"]["security"], "csp", "cps")),
     [], "unknown keys ['cps']"),
    ("misspelt capability key", lambda r: edit_json(
        r / "capabilities" / "web-app.json", lambda c: rename_key(c, "permissions", "permisions")),
     [], "unknown keys ['permisions']"),
    ("permission cycle", catalogue_cycle, [], "permission set cycle through core:default"),
    ("unknown permission", add_capability("extra", ["notification:allow-fly"]), [],
     "unknown permission 'notification:allow-fly'"),
    ("unknown service", add_capability("extra", ["teleport:default"]), [],
     "unknown permission 'teleport:default'"),
    ("duplicate identifier", add_capability("web-app", ["core:default"]), [],
     "two capability records share an identifier"),
    ("non-https origin", lambda r: None, ["--app-origin", "http://app.mirel.example"],
     "app origin must be https://<host> with no port"),
    ("origin with a port", lambda r: None, ["--app-origin", "https://app.mirel.example:8443"],
     "app origin must be https://<host> with no port"),
    ("origin with a path", lambda r: None, ["--app-origin", "https://app.mirel.example/app"],
     "app origin must have no path"),
    ("non-https origin in config.json", lambda r: edit_json(
        r / "config.json", lambda c: c["build"].update(appOrigin="http://app.mirel.example")),
     [], "app origin must be https://<host> with no port"),
    ("version that is not semantic", lambda r: edit_json(
        r / "config.json", lambda c: (c["identity"].update(version="1.6"),
                                      c["package"].update(version="1.6"))),
     [], "is not a semantic version"),
    ("version with a leading zero", lambda r: edit_json(
        r / "config.json", lambda c: (c["identity"].update(version="1.06.4"),
                                      c["package"].update(version="1.06.4"))),
     [], "is not a semantic version"),
    ("package and identity versions differ", lambda r: edit_json(
        r / "config.json", lambda c: c["package"].update(version="1.6.5")),
     [], "package version and identity version differ"),
    ("development address that is not a URL", lambda r: edit_json(
        r / "config.json", lambda c: c["build"].update(devUrl="localhost:5173")),
     [], "build.devUrl must be an http(s) URL"),
    ("company that is not the identifier's", lambda r: edit_json(
        r / "config.json", lambda c: c.update(company="other")),
     [], "is not the second segment"),
    ("release date", lambda r: edit_json(
        r / "config.json", lambda c: c.update(releaseDate="2026-13-01")),
     [], "is not a date written YYYY-MM-DD"),
    ("second window", lambda r: edit_json(
        r / "config.json", lambda c: c["app"]["windows"].append(dict(c["app"]["windows"][0]))),
     [], "exactly one window record"),
    ("theme that is neither light nor dark", lambda r: edit_json(
        r / "config.json", lambda c: c["app"]["windows"][0].update(theme="Dark")),
     [], "window key theme must be null"),
]


class GeneratorRefusals(unittest.TestCase):
    def run_generator(self, change, extra):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch) / "config"
            shutil.copytree(SOURCE / "config", root)
            change(root)
            args = {"--app-origin": "https://app.mirel.example", "--idp-host-suffix": "idp.example"}
            for flag, value in zip(extra[::2], extra[1::2]):
                args[flag] = value
            command = [sys.executable, str(GENERATOR), "--config", str(root / "config.json"),
                       "--capabilities", str(root / "capabilities"),
                       "--catalogue", str(root / "permissions" / "catalogue.json"),
                       "--out-dir", str(pathlib.Path(scratch) / "out")]
            for flag, value in args.items():
                command += [flag, value]
            return subprocess.run(command, capture_output=True, text=True)

    def test_the_committed_configuration_passes(self):
        result = self.run_generator(lambda r: None, [])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_refusals(self):
        for name, change, extra, message in REFUSALS:
            with self.subTest(name):
                result = self.run_generator(change, extra)
                self.assertNotEqual(result.returncode, 0, "accepted")
                self.assertIn(message, result.stderr)
                self.assertTrue(result.stderr.startswith("config: "), result.stderr)


if __name__ == "__main__":
    unittest.main()
