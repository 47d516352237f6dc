"""Records of minvault.dat for the process tests: 260 bytes each, the name as a
length byte and up to 255 characters, then HostWord and TimeStored as 16-bit
little-endian words. HostWord is carried, never counted, so it is given and read
back as its 16-bit pattern; TimeStored is signed."""

import struct

RECORD_SIZE = 260
HOST_WORD_OFFSET = 256
TIME_STORED_OFFSET = 258


def record(name, time_stored, host_word=0, filler=0):
    """One record; filler goes into the bytes after the name (the door writes 0)."""
    raw = name.encode("latin-1")[:255]
    return (bytes([len(raw)]) + raw + bytes([filler]) * (255 - len(raw))
            + struct.pack("<Hh", host_word & 0xFFFF, time_stored))


def parse(data):
    """[(name, host_word, time_stored)] of a bank file's whole records."""
    records = []
    for at in range(0, len(data) - len(data) % RECORD_SIZE, RECORD_SIZE):
        length = data[at]
        name = data[at + 1:at + 1 + length].decode("latin-1")
        host_word, stored = struct.unpack_from("<Hh", data, at + HOST_WORD_OFFSET)
        records.append((name, host_word, stored))
    return records


def time_stored(data, index):
    return struct.unpack_from("<h", data, index * RECORD_SIZE + TIME_STORED_OFFSET)[0]


def with_time(data, index, value):
    """The bank's bytes with record index's TimeStored replaced."""
    changed = bytearray(data)
    struct.pack_into("<h", changed, index * RECORD_SIZE + TIME_STORED_OFFSET, value)
    return bytes(changed)
