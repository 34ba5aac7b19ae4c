"""An update whose installer failed after the window had closed: the per-user install's
program, started again, tells the user once, in the page's language, what the installer
reported, as a toast and on the "Updates and about" card."""
import os
import shutil
import subprocess

from lib.base import E2ETest, Run, catalogue

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BOOTED = "return typeof booted !== 'undefined' && booted && snap !== null && !('error' in snap) ? true : null"


def reload(d):
    """Starts the page again and waits until its start has read the build information, the
    step before it asks for a report."""
    d.execute("window.__beforeReload = true; location.reload();")
    d.wait("return typeof window.__beforeReload === 'undefined' ? true : null", 60, "the page to start again")
    d.wait(BOOTED, 60, "the page to start again and show a status")


class UpdateReportTests(E2ETest):
    def per_user_install(self, profile):
        """The program and its agent in the per-user layout, the program marked as installed
        from the release archive; gives the program's path and the install's folder."""
        root = os.path.join(profile.home, ".local", "lib", "brenvo-compute")
        folder = os.path.join(root, "versions", "0.2.1")
        os.makedirs(folder)
        for name in ("BrenvoCompute", "quor-core"):
            shutil.copy2(os.path.join(Run.bins.folder, name), folder)
        subprocess.run([os.path.join(REPO, "packaging", "set-install-kind"), "archive",
                        os.path.join(folder, "BrenvoCompute")], check=True)
        return os.path.join(folder, "BrenvoCompute"), root

    def test_the_next_start_tells_what_the_installer_reported_once(self):
        p = self.new_profile()
        program, root = self.per_user_install(p)
        # The page starts, finds nothing to tell, and German is picked as its language.
        d = self.driver(p, binary=program)
        d.wait(BOOTED, 60, "the page to start and show a status")
        self.assertEqual(d.invoke("update_report"), ["ok", None])
        self.assertIsNone(d.execute("return updateState"))
        d.execute("store.set('brenvo.locale', 'de');")
        # The installer's report, left meanwhile; then the page's start again, as the program
        # started again by the installer runs it.
        report = os.path.join(root, "update-failed")
        with open(report + ".new", "w") as f:
            f.write("version=0.3.0\nreason=noSpace\ndetail=cannot copy the programs\n")
        os.replace(report + ".new", report)
        reload(d)
        sentence = (catalogue("host", "de", "error", "update", "installFailed", "noSpace")
                    .replace("{version}", "0.3.0").replace("{current}", "0.2.1"))
        told = f"{sentence} (Einzelheiten: cannot copy the programs)"
        self.assertEqual(d.execute("return document.documentElement.lang"), "de")
        d.wait("return updateState && updateState.err === arguments[0] ? true : null", 30,
               "the report kept for the update card", told)
        self.assertFalse(os.path.exists(report), "the report is taken once it is told")
        # The toast shows it now; the card keeps it.
        self.assertEqual(d.execute("return document.getElementById('toast').textContent"), told)
        self.assertEqual(d.execute("return document.getElementById('toast').getAttribute('data-tone')"), "danger")
        self.shot("update-report", d)
        # Once: the page started again has nothing more to tell.
        reload(d)
        d.wait("return typeof buildInfo !== 'undefined' && buildInfo !== null ? true : null", 30,
               "the page's start to read the build information")
        self.assertIsNone(d.execute("return updateState"))
        self.assertEqual(d.invoke("update_report"), ["ok", None])

    def test_other_copies_have_nothing_to_report(self):
        p = self.new_profile()
        # A copy that is not the per-user install (a build's program) has nothing to tell.
        d = self.driver(p)
        d.wait(BOOTED, 60, "the page to start and show a status")
        self.assertEqual(d.invoke("update_report"), ["ok", None])
        self.assertIsNone(d.execute("return updateState"))
