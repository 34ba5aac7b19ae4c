#!/usr/bin/env python3
"""The per-user installer packaging/user-install/install on small stand-in packages: an update
that fails once the old program has ended starts the version that `current` names again, and a
new program that the loader cannot start (a library not found, a library without the symbol
version it needs, a library that is no library) is refused before the switch, naming the Debian
package. Run as root, the installer runs as the user nobody, as it refuses root.

    user_install_test.py INSTALLER C-COMPILER
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

INSTALLER = ""
CC = ""
NOBODY = 65534
AS_ROOT = os.geteuid() == 0


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def wait_for(predicate, seconds=20):
    give_up = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > give_up:
            return False
        time.sleep(0.02)
    return True


class UserInstaller(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="brenvo-installer-test-")
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.record = os.path.join(self.root, "record")
        os.makedirs(self.home)
        os.makedirs(self.record)
        self.lib_root = os.path.join(self.home, ".local/lib/brenvo-compute")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # --- Stand-in packages --------------------------------------------------------------------
    def recording_program(self, name):
        """A program that writes its name, arguments and whether it got descriptors 3 or 9."""
        out = os.path.join(self.record, "started")
        return (
            "#!/bin/sh\n"
            f"{{ echo '{name}'; printf '%s\\n' \"$@\"; "
            "[ -e /proc/$$/fd/3 ] && echo 'fd 3'; [ -e /proc/$$/fd/9 ] && echo 'fd 9'; true; "
            f"}} > '{out}.tmp' && mv '{out}.tmp' '{out}'\n"
        )

    def package(self, version, program=None, libraries=""):
        folder = os.path.join(self.root, f"package-{version}")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copy(INSTALLER, os.path.join(folder + "-install"))
        os.makedirs(folder)
        shutil.move(folder + "-install", os.path.join(folder, "install"))
        os.chmod(os.path.join(folder, "install"), 0o755)
        write(os.path.join(folder, "VERSION"), version + "\n")
        if libraries:
            write(os.path.join(folder, "LIBRARIES"), libraries)
        lib = os.path.join(folder, "files/lib/brenvo-compute")
        if program is None:
            write(os.path.join(lib, "BrenvoCompute"), self.recording_program(version), 0o755)
        else:
            os.makedirs(lib, exist_ok=True)
            shutil.copy(program, os.path.join(lib, "BrenvoCompute"))
        write(os.path.join(lib, "quor-core"), "#!/bin/sh\n", 0o755)
        write(os.path.join(folder, "files/share/applications/com.brenvo.compute.desktop"),
              "[Desktop Entry]\nType=Application\nName=Brenvo Compute\nExec=BrenvoCompute\n")
        return folder

    def program_with_missing_library(self, broken=False):
        """A real program that needs libbrenvo-gone.so.1, which is nowhere to be found; or, when
        broken, is found where the program looks for it but is no library."""
        build = os.path.join(self.root, "build")
        os.makedirs(build)
        write(os.path.join(build, "gone.c"), "int brenvo_gone(void) { return 0; }\n")
        write(os.path.join(build, "main.c"),
              "int brenvo_gone(void);\nint main(void) { return brenvo_gone(); }\n")
        library = os.path.join(build, "libbrenvo-gone.so.1")
        subprocess.run([CC, "-x", "c", "-shared", "-fPIC", "-Wl,-soname,libbrenvo-gone.so.1",
                        "-o", library, os.path.join(build, "gone.c")], check=True)
        program = os.path.join(build, "needs-gone")
        subprocess.run([CC, "-x", "c", "-o", program, os.path.join(build, "main.c"), "-x", "none",
                        library, f"-Wl,-rpath,{build}"], check=True)
        os.remove(library)
        if broken:
            write(library, "no library\n")
        return program

    def program_with_broken_library(self):
        return self.program_with_missing_library(broken=True)

    def program_with_missing_version(self):
        """A real program that needs version VER_2 of libbrenvo-versioned.so.1, built against a
        library that has it and left beside one that has only VER_1: the loader finds the library
        and refuses to start the program."""
        build = os.path.join(self.root, "build-versioned")
        os.makedirs(build)
        write(os.path.join(build, "versioned.c"),
              "int brenvo_one(void) { return 0; }\nint brenvo_two(void) { return 0; }\n")
        write(os.path.join(build, "main.c"),
              "int brenvo_two(void);\nint main(void) { return brenvo_two(); }\n")
        write(os.path.join(build, "two.map"),
              "VER_1 { global: brenvo_one; local: *; };\nVER_2 { global: brenvo_two; } VER_1;\n")
        write(os.path.join(build, "one.map"), "VER_1 { global: brenvo_one; brenvo_two; local: *; };\n")
        library = os.path.join(build, "libbrenvo-versioned.so.1")

        def make_library(versions):
            subprocess.run([CC, "-x", "c", "-shared", "-fPIC", "-Wl,-soname,libbrenvo-versioned.so.1",
                            f"-Wl,--version-script={os.path.join(build, versions)}", "-o", library,
                            os.path.join(build, "versioned.c")], check=True)

        make_library("two.map")
        program = os.path.join(build, "needs-two")
        subprocess.run([CC, "-x", "c", "-o", program, os.path.join(build, "main.c"), "-x", "none",
                        library, f"-Wl,-rpath,{build}"], check=True)
        make_library("one.map")
        run = subprocess.run([program], capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("version `VER_2' not found", run.stderr)
        return program

    # --- Running the installer as the user ----------------------------------------------------
    def install(self, package, *arguments, passive=False):
        if AS_ROOT:
            subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", self.root], check=True)
        user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if AS_ROOT else []
        command = [os.path.join(package, "install")] + (["--passive"] if passive else []) + list(arguments)
        # As the updater starts it: descriptor 3 holds a lock of the update's folder.
        lock = os.path.join(self.root, "update-lock")
        write(lock, "")
        if AS_ROOT:
            os.chown(lock, NOBODY, NOBODY)
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LC_ALL": "C"}
        return subprocess.run(user + ["bash", "-c", 'exec 3>>"$0"; exec "$@"', lock] + command,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                              cwd=self.root, timeout=120)

    def current(self):
        return os.readlink(os.path.join(self.lib_root, "current"))

    def log(self):
        with open(os.path.join(self.lib_root, "install.log"), encoding="utf-8") as f:
            return f.read()

    def started(self):
        path = os.path.join(self.record, "started")
        if not wait_for(lambda: os.path.exists(path)):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def install_first(self):
        first = self.install(self.package("1.0.0"))
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(self.current(), "versions/1.0.0")

    # --- The tests -------------------------------------------------------------------------------
    def test_a_passive_update_starts_the_new_program_without_the_installers_locks(self):
        self.install_first()
        result = self.install(self.package("2.0.0"), "--background", "two words", passive=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.current(), "versions/2.0.0")
        self.assertEqual(self.started(), ["2.0.0", "--background", "two words"])

    def test_a_failed_update_starts_the_version_that_current_names_again(self):
        def current_leads_elsewhere():
            # In this case's own folder, made afresh for it below.
            elsewhere = os.path.join(self.root, "elsewhere")
            write(os.path.join(elsewhere, "BrenvoCompute"), self.recording_program("elsewhere"), 0o755)
            os.remove(os.path.join(self.lib_root, "current"))
            os.symlink(elsewhere, os.path.join(self.lib_root, "current"))
            return self.package("2.0.0"), "elsewhere", elsewhere, "current leads elsewhere"

        def a_refused_folder():
            os.chmod(os.path.join(self.lib_root, "versions"), 0o555)
            return self.package("2.0.0"), "1.0.0", "versions/1.0.0", 'failed: "mkdir -- '

        def a_library_that_does_not_resolve():
            package = self.package("2.0.0", self.program_with_missing_library(),
                                   "libbrenvo-gone.so.1 libbrenvo-gone1\n")
            return package, "1.0.0", "versions/1.0.0", "sudo apt install libbrenvo-gone1"

        def a_library_without_the_version_needed():
            package = self.package("2.0.0", self.program_with_missing_version(),
                                   "libbrenvo-versioned.so.1 libbrenvo-versioned1\n")
            return package, "1.0.0", "versions/1.0.0", "libbrenvo-versioned.so.1 (version VER_2)"

        for case in (current_leads_elsewhere, a_refused_folder, a_library_that_does_not_resolve,
                     a_library_without_the_version_needed):
            with self.subTest(case.__name__):
                self.tearDown()
                self.setUp()
                self.install_first()
                package, runs, current, logged = case()
                result = self.install(package, "--background", "two words", passive=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(self.current(), current)
                self.assertEqual(self.started(), [runs, "--background", "two words"])
                log = self.log()
                self.assertIn(logged, log)
                self.assertRegex(log, r"(?m)^failed: ")
                self.assertIn(f"started again {self.lib_root}/current/BrenvoCompute", log)
                self.assertEqual(sorted(os.listdir(os.path.join(self.lib_root, "versions"))), ["1.0.0"])

    def test_a_program_whose_library_does_not_resolve_is_refused_with_its_package(self):
        gone = ("install: failed: Brenvo Compute 2.0.0 needs libraries that this system does not "
                "have: libbrenvo-gone.so.1.")
        versioned = ("install: failed: Brenvo Compute 2.0.0 needs newer libraries than this "
                     "system has: libbrenvo-versioned.so.1 (version VER_2).")
        cases = (
            (self.program_with_missing_library, "libbrenvo-gone.so.1 libbrenvo-gone1\n", gone,
             "Install the Debian packages that bring them: sudo apt install libbrenvo-gone1"),
            (self.program_with_missing_library, "", gone,
             "(no Debian package is known for libbrenvo-gone.so.1)"),
            (self.program_with_missing_version,
             "libbrenvo-versioned.so.1 libbrenvo-versioned1\n", versioned,
             "Install the Debian packages that bring them: sudo apt install libbrenvo-versioned1"),
            (self.program_with_missing_version, "", versioned,
             "(no Debian package is known for libbrenvo-versioned.so.1)"),
            (self.program_with_broken_library, "libbrenvo-gone.so.1 libbrenvo-gone1\n",
             "install: failed: Brenvo Compute 2.0.0 cannot be loaded on this system: "
             "{root}/build/libbrenvo-gone.so.1: file too short.", None),
        )
        for make_program, libraries, refused, named in cases:
            with self.subTest(program=make_program.__name__, libraries=libraries):
                self.tearDown()
                self.setUp()
                self.install_first()
                program = make_program()
                result = self.install(self.package("2.0.0", program, libraries))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(refused.format(root=self.root), result.stderr)
                if named is None:
                    self.assertNotIn("apt install", result.stderr)
                else:
                    self.assertIn(named, result.stderr)
                self.assertEqual(self.current(), "versions/1.0.0")
                self.assertEqual(os.listdir(os.path.join(self.lib_root, "versions")), ["1.0.0"])
                self.assertFalse(os.path.exists(os.path.join(self.record, "started")))


if __name__ == "__main__":
    INSTALLER, CC = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
