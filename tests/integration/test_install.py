"""What a user installs: `cmake --install` into a prefix (programs, manual page, bash completion,
desktop entry and icon), and the Debian package installed for real and run from /usr/bin."""
import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import STOP_TIMEOUT, norvgps_binary

BUILD = os.environ.get("NORVGPS_BUILD_DIR", "")
# Packaging runs the install step of every component; generous on a loaded machine.
PACKAGE_TIMEOUT = 600
# Installing the package system-wide is serialised across test runs on one machine.
PACKAGE_LOCK = "/tmp/norvgps-package-test.lock"
DPKG_LOCK_TIMEOUT_SECONDS = "300"
RENDER_ARGS = ["render", "--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "100", "--heading", "84",
               "--time", "2004-03-23T12:35:19.000"]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=kwargs.pop("timeout", STOP_TIMEOUT), **kwargs)


def gui_built():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^NORVGPS_BUILD_GUI:BOOL=ON$", cache.read(), re.MULTILINE) is not None


def help_options():
    """Every option name that --help documents."""
    text = run([norvgps_binary(), "--help"]).stdout.decode()
    return sorted(set(re.findall(r"^  (--[a-z][a-z0-9-]*)", text, re.MULTILINE)))


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="norvgps-install-")
        result = run([shutil.which("cmake"), "--install", BUILD, "--prefix", cls.prefix], timeout=PACKAGE_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed: " + result.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def installed(self, *parts):
        path = os.path.join(self.prefix, *parts)
        self.assertTrue(os.path.isfile(path), path + " is not installed")
        return path

    def test_the_programs_run_from_the_prefix_and_tell_their_version(self):
        norvgps = self.installed("bin", "norvgps")
        version = run([norvgps, "--version"])
        self.assertEqual(version.returncode, 0)
        self.assertEqual(version.stdout, run([norvgps_binary(), "-V"]).stdout)
        rendered = run([norvgps, *RENDER_ARGS])
        self.assertEqual(rendered.returncode, 0)
        self.assertTrue(rendered.stdout.startswith(b"$GPZDA,123519.000,230304,00,00*5D\r\n"), rendered.stdout)
        if gui_built():
            self.assertTrue(os.access(self.installed("bin", "NorvGPSDemo"), os.X_OK))

    def test_the_manual_page_documents_every_option_of_the_help_and_formats_cleanly(self):
        page = self.installed("share", "man", "man1", "norvgps.1")
        with open(page, encoding="utf-8") as source:
            roff = source.read()
        self.assertIn(".TH NORVGPS 1", roff)
        self.assertIn(run([norvgps_binary(), "--version"]).stdout.decode().split()[1], roff)
        options = help_options()
        self.assertIn("--wait-reader", options)
        for option in options:
            with self.subTest(option=option):
                self.assertIn(".B " + option.replace("-", "\\-"), roff)
        groff = shutil.which("groff")
        if groff is None:
            self.skipTest("groff is not installed (scripts/deps.sh test installs groff-base)")
        formatted = run([groff, "-man", "-Tutf8", "-ww", "-z", page])
        self.assertEqual((formatted.returncode, formatted.stderr), (0, b""))

    def test_bash_completes_commands_options_and_their_choices(self):
        script = self.installed("share", "bash-completion", "completions", "norvgps")
        help_text = run([norvgps_binary(), "--help"]).stdout.decode()
        commands = set(re.findall(r"^  norvgps ([a-z]+)", help_text, re.MULTILINE))
        self.assertTrue({"render", "send", "ports"} <= commands, help_text)
        cases = [
            (["norvgps", ""], commands | {"help", "--help", "--version"}),
            (["norvgps", "send", "--wait"], {"--wait-reader"}),
            (["norvgps", "render", "--ti"], {"--time"}),
            (["norvgps", "send", "--port", ""], {"COM5", "COM6", "COM7", "COM8", "COM9"}),
            (["norvgps", "render", "--declination", ""], {"E", "W"}),
            (["norvgps", "render", "--po"], set()),  # --port belongs to send
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                program = (f"source {script}; COMP_WORDS=({' '.join(repr(w) for w in words)}); "
                           f"COMP_CWORD={len(words) - 1}; _norvgps; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
                result = run(["bash", "-c", program])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(set(result.stdout.decode().split()), expected)

    def test_the_window_has_a_desktop_entry_with_its_icon(self):
        if not gui_built():
            self.skipTest("the window is not built (NORVGPS_BUILD_GUI=OFF)")
        entry = self.installed("share", "applications", "org.norvgps.NorvGPSDemo.desktop")
        with open(entry, encoding="utf-8") as source:
            fields = dict(line.split("=", 1) for line in source.read().splitlines() if "=" in line)
        self.assertEqual(fields["Type"], "Application")
        self.assertEqual(fields["Exec"], "NorvGPSDemo")
        icon = self.installed("share", "icons", "hicolor", "scalable", "apps", fields["Icon"] + ".svg")
        with open(icon, encoding="utf-8") as source:
            self.assertIn("<svg", source.read())


@contextlib.contextmanager
def package_lock():
    with open(PACKAGE_LOCK, "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def as_root():
    """The prefix that runs a command as root: none for root, `sudo -n` where that works, else None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"]).returncode == 0:
        return ["sudo", "-n"]
    return None


class DebianPackageTest(unittest.TestCase):
    def test_the_package_declares_its_libraries_installs_and_runs_from_usr_bin(self):
        root = as_root()
        if root is None:
            self.skipTest("installing the package needs root or password-less sudo; "
                          "run this test as root (CI does) to check the installed package")
        for tool in ("dpkg-shlibdeps", "file", "apt-get"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is missing: scripts/deps.sh test installs what packaging needs")
        output = tempfile.mkdtemp(prefix="norvgps-deb-")
        self.addCleanup(shutil.rmtree, output, True)
        built = run([shutil.which("cpack"), "-G", "DEB", "-B", output], cwd=BUILD, timeout=PACKAGE_TIMEOUT)
        self.assertEqual(built.returncode, 0, built.stdout.decode() + built.stderr.decode())
        packages = [name for name in os.listdir(output) if re.fullmatch(r"norvgps_.*\.deb", name)]
        self.assertEqual(len(packages), 1, os.listdir(output))
        package = os.path.join(output, packages[0])

        depends = run(["dpkg-deb", "-f", package, "Depends"]).stdout.decode()
        self.assertIn("libc6", depends)
        self.assertIn("libstdc++6", depends)
        if gui_built():
            self.assertIn("libqt6widgets6", depends)
        version = run([norvgps_binary(), "--version"]).stdout.decode().split()[1]
        self.assertEqual(run(["dpkg-deb", "-f", package, "Version"]).stdout.decode().strip(), version)

        with package_lock():
            self.assertFalse(os.path.exists("/usr/bin/norvgps"), "norvgps is installed already; remove it first")
            installed = run(root + ["apt-get", "install", "-y", "--no-install-recommends",
                                    "-o", "DPkg::Lock::Timeout=" + DPKG_LOCK_TIMEOUT_SECONDS, package],
                            timeout=PACKAGE_TIMEOUT, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
            try:
                self.assertEqual(installed.returncode, 0, installed.stderr.decode())
                shown = run(["/usr/bin/norvgps", "--version"])
                self.assertEqual((shown.returncode, shown.stdout.decode()), (0, f"norvgps {version}\n"))
                rendered = run(["/usr/bin/norvgps", *RENDER_ARGS])
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                self.assertEqual(rendered.stdout, run([norvgps_binary(), *RENDER_ARGS]).stdout)
                self.assertTrue(os.path.isfile("/usr/share/man/man1/norvgps.1"))
                if gui_built():
                    missing = run(["ldd", "/usr/bin/NorvGPSDemo"]).stdout.decode()
                    self.assertNotIn("not found", missing)
            finally:
                removed = run(root + ["apt-get", "remove", "-y", "-o", "DPkg::Lock::Timeout=" + DPKG_LOCK_TIMEOUT_SECONDS,
                                      "norvgps"], timeout=PACKAGE_TIMEOUT)
                self.assertEqual(removed.returncode, 0, removed.stderr.decode())
            self.assertFalse(os.path.exists("/usr/bin/norvgps"))


if __name__ == "__main__":
    unittest.main()
