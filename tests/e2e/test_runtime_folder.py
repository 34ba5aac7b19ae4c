"""The runtime folder that holds the single-instance lock and the wake socket, as the
agent treats it: a missing folder is made for this user alone, another user's folder is
refused, and a lock that cannot be held ends the start with a message on standard error
and in the program's log instead of a second copy running beside the first."""
import os
import stat

from lib.base import NO_BUS, E2ETest, Run, pids_named
from lib.programs import run
from lib.wait import wait_for
from lib.windows import in_front, put_away, shown

LOCK = "com.brenvo.compute.lock"
SOCKET = "com.brenvo.compute.socket"


def without_bus(profile, **changes):
    env = {**profile.env, "DBUS_SESSION_BUS_ADDRESS": NO_BUS, **changes}
    return {k: v for k, v in env.items() if v is not None}


def foreign_folder(path):
    """A folder of another user, open to all with the sticky bit, as /tmp is."""
    os.makedirs(path)
    if os.geteuid() != 0:
        return None
    os.chown(path, 65534, 65534)
    os.chmod(path, 0o1777)
    return path


class RuntimeFolderTests(E2ETest):
    def test_one_copy_whatever_the_runtime_folder_is(self):
        # The first copy runs without the bus, so only its lock keeps a second one out.
        cases = [
            ("a runtime folder that does not exist yet", lambda p: {"XDG_RUNTIME_DIR": os.path.join(p.root, "new", "run")},
             lambda p: os.path.join(p.root, "new", "run")),
            ("no runtime folder and no ~/.cache yet", lambda p: {"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": None},
             lambda p: os.path.join(p.home, ".cache")),
        ]
        for name, changes, folder in cases:
            with self.subTest(name):
                p = self.new_profile()
                env = without_bus(p, **changes(p))
                prog = self.start_program(p, env=env)
                wid = shown(prog)
                where = folder(p)
                info = os.stat(where)
                self.assertEqual(stat.S_IMODE(info.st_mode), 0o700, oct(info.st_mode))
                wait_for(lambda: os.path.exists(os.path.join(where, SOCKET)), 30, "the wake socket")
                self.assertTrue(os.path.isfile(os.path.join(where, LOCK)))
                put_away(wid, closing=False)  # no bus, so no tray here
                second = run(p, [Run.bins.program], env=env, timeout=60)
                self.assertEqual(second.returncode, 0, second.stderr)
                wait_for(lambda: in_front(wid), 30, "the running window woken")
                self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid], "two copies run")
                # Nothing said but that there is no tray (there is none without the bus here).
                said = [line for line in prog.stderr().splitlines() if "no system tray was found" not in line]
                self.assertEqual(said, [])
                prog.kill()
                p.kill_all()

    def test_a_lock_it_cannot_hold_ends_the_start_with_a_message(self):
        def lock_folder(p):
            os.mkdir(os.path.join(p.runtime_dir, LOCK))
            return {}

        def lock_link(p):
            target = os.path.join(p.root, "elsewhere.lock")
            open(target, "w").close()
            os.symlink(target, os.path.join(p.runtime_dir, LOCK))
            return {}

        def socket_folder(p):
            os.mkdir(os.path.join(p.runtime_dir, SOCKET))
            return {}

        def another_users_folder(p):
            folder = foreign_folder(os.path.join(p.root, "shared-run"))
            if folder is None:
                self.skipTest("needs root to make another user's folder")
            # The temporary folder itself is exempt: keep it elsewhere.
            return {"XDG_RUNTIME_DIR": folder, "TMPDIR": p.root}

        cases = [
            ("the lock's path is a folder", lock_folder, LOCK),
            ("the lock's path is a symbolic link", lock_link, LOCK),
            ("the wake socket's path is a folder", socket_folder, SOCKET),
            ("the runtime folder is another user's", another_users_folder, "belongs to another user"),
        ]
        for name, arrange, named in cases:
            with self.subTest(name):
                p = self.new_profile()
                env = without_bus(p, **arrange(p))
                prog = self.start_program(p, env=env)
                code = prog.wait_exit(60)
                self.assertNotEqual(code, 0)
                err = prog.stderr()
                self.assertIn(named, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(err.strip().split(": ", 1)[1], p.program_log())
                if name == "the runtime folder is another user's":
                    self.assertEqual(os.listdir(env["XDG_RUNTIME_DIR"]), [], "files put in another user's folder")
                p.kill_all()
