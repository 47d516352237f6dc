"""What a BBS does with each hand-back file once the door has ended, as the set-ups
of docs/bbs-guide.md behave (measured on the real hosts of /work/shared/hosts): the
Synchronet script applies minvault.res and deletes it; Synchronet applies and deletes
MODUSER.DAT and writes DOOR.SYS anew for the next door; the wrapper
docs/examples/minvault-door.sh writes a fresh doors.tmp before every call. Each model
is told where the node's files are, applies what the files say to the caller's time
as its host does, and counts the minutes it applied, so that the bank plus what the
hosts applied is the same before and after any run."""

import os
import struct

NODE_RECORD_SIZE = 42


def crlf_lines(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def door_sys_52(balance):
    """A 52-line DOOR.SYS whose line 42 is the caller's minute balance."""
    return crlf_lines([str(balance) if number == 42 else f"line {number}" for number in range(1, 53)])


def lines_of(data):
    return data.decode("latin-1").replace("\r\n", "\n").split("\n")


def node_record(node_time, host_word=0x1234):
    return struct.pack("<hhB", node_time, host_word, 0) + b"\0" * (NODE_RECORD_SIZE - 5)


class Host:
    """One node's BBS for one form: prepare() sets the node's files up for the first
    call, peek() is what the form's file tells the host now (the call's net minutes,
    read while the door runs), consume() is the BBS after a door ended (or was killed):
    it applies that and returns it."""

    form = None
    file_name = None

    def __init__(self, drop_dir, node_file, minutes, host_word=0x1234, owner=None):
        self.drop_dir = drop_dir
        self.node_file = node_file
        self.minutes = minutes  # the caller's time as the BBS knows it
        self.applied = 0
        self.host_word = host_word
        self.owner = owner  # (uid, gid) the BBS gives the files it writes, or None

    def written(self, path):
        if self.owner is not None:
            os.chown(path, *self.owner)

    def path(self, name):
        return os.path.join(self.drop_dir, name)

    def prepare(self):
        """The files the BBS writes before a call; the door's other forms' files are gone."""
        for name in ("MODUSER.DAT", "minvault.res"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        if self.form != "doorstmp" and os.path.exists(self.node_file):
            os.remove(self.node_file)

    def apply(self, minutes):
        self.applied += minutes
        self.minutes += minutes
        return minutes

    def peek(self):
        raise NotImplementedError

    def consume(self):
        raise NotImplementedError


class DoorsTmpHost(Host):
    """The wrapper: the caller's time is what doors.tmp says once the door ends; a fresh
    doors.tmp is written for the next call."""

    form = "doorstmp"
    file_name = "doors.tmp"

    def prepare(self):
        super().prepare()
        self.write_fresh()

    def write_fresh(self):
        with open(self.node_file, "wb") as out:
            out.write(node_record(self.minutes, self.host_word))
        self.written(self.node_file)

    def peek(self):
        with open(self.node_file, "rb") as src:
            data = src.read()
        if len(data) != NODE_RECORD_SIZE:
            raise AssertionError(f"doors.tmp is {len(data)} bytes, not one {NODE_RECORD_SIZE}-byte record")
        return struct.unpack_from("<h", data, 0)[0] - self.minutes

    def consume(self):
        applied = self.apply(self.peek())
        self.write_fresh()
        return applied


class ModUserHost(Host):
    """Synchronet: line 9 of MODUSER.DAT is added to the minute balance, then the file is deleted."""

    form = "moduser"
    file_name = "MODUSER.DAT"

    def peek(self):
        if not os.path.exists(self.path("MODUSER.DAT")):
            return 0
        with open(self.path("MODUSER.DAT"), "rb") as src:
            return int(lines_of(src.read())[8])

    def consume(self):
        applied = self.apply(self.peek())
        if os.path.exists(self.path("MODUSER.DAT")):
            os.remove(self.path("MODUSER.DAT"))
        return applied


class DoorSysHost(Host):
    """Synchronet: line 42 of DOOR.SYS becomes the minute balance; DOOR.SYS is written
    anew for the next door."""

    form = "doorsys"
    file_name = "DOOR.SYS"
    door_sys_text = staticmethod(door_sys_52)  # DOOR.SYS with this minute balance on line 42

    def prepare(self):
        super().prepare()
        self.write_fresh()

    def write_fresh(self):
        with open(self.path("DOOR.SYS"), "wb") as out:
            out.write(self.door_sys_text(self.minutes))
        self.written(self.path("DOOR.SYS"))

    def peek(self):
        with open(self.path("DOOR.SYS"), "rb") as src:
            line = lines_of(src.read())[41]
        return int(line) - self.minutes if line.isdigit() else 0

    def consume(self):
        applied = self.apply(self.peek())
        self.write_fresh()
        return applied


class ResultHost(Host):
    """The Synchronet script: net= of minvault.res is applied, then the file is deleted."""

    form = "result"
    file_name = "minvault.res"

    def peek(self):
        if not os.path.exists(self.path("minvault.res")):
            return 0
        with open(self.path("minvault.res"), "rb") as src:
            values = dict(line.split("=", 1) for line in lines_of(src.read()) if "=" in line)
        return int(values["net"])

    def consume(self):
        applied = self.apply(self.peek())
        if os.path.exists(self.path("minvault.res")):
            os.remove(self.path("minvault.res"))
        return applied


HOSTS = {host.form: host for host in (DoorsTmpHost, ModUserHost, DoorSysHost, ResultHost)}
