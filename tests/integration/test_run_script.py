"""scripts/run.sh without a display: it says so before building anything, and points to xvfb-run
where that is installed."""
import os
import stat
import subprocess
import tempfile
import unittest

from harness import STOP_TIMEOUT

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_SCRIPT = os.path.join(ROOT, "scripts", "run.sh")


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tools = tempfile.mkdtemp(prefix="norvgps-run-")
        self.calls = os.path.join(self.tools, "calls")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.tools], check=False)

    def fake_tool(self, name):
        """A stand-in on PATH that only notes that it was called."""
        path = os.path.join(self.tools, name)
        with open(path, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\necho "{name} $*" >> "{self.calls}"\n')
        os.chmod(path, stat.S_IRWXU)

    def run_without_display(self):
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # Everything the script might start is faked; only the shell's own tools come from the system.
        env["PATH"] = self.tools + ":/usr/bin:/bin"
        for tool in ("cmake", "apt-get", "sudo", "dpkg-query"):
            self.fake_tool(tool)
        return subprocess.run(["bash", RUN_SCRIPT], env=env, capture_output=True, timeout=STOP_TIMEOUT)

    def test_without_a_display_nothing_is_built_and_xvfb_run_is_suggested(self):
        self.fake_tool("xvfb-run")
        result = self.run_without_display()
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.calls), "the script built or installed before it checked the display")
        message = result.stderr.decode()
        self.assertIn("NorvGPSDemo needs a graphical display", message)
        self.assertIn("xvfb-run -a " + RUN_SCRIPT, message)
        self.assertIn("norvgps --help", message)

    def test_without_xvfb_run_it_is_not_suggested(self):
        if any(os.path.exists(os.path.join(d, "xvfb-run")) for d in ("/usr/bin", "/bin")):
            self.skipTest("xvfb-run is installed system-wide, so it cannot be left off PATH here")
        result = self.run_without_display()
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("xvfb-run", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
