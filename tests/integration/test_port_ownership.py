"""Who holds a port: refusals while a holder lives, takeover once it is killed."""

import os
import signal
import unittest

import port_harness

REFUSAL_TAIL = " Before changing the port you must close any application which use it."


class PortOwnershipTest(port_harness.WorkspaceTestCase):
    def start_holder(self, *arguments):
        holder = self.workspace.start("--every", "0.5", *arguments)
        self.addCleanup(holder.stop, signal.SIGKILL)
        link, _ = holder.wait_for_port()
        return holder, link

    def test_second_program_is_told_who_holds_the_port_and_takes_it_over_after_sigkill(self):
        holder, link = self.start_holder()
        device = os.readlink(link)

        second = self.workspace.run()
        self.assertEqual(second.returncode, 1, second.stdout + second.stderr)
        self.assertIn("COM5 is in use by another program (pid %d)" % holder.pid, second.stderr)
        self.assertEqual(os.readlink(link), device, "the holder's link is untouched")

        self.assertEqual(holder.stop(signal.SIGKILL), -signal.SIGKILL)
        self.assertEqual(os.readlink(link), device, "a killed holder cannot remove its link")

        third = self.workspace.run()
        self.assertEqual(third.returncode, 0, third.stdout + third.stderr)
        self.assertIn("Link: " + link, third.stdout)
        self.assertNotIn("in use", third.stderr)
        self.assertFalse(os.path.lexists(link), "the new owner removed its port when it ended")
        self.assertEqual(os.listdir(self.workspace.port_dir), [])

    def test_live_virtual_port_of_another_name_is_refused(self):
        holder, other_link = self.start_holder("--port", "COM6")

        refused = self.workspace.run("--port", "COM5")
        self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
        self.assertIn("COM6-COM5" + REFUSAL_TAIL, refused.stderr)
        self.assertFalse(os.path.lexists(os.path.join(self.workspace.port_dir, "COM5")))
        self.assertTrue(os.path.islink(other_link))

        self.assertEqual(holder.stop(signal.SIGTERM), 0, holder.stderr_text())
        self.assertFalse(os.path.lexists(other_link))
        accepted = self.workspace.run("--port", "COM5")
        self.assertEqual(accepted.returncode, 0, accepted.stdout + accepted.stderr)


if __name__ == "__main__":
    unittest.main()
