"""One node, one door: two doors started on the same node's files at once (one
configuration used for two callers, or two configurations whose hand-back files lie
in one drop-file directory). The second is refused at start with the node and the
first door's pid, on its caller's screen and in the log, and changes nothing; the
first goes on untouched. A node whose door has ended, or was killed, is free again."""

import os
import signal
import unittest

from harness import DoorScratch, PtyProgram, crlf_lines, minvault_bin, node_record
from test_remote_caller import door_sys


def log_lines(scratch):
    path = scratch.file("minvault.log")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as src:
        return src.read().decode("ascii").splitlines()


class OneNodeOneDoor(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS", max_store="100")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", door_sys(name="JANE CALLER"))
        self.scratch.write_node(node_record(node_time=60, host_word=0xBEEF))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MINVAULT_")}
        self.env["MINVAULT_COM1"] = "stdio"

    def door(self, config="minvault.cfg", env=None):
        door = PtyProgram([minvault_bin(), config], cwd=self.scratch.path, env=env or self.env)
        door.start()
        self.addCleanup(door.close)
        return door

    def hold_file(self, directory="node1"):
        return self.scratch.file(os.path.join(directory, "minvault.node"))

    def assert_refused(self, second, first, directory):
        # The directory as the configuration names it.
        expected = f"Node 1 is in use by another Minvault door (pid {first.pid}), on {directory}"
        second.wait_until(lambda: expected in second.text().replace("\n", ""), repr(expected))
        second.wait_for("Please inform the sysop!")
        self.assertEqual(second.wait_exit(), 0)
        refusals = [line for line in log_lines(self.scratch) if "event=refuse-node" in line]
        self.assertEqual(len(refusals), 1, log_lines(self.scratch))
        self.assertIn(f" holder={first.pid} message=", refusals[0])

    def test_a_second_door_on_the_same_configuration_is_refused_and_the_first_goes_on(self):
        first = self.door()
        first.wait_for("Choice:")
        with open(self.hold_file()) as src:
            self.assertEqual(src.read(), f"pid={first.pid} node=1\n")
        node_before = self.scratch.read_node()

        second = self.door()
        self.assert_refused(second, first, "node1/")
        self.assertEqual(self.scratch.read_node(), node_before, "the refused door changed doors.tmp")
        self.assertEqual(self.scratch.bank(), [("JANIE", 0xBEEF, 0)], "the first door's account alone")
        self.assertTrue(os.path.exists(self.hold_file()), "the first door still holds its node")

        # The first door never noticed: a deposit and a withdrawal as ever.
        first.send("2")
        first.wait_for("Amount:")
        first.type_line("10")
        first.wait_for("You currently have 10 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 50)
        first.send("1")
        first.wait_for("How many of your 10 minutes would you like to withdraw?")
        first.type_line("4")
        first.wait_for("You currently have 6 minutes in the bank")
        first.send("q")
        self.assertEqual(first.wait_exit(), 0)
        self.assertEqual(self.scratch.node_time(), 54)
        self.assertEqual(self.scratch.bank(), [("JANIE", 0xBEEF, 6)])
        self.assertFalse(os.path.exists(self.hold_file()), "the hold goes with the door")

        # The node is free again.
        third = self.door()
        third.wait_for("You currently have 6 minutes in the bank")
        third.send("q")
        self.assertEqual(third.wait_exit(), 0)

    def test_a_killed_doors_node_is_free(self):
        first = self.door()
        first.wait_for("Choice:")
        os.kill(first.pid, signal.SIGKILL)
        first.wait_exit()
        self.assertTrue(os.path.exists(self.hold_file()), "a killed door leaves its file")
        second = self.door()
        second.wait_for("Choice:")
        with open(self.hold_file()) as src:
            self.assertEqual(src.read(), f"pid={second.pid} node=1\n")
        second.send("q")
        self.assertEqual(second.wait_exit(), 0)
        self.assertEqual([line for line in log_lines(self.scratch) if "refuse-node" in line], [])

    def test_two_configurations_with_one_drop_directorys_hand_back_files(self):
        # Node 2's configuration has its own node directory but the same drop-file
        # directory, where the moduser form writes MODUSER.DAT for both.
        os.makedirs(self.scratch.file("node2"))
        self.scratch.write("node2.cfg", crlf_lines(["GAP", ".\\", "Test BBS", "Test Sysop", "0", "node2\\", "100"]))
        env = dict(self.env, MINVAULT_HANDBACK="moduser")
        first = self.door(env=env)
        first.wait_for("Choice:")
        second = self.door(config="node2.cfg", env=env)
        self.assert_refused(second, first, "./")
        self.assertFalse(os.path.exists(self.scratch.file("MODUSER.DAT")))
        first.send("1")  # moduser: withdrawals reach the BBS; the first door works on
        first.wait_for("You do NOT have any time stored in the bank!")
        first.send("q")
        self.assertEqual(first.wait_exit(), 0)


    def test_one_directory_named_two_ways_is_held_once(self):
        # The drop files in the node directory itself, named differently on line 2.
        self.scratch.write("node1/DOOR.SYS", door_sys(name="JANE CALLER"))
        self.scratch.write("self.cfg", crlf_lines(["GAP", "./node1\\", "Test BBS", "Test Sysop", "0", "node1\\", "100"]))
        door = self.door(config="self.cfg", env=dict(self.env, MINVAULT_HANDBACK="doorstmp,moduser"))
        door.wait_for("Choice:")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual([line for line in log_lines(self.scratch) if "refuse-node" in line], [])


if __name__ == "__main__":
    unittest.main()
