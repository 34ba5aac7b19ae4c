"""An agent that cannot start says why, though the program starts it with its standard
streams on the null device: the reason reaches the program's standard error line and the
page's agent-down screen, after the page's own sentence."""
import os
import re

from lib.base import E2ETest, catalogue
from lib.wait import wait_for

DID_NOT_START = catalogue("host", "en", "error", "agentDidNotStartBecause")


def not_a_folder(test, p):
    path = os.path.join(p.root, "not-a-folder")
    with open(path, "w") as f:
        f.write("x")
    p.env["QUOR_DATA_DIR"] = path
    return f"cannot use the data folder {path}: Not a directory (os error 20)"


def token_in_the_way(test, p):
    token = os.path.join(p.agent_dir, "control.token")
    if os.path.lexists(token):
        os.remove(token)
    os.makedirs(token)
    with open(os.path.join(token, "in-the-way"), "w") as f:
        f.write("x")
    return "cannot write the token file: "


def running_agent_loses_its_token(test, p):
    """An agent that runs and cannot put its token file back."""
    test.agent(p).start()
    return token_in_the_way(test, p)


class AgentReasonTests(E2ETest):
    def test_the_agents_reason_is_on_the_standard_error_line(self):
        cases = [("the data folder is a file", not_a_folder, 0),
                 ("the token file cannot be written", token_in_the_way, 0),
                 ("the running agent cannot write its token file", running_agent_loses_its_token, 1)]
        for name, arrange, agents in cases:
            with self.subTest(name):
                p = self.new_profile()
                reason = arrange(self, p)
                prog = self.start_program(p, ["--background"], env=p.env)
                # Ended also when a check fails: a copy left running would take the next
                # case's start as its own second start.
                self.addCleanup(prog.kill)
                line = wait_for(lambda: re.search(r"^agent: .+$", prog.stderr(), re.M), 60, "the agent: line")
                expected = "agent: " + DID_NOT_START.replace("{detail}", reason)
                self.assertTrue(line.group(0).startswith(expected), line.group(0))
                self.assertNotIn(catalogue("host", "en", "error", "agentNotRunning"), prog.stderr())
                self.assertTrue(prog.running(), "the program ended after the failed agent start")
                # An agent that failed leaves its reason and then ends: waited for, not
                # looked at once.
                wait_for(lambda: len(self.agent(p).pids()) == agents, 60,
                         f"{agents} agent(s) running")
                prog.kill()

    def test_the_agent_down_screen_shows_the_agents_reason(self):
        p = self.new_profile()
        reason = not_a_folder(self, p)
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
