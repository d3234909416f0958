#!/usr/bin/env python3
"""Installs a build into a staging folder and checks what a desktop sees of it.

The exact file list; the desktop entry and the AppStream metainfo through the validators a
distribution runs (missing validators are a failure: install-deps.sh installs them); the names
that tie the entry to the running window; and the installed program answering --version with no
display. Usage: check-install.py CMAKE BUILD_DIR SOURCE_DIR VERSION
"""
import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

APP_ID = "com.talmoro.zenquil"

EXPECTED = {
    "bin/zenquil": "link",
    "lib/zenquil/zenquil": "program",
    "lib/zenquil/ZenquilMCPBridge": "program",
    f"share/applications/{APP_ID}.desktop": "file",
    f"share/metainfo/{APP_ID}.metainfo.xml": "file",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg": "file",
    f"share/icons/hicolor/symbolic/apps/{APP_ID}-symbolic.svg": "file",
    "share/doc/zenquil/LICENSE-bootstrap-icons.txt": "file",
}

failures = []


def fail(message):
    failures.append(message)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def installed_files(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = "link"
            elif os.access(path, os.X_OK):
                found[rel] = "program"
            else:
                found[rel] = "file"
    return found


def source_name(source_dir, relative, pattern):
    with open(os.path.join(source_dir, relative), encoding="utf-8") as f:
        match = re.search(pattern, f.read())
    if not match:
        fail(f"{relative}: no match for {pattern}")
        return None
    return match.group(1)


def check_validator(program, arguments, path):
    if shutil.which(program) is None:
        fail(f"{program} is not installed (scripts/install-deps.sh installs it)")
        return
    result = run([program, *arguments, path])
    if result.returncode != 0:
        fail(f"{program} refuses {os.path.basename(path)}:\n{result.stdout}{result.stderr}")


def main():
    cmake, build_dir, source_dir, version = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="zenquil-install-") as staging:
        result = run([cmake, "--install", build_dir, "--prefix", staging])
        if result.returncode != 0:
            print(f"cmake --install failed:\n{result.stdout}{result.stderr}")
            return 1

        found = installed_files(staging)
        for path in sorted(set(EXPECTED) | set(found)):
            if path not in found:
                fail(f"not installed: {path}")
            elif path not in EXPECTED:
                fail(f"installed but not expected: {path}")
            elif found[path] != EXPECTED[path]:
                fail(f"{path} is a {found[path]}, expected a {EXPECTED[path]}")
        link = os.path.join(staging, "bin/zenquil")
        if os.path.islink(link) and os.readlink(link) != "../lib/zenquil/zenquil":
            fail(f"bin/zenquil points at {os.readlink(link)}: a relative link keeps the prefix movable")

        entry_path = os.path.join(staging, f"share/applications/{APP_ID}.desktop")
        metainfo_path = os.path.join(staging, f"share/metainfo/{APP_ID}.metainfo.xml")
        check_validator("desktop-file-validate", [], entry_path)
        check_validator("appstreamcli", ["validate", "--no-net", "--no-color"], metainfo_path)

        # The names the shells match: the Wayland app id and the notification hint are the entry's
        # name; the X11 class is the application name; the icon is the id.
        bundle_id = source_name(source_dir, "Zenquil/Platform/Build/BuildInfo.h",
                                r'kBundleIdentifier\[\] = "([^"]+)"')
        app_name = source_name(source_dir, "Zenquil/App/main.cpp",
                               r'setApplicationName\(QStringLiteral\("([^"]+)"\)\)')
        if bundle_id and bundle_id != APP_ID:
            fail(f"the entry is named {APP_ID} but the app's desktop file name is {bundle_id}")
        if os.path.exists(entry_path):
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(entry_path, encoding="utf-8")
            entry = parser["Desktop Entry"]
            for key, expected in (("StartupWMClass", app_name), ("Icon", APP_ID),
                                  ("Exec", "zenquil"), ("TryExec", "zenquil")):
                if entry.get(key) != expected:
                    fail(f"desktop entry {key}={entry.get(key)}, expected {expected}")
        if os.path.exists(metainfo_path):
            root = ElementTree.parse(metainfo_path).getroot()
            if root.findtext("id") != APP_ID:
                fail(f"metainfo id {root.findtext('id')}, expected {APP_ID}")
            if root.findtext("launchable") != f"{APP_ID}.desktop":
                fail(f"metainfo launchable {root.findtext('launchable')}")

        program = os.path.join(staging, "lib/zenquil/zenquil")
        if os.path.exists(program):
            with open(program, "rb") as f:
                if b"/usr/share/bootstrap-icons" in f.read():
                    fail("the program still reads icons from /usr/share/bootstrap-icons")

        # Started as a user would, through the link, with no display at all.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        if os.path.exists(link):
            result = run([link, "--version"], env=env)
            if result.returncode != 0 or not result.stdout.startswith(f"zenquil {version}") or result.stderr:
                fail(f"bin/zenquil --version: status {result.returncode}, "
                     f"stdout {result.stdout!r}, stderr {result.stderr!r}")

    for message in failures:
        print(message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
