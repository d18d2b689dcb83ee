"""The install tree: `cmake --install` into a temporary prefix puts every file in place, the
desktop entry and the metainfo file pass their validators (when installed), and the program run
from the prefix finds its pictures under <prefix>/share/orvo-rozedoz/assets and the station file
a package would ship in the system's configuration folder."""
import argparse
import os
import json
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None
NAME = "orvo-rozedoz"
COMPONENT_ID = "org.orvo.rozedoz"
ASSETS = ["icons/radio_orvo_logo.svg", "icons/radio_orvo_logo_black.svg", "icons/tray_icon.png"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run(command, env=None, timeout=120):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="orvo-install-")
        cls.prefix = os.path.realpath(os.path.join(cls.work.name, "prefix"))
        installed = run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix])
        if installed.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_every_file_in_place(self):
        program = self.path("bin", NAME)
        self.assertTrue(os.access(program, os.X_OK), program)
        for asset in ASSETS:
            self.assertTrue(os.path.isfile(self.path("share", NAME, "assets", asset)), asset)
        self.assertTrue(os.path.isfile(self.path("share", "applications", NAME + ".desktop")))
        self.assertTrue(os.path.isfile(self.path("share", "metainfo", COMPONENT_ID + ".metainfo.xml")))
        icons = self.path("share", "icons", "hicolor")
        for size in ARGS.icon_sizes:
            png = os.path.join(icons, "%dx%d" % (size, size), "apps", NAME + ".png")
            self.assertEqual(png_size(png), (size, size), png)
        with open(os.path.join(icons, "scalable", "apps", NAME + ".svg"), encoding="utf-8") as svg:
            self.assertIn("<svg", svg.read())

    def test_desktop_entry_is_valid(self):
        if not ARGS.desktop_file_validate:
            self.skipTest("desktop-file-validate is not installed")
        entry = self.path("share", "applications", NAME + ".desktop")
        result = run([ARGS.desktop_file_validate, entry])
        # Hints and warnings are printed with exit code 0: none is accepted.
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Icon=" + NAME, lines)
        self.assertIn("Exec=" + NAME, lines)

    def test_metainfo_is_valid(self):
        if not ARGS.appstreamcli:
            self.skipTest("appstreamcli is not installed")
        metainfo = self.path("share", "metainfo", COMPONENT_ID + ".metainfo.xml")
        result = run([ARGS.appstreamcli, "validate", "--no-net", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The whole tree: the metainfo file's name, its launchable desktop entry and the icons.
        result = run([ARGS.appstreamcli, "validate-tree", "--no-net", self.prefix])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_program_answers_and_finds_its_assets(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        version = run([self.path("bin", NAME), "--version"], env=env)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertTrue(version.stdout.startswith("ORVO Rozedoz "), version.stdout)

        # The station file a package ships, in the system's configuration folder: every address on
        # a loopback port nothing answers on, so that this run reaches nothing beyond 127.0.0.1.
        system_config = os.path.join(self.work.name, "xdg")
        station_file = os.path.join(system_config, "orvo", "station.json")
        os.makedirs(os.path.dirname(station_file))
        closed = "http://127.0.0.1:9"
        with open(station_file, "w", encoding="utf-8") as f:
            json.dump({"siteOrigin": closed, "coverServiceOrigin": closed, "musicBrainzOrigin": closed,
                       "coverArtArchiveOrigin": closed, "streamOrigins": [closed] * 3}, f)
        home = os.path.join(self.work.name, "home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        with open(os.path.join(home, ".asoundrc"), "w", encoding="utf-8") as f:
            f.write("pcm.!default { type null }\n")
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CONFIG_DIRS": system_config,
                    "XDG_RUNTIME_DIR": os.path.join(home, "run"), "QT_QPA_PLATFORM": "offscreen",
                    "ORVO_QUIT_AFTER_FIRST_FRAME": "1"})
        env.pop("GIT_COMMIT", None)
        result = run([self.path("bin", NAME)], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("first frame", result.stdout)
        with open(os.path.join(home, "data", "orvo", "rozedoz", "logs", "orvo_rozedoz.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("[startup] assets: " + self.path("share", NAME, "assets") + "\n", log)
        self.assertIn("[startup] station file: " + station_file + "\n", log)
        self.assertNotIn("assets not found", log)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--icon-sizes", required=True, type=lambda text: [int(s) for s in text.split(";")])
    parser.add_argument("--desktop-file-validate", default="")
    parser.add_argument("--appstreamcli", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
