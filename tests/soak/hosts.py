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
    call, consume() is the BBS after a door ended (or was killed)."""

    form = None

    def __init__(self, drop_dir, node_file, minutes):
        self.drop_dir = drop_dir
        self.node_file = node_file
        self.minutes = minutes  # the caller's time as the BBS knows it
        self.applied = 0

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

    def consume(self):
        raise NotImplementedError


class DoorsTmpHost(Host):
    """The wrapper: the caller's time is what doors.tmp says once the door ends; a fresh
    doors.tmp is written for the next call."""

    form = "doorstmp"

    def prepare(self):
        super().prepare()
        self.write_fresh()

    def write_fresh(self):
        with open(self.node_file, "wb") as out:
            out.write(node_record(self.minutes))

    def consume(self):
        with open(self.node_file, "rb") as src:
            data = src.read()
        if len(data) >= NODE_RECORD_SIZE:
            self.apply(struct.unpack_from("<h", data, 0)[0] - self.minutes)
        self.write_fresh()


class ModUserHost(Host):
    """Synchronet: line 9 of MODUSER.DAT is added to the minute balance, then the file is deleted."""

    form = "moduser"

    def consume(self):
        if os.path.exists(self.path("MODUSER.DAT")):
            with open(self.path("MODUSER.DAT"), "rb") as src:
                lines = lines_of(src.read())
            self.apply(int(lines[8]))
            os.remove(self.path("MODUSER.DAT"))


class DoorSysHost(Host):
    """Synchronet: line 42 of DOOR.SYS becomes the minute balance; DOOR.SYS is written
    anew for the next door."""

    form = "doorsys"

    def prepare(self):
        super().prepare()
        self.write_fresh()

    def write_fresh(self):
        with open(self.path("DOOR.SYS"), "wb") as out:
            out.write(door_sys_52(self.minutes))

    def consume(self):
        with open(self.path("DOOR.SYS"), "rb") as src:
            line = lines_of(src.read())[41]
        if line.isdigit():
            self.apply(int(line) - self.minutes)
        self.write_fresh()


class ResultHost(Host):
    """The Synchronet script: net= of minvault.res is applied, then the file is deleted."""

    form = "result"

    def consume(self):
        if os.path.exists(self.path("minvault.res")):
            with open(self.path("minvault.res"), "rb") as src:
                values = dict(line.split("=", 1) for line in lines_of(src.read()) if "=" in line)
            self.apply(int(values["net"]))
            os.remove(self.path("minvault.res"))


HOSTS = {host.form: host for host in (DoorsTmpHost, ModUserHost, DoorSysHost, ResultHost)}
