"""A scripted telnet caller for process-level tests.

TelnetCaller connects to the door's telnet line (retrying until a generous deadline,
since the door opens its listener a moment after it starts), answers the door's option
offers minimally, sends keys with IAC doubled, and keeps an 80 x 25 pyte screen of the
data that arrived (code page 437 bytes shown as their Unicode forms, as the sysop's
presenter shows them). Waits are for texts or for the connection to close, each with a
time-out, never fixed sleeps.
"""

import os
import select
import socket
import time

import pyte

from screen_view import ScreenView

DEFAULT_TIMEOUT = float(os.environ.get("MINVAULT_TEST_TIMEOUT", "30"))

# Telnet protocol bytes (RFC 854, 857, 858).
IAC = 255
DONT = 254
DO = 253
WONT = 252
WILL = 251
SB = 250
SE = 240
OPT_ECHO = 1
OPT_SGA = 3

# Options the caller agrees to when the door offers them.
ACCEPTED_FROM_DOOR = {OPT_ECHO, OPT_SGA}


class CallerTimeout(AssertionError):
    """A wait ran out; the message carries the caller's screen."""


class BbsScreen(pyte.Screen):
    """A caller's terminal as BBS terminals behave (ANSI.SYS rules): ESC[2J also puts
    the cursor home, which an xterm does not do."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class TelnetDecoder:
    """Separates data from telnet commands, as a state machine fed byte by byte."""

    DATA, COMMAND, OPTION, SUB, SUB_IAC = range(5)

    def __init__(self):
        self.state = self.DATA
        self.verb = None
        self.negotiations = []  # (verb, option) in the order received

    def feed(self, data):
        """Returns (data bytes, reply bytes) for a chunk of the stream."""
        out = bytearray()
        reply = bytearray()
        for byte in data:
            if self.state == self.DATA:
                if byte == IAC:
                    self.state = self.COMMAND
                else:
                    out.append(byte)
            elif self.state == self.COMMAND:
                if byte == IAC:
                    out.append(IAC)
                    self.state = self.DATA
                elif byte in (WILL, WONT, DO, DONT):
                    self.verb = byte
                    self.state = self.OPTION
                elif byte == SB:
                    self.state = self.SUB
                else:
                    self.state = self.DATA
            elif self.state == self.OPTION:
                self.negotiations.append((self.verb, byte))
                if self.verb == WILL:
                    reply += bytes([IAC, DO if byte in ACCEPTED_FROM_DOOR else DONT, byte])
                elif self.verb == DO:
                    reply += bytes([IAC, WILL if byte == OPT_SGA else WONT, byte])
                self.state = self.DATA
            elif self.state == self.SUB:
                if byte == IAC:
                    self.state = self.SUB_IAC
            elif self.state == self.SUB_IAC:
                self.state = self.DATA if byte == SE else self.SUB
        return bytes(out), bytes(reply)


class TelnetCaller(ScreenView):
    """One caller on the door's telnet line."""

    def __init__(self, host, port, rows=25, cols=80):
        self.host = host
        self.port = port
        self.sock = None
        self.decoder = TelnetDecoder()
        self.screen = BbsScreen(cols, rows)
        self.stream = pyte.Stream(self.screen)
        self.received = bytearray()  # every data byte, telnet commands removed
        self.raw = bytearray()  # the stream as it came
        self.closed = False

    # -- connection -------------------------------------------------------------

    def connect(self, timeout=None):
        """Connects, retrying while the door has not opened its listener yet."""
        deadline = time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)
        delay = 0.02
        while True:
            try:
                self.sock = socket.create_connection((self.host, self.port), timeout=5)
                self.sock.setblocking(False)
                return self
            except (ConnectionRefusedError, socket.timeout, OSError) as error:
                if time.monotonic() + delay > deadline:
                    raise CallerTimeout(f"could not connect to {self.host}:{self.port}: {error}")
                # Polling a port that is not open yet; the wait grows, the deadline bounds it.
                select.select([], [], [], delay)
                delay = min(delay * 2, 0.25)

    def hang_up(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        self.closed = True

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.hang_up()
        return False

    # -- input from the door ----------------------------------------------------

    def pump(self, timeout=0.0):
        """Takes what arrived within timeout seconds; False once the door closed."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            chunk = self.sock.recv(65536)
        except BlockingIOError:
            return True
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.raw += chunk
        data, reply = self.decoder.feed(chunk)
        if reply:
            self.sock.sendall(reply)
        self.received += data
        self.stream.feed(data.decode("cp437"))
        return True

    def wait_until(self, predicate, what, timeout=None):
        deadline = time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)
        while not predicate():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise CallerTimeout(f"caller waited in vain for {what}; caller's screen:\n{self.text()}")
            if not self.pump(min(remaining, 0.5)) and not predicate():
                raise CallerTimeout(f"line closed before {what}; caller's screen:\n{self.text()}")

    def wait_for_data(self, wanted_bytes, timeout=None):
        """Waits until the data received holds wanted_bytes."""
        self.wait_until(lambda: wanted_bytes in self.received, repr(wanted_bytes), timeout)

    def wait_closed(self, timeout=None):
        """Waits until the door closes the connection."""
        deadline = time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)
        while self.pump(min(max(deadline - time.monotonic(), 0), 0.5)):
            if time.monotonic() > deadline:
                raise CallerTimeout(f"the door kept the line open; caller's screen:\n{self.text()}")

    # -- output to the door -----------------------------------------------------

    def send(self, keys):
        """Sends keys (str as Latin-1); IAC is doubled as the protocol wants."""
        data = keys.encode("latin-1") if isinstance(keys, str) else bytes(keys)
        self.sock.sendall(data.replace(bytes([IAC]), bytes([IAC, IAC])))

    def send_raw(self, data):
        """Sends bytes exactly as given (negotiations of a test's own)."""
        self.sock.sendall(bytes(data))

    def type_line(self, text, line_end="\r\0"):
        """Types text and Enter the way telnet clients send it: CR NUL or CR LF."""
        self.send(text + line_end)


def free_tcp_port():
    """A loopback TCP port that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
