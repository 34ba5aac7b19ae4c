"""An agent that cannot start says why, though the program starts it with its standard
streams on the null device: the reason reaches the program's standard error line and the
page's agent-down screen, after the page's own sentence."""
import os
import re

from lib.base import E2ETest, catalogue
from lib.wait import wait_for

DID_NOT_START = catalogue("host", "en", "error", "agentDidNotStartBecause")


def not_a_folder(p):
    path = os.path.join(p.root, "not-a-folder")
    with open(path, "w") as f:
        f.write("x")
    p.env["QUOR_DATA_DIR"] = path
    return f"cannot use the data folder {path}: Not a directory (os error 20)"


def token_in_the_way(p):
    token = os.path.join(p.agent_dir, "control.token")
    os.makedirs(token)
    with open(os.path.join(token, "in-the-way"), "w") as f:
        f.write("x")
    return "cannot write the token file: "


class AgentReasonTests(E2ETest):
    def test_the_agents_reason_is_on_the_standard_error_line(self):
        for name, arrange in [("the data folder is a file", not_a_folder),
                              ("the token file cannot be written", token_in_the_way)]:
            with self.subTest(name):
                p = self.new_profile()
                reason = arrange(p)
                prog = self.start_program(p, ["--background"], env=p.env)
                line = wait_for(lambda: re.search(r"^agent: .+$", prog.stderr(), re.M), 60, "the agent: line")
                expected = "agent: " + DID_NOT_START.replace("{detail}", reason)
                self.assertTrue(line.group(0).startswith(expected), line.group(0))
                self.assertNotIn(catalogue("host", "en", "error", "agentNotRunning"), prog.stderr())
                self.assertTrue(prog.running(), "the program ended after the failed agent start")
                self.assertEqual(self.agent(p).pids(), [])
                prog.kill()

    def test_the_agent_down_screen_shows_the_agents_reason(self):
        p = self.new_profile()
        reason = not_a_folder(p)
        d = self.driver(p)
        d.wait("return typeof booted !== 'undefined' && booted && snap !== null ? true : null", 60, "the page to start")
        d.execute("window.__beforeReload = true; localStorage.setItem('brenvo.onboarded', 'true'); location.reload();")
        d.wait("return typeof window.__beforeReload === 'undefined'", 60, "the page to start again")
        expected = DID_NOT_START.replace("{detail}", reason)
        shown = ("var b = document.querySelector('#main pre.err-box');"
                 " return document.getElementById('start-core') && b ? b.textContent : null")
        self.assertEqual(d.wait(shown, 60, "the agent-down screen with the reason"), expected)
        text = d.execute("return document.getElementById('main').textContent")
        sentence = catalogue("page", "en", "agentDown", "failed")
        self.assertIn(sentence, text)
        self.assertLess(text.index(sentence), text.index(expected))
        self.assertNotIn(catalogue("host", "en", "error", "agentNotRunning"), text)
        self.shot("agent-down-reason", d)
        # Asked again, the agent fails again and the screen says why again.
        d.click("#start-core")
        d.wait("return document.getElementById('toast').textContent === arguments[0] ? true : null", 60,
               "the failed start's toast", expected)
        self.assertEqual(d.wait(shown, 60, "the agent-down screen again"), expected)
        self.assertEqual(self.agent(p).pids(), [])
