#!/usr/bin/env python3
"""A TDS 7.4 test server for the client tests: PRELOGIN with its encryption answers, TLS inside
PRELOGIN packets (for the login only or for everything) and TDS 8.0 strict (TLS first, ALPN
"tds/8.0"), LOGIN7 with SQL sign-in, and SQL batches answered from scripted replies. Its encoder is
its own, written from the protocol, so that real clients can check it before it judges ours.

Usage: VELMO_TDS_SERVER_PASSWORD=PW [VELMO_TDS_SERVER_ACCESS_TOKEN=T] tds_server.py --port P --user U
       [--database D] [--pid-file F] [--tls-dir DIR --tls PORT:POLICY:CERT ...]
The plain port supports no encryption. Each --tls port presents DIR/CERT.crt with DIR/CERT.key and
answers PRELOGIN by POLICY: "client" encrypts as the client asks (the login only for a client that
says off), "forced" requires encryption of every client. A --tls port also takes TDS 8.0 strict.
(the password comes through the environment, so that it never shows in the process list; with
VELMO_TDS_DEBUG set, every request the catalogue of catalogue.py cannot answer is printed)
"""
import argparse
import os
import re
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading

import catalogue

SERVER_NAME = "velmo-tds"
# Latin1_General_CI_AS: LCID 0x0409 with the case-insensitive, accent-sensitive flags, sort id 0x34.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

PKT_SQL_BATCH, PKT_RPC, PKT_REPLY, PKT_ATTENTION, PKT_LOGIN7, PKT_SSPI, PKT_PRELOGIN = 1, 3, 4, 6, 16, 17, 18
ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3
# The server's handshake flights go out in PRELOGIN packets this small, so that a flight spans
# several packets and a record (a certificate) spans packets too.
HANDSHAKE_PACKET_PAYLOAD = 333

DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20


def us(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    return bytes([len(text)]) + us(text)


def us_varchar(text):
    return struct.pack("<H", len(text)) + us(text)


# ---------------------------------------------------------------------------------------------
# Column types: each knows its TYPE_INFO and how one value is written in a ROW token.

class IntN:
    def __init__(self, size):
        self.size = size

    def type_info(self):
        return bytes([0x26, self.size])

    def value(self, v):
        if v is None:
            return b"\x00"
        fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[self.size]
        return bytes([self.size]) + struct.pack(fmt, v)


class BitN:
    def type_info(self):
        return bytes([0x68, 1])

    def value(self, v):
        return b"\x00" if v is None else bytes([1, 1 if v else 0])


class FloatN:
    def __init__(self, size=8):
        self.size = size

    def type_info(self):
        return bytes([0x6D, self.size])

    def value(self, v):
        return b"\x00" if v is None else bytes([self.size]) + struct.pack("<f" if self.size == 4 else "<d", v)


class NVarChar:
    def __init__(self, chars=4000):
        self.chars = chars

    def type_info(self):
        return bytes([0xE7]) + struct.pack("<H", self.chars * 2) + COLLATION

    def value(self, v):
        if v is None:
            return b"\xff\xff"
        data = us(v)
        return struct.pack("<H", len(data)) + data


class NChar(NVarChar):
    def type_info(self):
        return bytes([0xEF]) + struct.pack("<H", self.chars * 2) + COLLATION


class VarChar:
    def __init__(self, size=8000):
        self.size = size

    def type_info(self):
        return bytes([0xA7]) + struct.pack("<H", self.size) + COLLATION

    def value(self, v):
        if v is None:
            return b"\xff\xff"
        data = v.encode("cp1252")
        return struct.pack("<H", len(data)) + data


class VarCharIn(VarChar):
    """varchar in another collation: the locale (and sort id) pick the code page of its bytes."""

    def __init__(self, codec, lcid, sort_id=0, size=100):
        super().__init__(size)
        self.codec, self.collation = codec, struct.pack("<I", lcid | 0x00D00000) + bytes([sort_id])

    def type_info(self):
        return bytes([0xA7]) + struct.pack("<H", self.size) + self.collation

    def value(self, v):
        if v is None:
            return b"\xff\xff"
        data = v if isinstance(v, bytes) else v.encode(self.codec)
        return struct.pack("<H", len(data)) + data


# Text in the code pages of other collations: Japanese, Cyrillic, Simplified Chinese, Korean,
# Traditional Chinese, Greek chosen by its sort id, Thai, and Latin1_General_CI_AS (windows-1252).
CODE_PAGE_COLUMNS = [("ja", VarCharIn("shift_jis", 0x0411)), ("ru", VarCharIn("cp1251", 0x0419)),
                     ("zh", VarCharIn("gb18030", 0x0804)), ("ko", VarCharIn("cp949", 0x0412)),
                     ("tw", VarCharIn("cp950", 0x0404)), ("el", VarCharIn("cp1253", 0x0409, 112)),
                     ("th", VarCharIn("cp874", 0x041E)), ("fr", VarChar(100))]
CODE_PAGE_ROWS = [["日本語", "Привет", "中文", "한국어", "繁體", "Αθήνα", "ภาษาไทย", "café €"]]


class VarBinary:
    def __init__(self, size=8000):
        self.size = size

    def type_info(self):
        return bytes([0xA5]) + struct.pack("<H", self.size)

    def value(self, v):
        if v is None:
            return b"\xff\xff"
        return struct.pack("<H", len(v)) + v


class Fixed:
    """A fixed-length type: the type byte alone, the value's bytes without a length."""

    def __init__(self, type_byte, encode):
        self.type_byte, self.encode = type_byte, encode

    def type_info(self):
        return bytes([self.type_byte])

    def value(self, v):
        return self.encode(v)


class Sized:
    """A one-byte-length type: TYPE_INFO is the type byte, its extra bytes; a value its bytes."""

    def __init__(self, type_info, encode):
        self.info, self.encode = type_info, encode

    def type_info(self):
        return self.info

    def value(self, v):
        if v is None:
            return b"\x00"
        data = self.encode(v)
        return bytes([len(data)]) + data


class Plp:
    """A max type: the value in chunks of a partially length-prefixed stream."""

    def __init__(self, type_info, encode, chunk=7):
        self.info, self.encode, self.chunk = type_info, encode, chunk

    def type_info(self):
        return self.info

    def value(self, v):
        if v is None:
            return b"\xff" * 8
        data = self.encode(v)
        out = bytearray(struct.pack("<Q", len(data)))
        for i in range(0, len(data), self.chunk):
            part = data[i:i + self.chunk]
            out += struct.pack("<I", len(part)) + part
        return bytes(out + struct.pack("<I", 0))


class Variant:
    def type_info(self):
        return bytes([0x62]) + struct.pack("<I", 8016)

    def value(self, v):
        if v is None:
            return struct.pack("<I", 0)
        base, props, data = v
        body = bytes([base, len(props)]) + props + data
        return struct.pack("<I", len(body)) + body


def days_since_0001(y, m, d):
    import datetime
    return (datetime.date(y, m, d) - datetime.date(1, 1, 1)).days


def numeric_bytes(text, scale):
    neg = text.startswith("-")
    digits = text.lstrip("-").replace(".", "")
    mag = int(digits)
    return bytes([0 if neg else 1]) + mag.to_bytes(16, "little")


def money8(ten_thousandths):
    v = ten_thousandths & 0xFFFFFFFFFFFFFFFF
    return struct.pack("<II", v >> 32, v & 0xFFFFFFFF)


def time_bytes(increments, width):
    return increments.to_bytes(width, "little")


ALL_TYPES = [
    ("tinyint", Fixed(0x30, lambda v: struct.pack("<B", v))),
    ("bit", Fixed(0x32, lambda v: bytes([v]))),
    ("smallint", Fixed(0x34, lambda v: struct.pack("<h", v))),
    ("int", Fixed(0x38, lambda v: struct.pack("<i", v))),
    ("bigint", Fixed(0x7F, lambda v: struct.pack("<q", v))),
    ("real", Fixed(0x3B, lambda v: struct.pack("<f", v))),
    ("float", Fixed(0x3E, lambda v: struct.pack("<d", v))),
    ("money", Fixed(0x3C, money8)),
    ("smallmoney", Fixed(0x7A, lambda v: struct.pack("<i", v))),
    ("datetime", Fixed(0x3D, lambda v: struct.pack("<iI", *v))),
    ("smalldatetime", Fixed(0x3A, lambda v: struct.pack("<HH", *v))),
    ("decimal", Sized(bytes([0x6A, 17, 18, 4]), lambda v: numeric_bytes(v, 4))),
    ("moneyn", Sized(bytes([0x6E, 8]), money8)),
    ("uniqueidentifier", Sized(bytes([0x24, 16]), lambda v: v)),
    ("date", Sized(bytes([0x28]), lambda v: days_since_0001(*v).to_bytes(3, "little"))),
    ("time", Sized(bytes([0x29, 7]), lambda v: time_bytes(v, 5))),
    ("datetime2", Sized(bytes([0x2A, 3]), lambda v: time_bytes(v[0], 4) + days_since_0001(*v[1]).to_bytes(3, "little"))),
    ("datetimeoffset", Sized(bytes([0x2B, 0]), lambda v: time_bytes(v[0], 3) + days_since_0001(*v[1]).to_bytes(3, "little") +
                                struct.pack("<h", v[2]))),
    ("nvarchar_max", Plp(bytes([0xE7, 0xFF, 0xFF]) + COLLATION, us)),
    ("varbinary_max", Plp(bytes([0xA5, 0xFF, 0xFF]), lambda v: v)),
    ("xml", Plp(bytes([0xF1, 0]), us)),
    ("nchar", NChar(3)),
    ("variant", Variant()),
]

GUID = bytes(range(16))
LONG_TEXT = "ünïcødé " * 300  # longer than any packet: straddles them in 7-byte chunks
ALL_ROWS = [
    [255, 1, -2, 2147483647, -5, 1.5, -2.25, -12345678, 99, (45000, 300 * 3661), (45000, 61),
     "-12345678901234.5678", 10000, GUID, (2024, 2, 29), 10 ** 7 * 3723 + 1234567, (3600 * 1000 + 5, (1999, 12, 31)),
     (3600 * 5, (2000, 1, 1), -90), LONG_TEXT, bytes(range(256)) * 3, "<a b=\"1\">x</a>", "ab ",
     (0x38, b"", struct.pack("<i", 77))],
]
NULLABLE_TYPES = [c for c in ALL_TYPES if not isinstance(c[1], Fixed)]
# A table column of one of these types that holds only NULLs is answered with its own type; a
# value stored there (a literal's text) is answered as nvarchar, as before.
TYPED_NULL_COLUMNS = {name: dict(ALL_TYPES)[name] for name in ("decimal", "date", "time", "datetime2",
                                                                  "datetimeoffset", "xml")} | \
    {"varbinary": dict(ALL_TYPES)["varbinary_max"], "smalldatetime": Sized(bytes([0x6F, 4]), lambda v: v)}


def nbc_result(columns, rows):
    """Rows as NBCROW tokens: a bitmap of NULL columns, then the other values."""
    out = bytearray(tok_colmetadata(columns))
    for row in rows:
        bitmap = bytearray((len(columns) + 7) // 8)
        values = bytearray()
        for i, ((_, ctype), v) in enumerate(zip(columns, row)):
            if v is None:
                bitmap[i // 8] |= 1 << (i % 8)
            else:
                values += ctype.value(v)
        out += bytes([0xD2]) + bitmap + values
    return bytes(out + tok_done(DONE_MORE, len(rows)))


# ---------------------------------------------------------------------------------------------
# Tokens

def tok_colmetadata(columns):
    out = bytearray([0x81]) + struct.pack("<H", len(columns))
    for name, ctype in columns:
        out += struct.pack("<IH", 0, 0x0001 | 0x0008)  # nullable, updatable unknown
        out += ctype.type_info()
        out += b_varchar(name)
    return bytes(out)


def tok_row(columns, row):
    out = bytearray([0xD1])
    for (_, ctype), v in zip(columns, row):
        out += ctype.value(v)
    return bytes(out)


def tok_done(status=0, count=None, token=0xFD, curcmd=0xC1):
    if count is not None:
        status |= DONE_COUNT
    return bytes([token]) + struct.pack("<HHQ", status, curcmd, count or 0)


def tok_message(token, number, state, klass, text, line=1, proc=""):
    body = struct.pack("<iBB", number, state, klass) + us_varchar(text) + b_varchar(SERVER_NAME) + \
        b_varchar(proc) + struct.pack("<i", line)
    return bytes([token]) + struct.pack("<H", len(body)) + body


def tok_error(number, state, klass, text, line=1):
    return tok_message(0xAA, number, state, klass, text, line)


def tok_info(number, text):
    return tok_message(0xAB, number, 1, 0, text)


def tok_envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return bytes([0xE3]) + struct.pack("<H", len(body)) + body


def env_text(kind, new, old=""):
    return tok_envchange(kind, b_varchar(new), b_varchar(old))


def tok_loginack(tds_version):
    body = bytes([1]) + struct.pack(">I", tds_version) + b_varchar("Velmo TDS test server") + \
        bytes([16, 0, 0, 1])
    return bytes([0xAD]) + struct.pack("<H", len(body)) + body


def result_set(columns, rows):
    out = bytearray(tok_colmetadata(columns))
    for r in rows:
        out += tok_row(columns, r)
    out += tok_done(DONE_MORE, len(rows))
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Scripted replies, keyed by the exact batch text, and generators for the rest.

MIXED = [("i", IntN(4)), ("big", IntN(8)), ("tiny", IntN(1)), ("small", IntN(2)), ("flag", BitN()),
         ("f", FloatN()), ("name", NVarChar(50)), ("code", VarChar(20)), ("bin", VarBinary(16))]
MIXED_ROWS = [
    [42, -9007199254740993, 255, -32768, True, 2.5, "héllo wörld ☃", "abc", b"\x00\x01\xfe"],
    [None, None, None, None, None, None, None, None, None],
    [-1, 2**63 - 1, 0, 32767, False, -0.125, "", "", b""],
]


def scripted(text):
    t = text.strip()
    low = t.lower()
    if low == "select 1":
        return result_set([("", IntN(4))], [[1]]) + tok_done(0, None)
    if low == "select mixed":
        return result_set(MIXED, MIXED_ROWS) + tok_done(0, None)
    if low == "select compute rows":
        # Rows, then a compute result (the SUM of column 1) of id 1 with its one row.
        meta = struct.pack("<HHB", 1, 1, 0) + bytes([0x4D]) + struct.pack("<HIH", 1, 0, 1) + IntN(8).type_info() + \
            b_varchar("sum")
        return tok_colmetadata([("n", IntN(4))]) + tok_row([("n", IntN(4))], [2]) + tok_row([("n", IntN(4))], [3]) + \
            bytes([0x88]) + meta + bytes([0xD3]) + struct.pack("<H", 1) + IntN(8).value(5) + \
            tok_done(DONE_MORE, 2) + tok_done(0, None)
    if low == "select compute again":
        # A compute row of an id set by an earlier response; then one of an id never set.
        return bytes([0xD3]) + struct.pack("<H", 1) + IntN(8).value(9) + tok_done(DONE_MORE, 0) + \
            result_set([("", IntN(4))], [[1]]) + tok_done(0, None)
    if low in ("select return value", "select bad return value"):
        # An output parameter's value after the procedure's result; a status of 7 is no status at all.
        value = bytes([0xAC]) + struct.pack("<H", 1) + b_varchar("@out") + bytes([1 if low.startswith("select return") else 7]) + \
            struct.pack("<IH", 0, 1) + IntN(4).type_info() + IntN(4).value(11)
        return result_set([("", IntN(4))], [[1]]) + bytes([0x79]) + struct.pack("<i", 0) + value + tok_done(0, None)
    if low == "select compute unknown":
        return bytes([0xD3]) + struct.pack("<H", 9) + IntN(8).value(9) + tok_done(0, None)
    if low == "select all types":
        return result_set(ALL_TYPES, ALL_ROWS) + tok_done(0, None)
    if low == "select money edges":
        # The ends of money and smallmoney, which no double holds exactly.
        cols = [("m", Fixed(0x3C, money8)), ("s", Fixed(0x7A, lambda v: struct.pack("<i", v)))]
        return result_set(cols, [[2 ** 63 - 1, 2 ** 31 - 1], [-2 ** 63, -2 ** 31], [1, -1]]) + tok_done(0, None)
    if low == "select null types":
        return result_set(NULLABLE_TYPES, [[None] * len(NULLABLE_TYPES)]) + \
            nbc_result(NULLABLE_TYPES, [[None] * len(NULLABLE_TYPES), [None, 5] + [None] * (len(NULLABLE_TYPES) - 2)]) + \
            tok_done(0, None)
    if low == "select bad token":
        return result_set([("a", IntN(4))], [[1]])[:-13] + b"\x42\x00\x00"
    if low == "select rare envchanges":
        # A distributed transaction enlisted, promoted (a 4-byte length, unlike the others), a user
        # name, a session state; then a row and the transaction defected.
        begin = tok_envchange(11, bytes([8]) + struct.pack("<Q", 77), b"\x00")
        promoted = tok_envchange(15, struct.pack("<I", 3) + b"abc", b"\x00")
        state = bytes([0xE4]) + struct.pack("<I", 7) + struct.pack("<IB", 1, 1) + b"\x00\x00"
        return begin + promoted + env_text(19, "someone") + state + result_set([("", IntN(4))], [[1]]) + tok_done(0, None)
    if low == "select defected":
        return tok_envchange(12, b"\x00", bytes([8]) + struct.pack("<Q", 77)) + result_set([("", IntN(4))], [[2]]) + \
            tok_done(0, None)
    if low == "select envchange 14":
        return tok_envchange(14, b"\x00", b"\x00") + tok_done(0, None)
    if low == "select short descriptor":
        return tok_envchange(8, bytes([4]) + b"\x01\x02\x03\x04", b"\x00") + tok_done(0, None)
    if low == "select broken utf16":
        # An unpaired high surrogate before "a".
        column = NVarChar(10)
        return tok_colmetadata([("t", column)]) + bytes([0xD1]) + struct.pack("<H", 4) + b"\x00\xd8a\x00" + \
            tok_done(DONE_MORE, 1) + tok_done(0, None)
    if low == "select huge fedauthinfo":
        # A token that announces 1 GiB and brings a few bytes: refused before anything is read.
        return bytes([0xEE]) + struct.pack("<I", 1 << 30) + b"\x00" * 16 + tok_done(0, None)
    if low == "select torn row":
        return tok_colmetadata([("a", NVarChar(10))]) + b"\xd1\x10\x00ab"
    if low == "select row without metadata":
        return b"\xd1\x04\x01\x00\x00\x00" + tok_done(0, 1)
    if low == "select code pages":
        return result_set(CODE_PAGE_COLUMNS, CODE_PAGE_ROWS) + tok_done(0, None)
    if low == "select broken shift_jis":
        return result_set([("ja", VarCharIn("shift_jis", 0x0411))], [[b"\x93"]]) + tok_done(0, None)
    if low == "select unknown collation":
        return result_set([("x", VarCharIn("ascii", 0x1234))], [["abc"]]) + tok_done(0, None)
    if low == "select two sets":
        return result_set([("a", IntN(4))], [[1], [2]]) + \
            result_set([("b", NVarChar(10))], [["x"]]) + tok_done(0, None)
    if low == "select empty":
        return result_set([("a", IntN(4))], []) + tok_done(0, None)
    if low == "update three":
        return tok_done(0, 3)
    if low == "select missing":
        return tok_error(208, 1, 16, "Invalid object name 'missing'.") + tok_done(DONE_ERROR)
    if low == "select then error":
        return result_set([("a", IntN(4))], [[7]]) + \
            tok_error(8134, 1, 16, "Divide by zero error encountered.") + tok_done(DONE_ERROR)
    if low == "print hello":
        return tok_info(0, "hello") + tok_done(0)
    if m := re.fullmatch(r"select (\d+) bench rows", low):
        return bench_rows(int(m.group(1)))
    m = re.fullmatch(r"select (\d+) rows", low)
    if m:
        n = int(m.group(1))
        cols = [("n", IntN(4)), ("label", NVarChar(30)), ("x", FloatN())]
        return generated_rows(cols, n) + tok_done(0, None)
    if m := re.fullmatch(r"use (\w+)", low):
        return env_text(1, m.group(1), "master") + tok_done(0)
    if low.startswith("set ") or low == "":
        return tok_done(0)
    return tok_error(102, 1, 15, f"Incorrect syntax near '{t[:30]}'.") + tok_done(DONE_ERROR)


def is_scripted(low):
    """The fixed texts the client tests send, answered as scripted whatever the session's state."""
    fixed = {"select 1", "select mixed", "select all types", "select null types", "select bad token",
             "select torn row", "select row without metadata", "select two sets", "select empty", "update three",
             "select missing", "select then error", "print hello", "select code pages",
             "select broken shift_jis", "select unknown collation", "select compute rows", "select compute again",
             "select compute unknown", "select return value", "select bad return value",
             "select huge fedauthinfo", "select rare envchanges", "select defected", "select envchange 14",
             "select short descriptor", "select broken utf16", "select money edges", "select fedauth nonce"}
    return low in fixed or re.fullmatch(r"select \d+ (bench )?rows|use \w+", low) is not None


BENCH_COLUMNS = [("id", IntN(4)), ("big", IntN(8)), ("small", IntN(2)), ("flag", BitN()), ("x", FloatN()),
                 ("name", NVarChar(40)), ("code", VarChar(20)), ("bin", VarBinary(8)), ("y", FloatN()),
                 ("note", NVarChar(40))]
_bench_cache = {}


def bench_rows(n):
    """A pre-encoded answer of n rows x 10 mixed columns, made once and replayed, so that a
    benchmark measures the client rather than this server."""
    if n not in _bench_cache:
        parts = [tok_colmetadata(BENCH_COLUMNS)]
        for i in range(n):
            parts.append(tok_row(BENCH_COLUMNS, [i, i * 1000003, i % 30000, i % 2 == 0, i / 3, f"name {i}",
                                                 "code", b"\x01\x02\x03\x04", -i / 7, None if i % 5 else "note"]))
        parts.append(tok_done(DONE_MORE, n) + tok_done(0, None))
        _bench_cache[n] = b"".join(parts)
    return _bench_cache[n]


# The transaction the scripted stalls begin.
STALLED_DESCRIPTOR = 0x0102030405060708


def generated_rows(cols, n):
    out = bytearray(tok_colmetadata(cols))
    for i in range(n):
        out += tok_row(cols, [i, f"row {i}", i / 2])
    out += tok_done(DONE_MORE, n)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# The connection

class Closed(Exception):
    pass


class Channel:
    """The session's byte stream: the socket itself, or TLS over it."""

    def __init__(self, sock):
        self.sock = sock
        self.tls = None

    def recv(self, n):
        if self.tls is None:
            return self.sock.recv(n)
        while True:
            try:
                return self.tls.read(n)
            except ssl.SSLWantReadError:
                data = self.sock.recv(65536)
                if not data:
                    return b""
                self.incoming.write(data)
            except ssl.SSLZeroReturnError:
                return b""

    def sendall(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        self.sock.sendall(self.outgoing.read())

    def handshake(self, context, inside_prelogin):
        """Runs the server side of a TLS handshake; inside PRELOGIN packets for TDS 7.x, straight
        on the socket for TDS 8.0 strict."""
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                done = False
            flight = self.outgoing.read()
            if flight and inside_prelogin:
                room, packets = HANDSHAKE_PACKET_PAYLOAD, bytearray()
                for i in range(0, len(flight), room):
                    chunk = flight[i:i + room]
                    last = i + room >= len(flight)
                    packets += struct.pack(">BBHHBB", PKT_PRELOGIN, 1 if last else 0, len(chunk) + 8, 0, 0, 0) + chunk
                self.sock.sendall(bytes(packets))
            elif flight:
                self.sock.sendall(flight)
            if done:
                break
            if inside_prelogin:
                header = self.exact(8)
                if header[0] != PKT_PRELOGIN:
                    raise Closed()
                self.incoming.write(self.exact(struct.unpack(">H", header[2:4])[0] - 8))
            else:
                data = self.sock.recv(65536)
                if not data:
                    raise Closed()
                self.incoming.write(data)
        self.tls = tls

    def exact(self, n):
        return read_exact(self.sock.recv, n)


def read_exact(recv, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = recv(n - len(buf))
        if not chunk:
            raise Closed()
        buf += chunk
    return bytes(buf)


def tls_contexts(directory, name):
    """The TDS 7.x context (TLS 1.2, as the protocol carries it inside PRELOGIN) and the TDS 8.0
    strict one (TLS 1.3, ALPN "tds/8.0")."""
    inside = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    inside.minimum_version = inside.maximum_version = ssl.TLSVersion.TLSv1_2
    strict = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    strict.minimum_version = ssl.TLSVersion.TLSv1_3
    strict.set_alpn_protocols(["tds/8.0"])
    for context in (inside, strict):
        context.load_cert_chain(os.path.join(directory, name + ".crt"), os.path.join(directory, name + ".key"))
        context.num_tickets = 0
    return inside, strict


def encryption_answer(policy, client):
    if policy is None:
        return ENCRYPT_NOT_SUP
    if policy == "forced":
        return ENCRYPT_REQ
    return ENCRYPT_ON if client == ENCRYPT_REQ else client


def prelogin_encryption(payload):
    at = 0
    while at + 5 <= len(payload) and payload[at] != 0xFF:
        token, offset, length = payload[at], *struct.unpack(">HH", payload[at + 1:at + 5])
        if token == 1 and length >= 1 and offset < len(payload):
            return payload[offset]
        at += 5
    return ENCRYPT_OFF



# ---------------------------------------------------------------------------------------------
# Windows sign-in by NTLMv2: the server's challenge and its check of the client's answer. The
# Windows account is the SQL login's user of the domain WINDOWS_DOMAIN, with the same password.

WINDOWS_DOMAIN = "VELMO"
NTLM_SIGNATURE = b"NTLMSSP\x00"


def md4(data):
    """MD4 (RFC 1320): the NT password hash, which hashlib no longer offers under OpenSSL 3."""
    def rotl(x, s):
        x &= 0xFFFFFFFF
        return (x << s | x >> (32 - s)) & 0xFFFFFFFF
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    m = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    for block in range(0, len(m), 64):
        x = struct.unpack("<16I", m[block:block + 64])
        a, b, c, d = h
        for i in range(16):
            a, b, c, d = d, rotl(a + ((b & c) | (~b & d)) + x[i], (3, 7, 11, 19)[i % 4]), b, c
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            a, b, c, d = d, rotl(a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5A827999, (3, 5, 9, 13)[i % 4]), b, c
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            a, b, c, d = d, rotl(a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1, (3, 9, 11, 15)[i % 4]), b, c
        h = [(v + w) & 0xFFFFFFFF for v, w in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h)


def hmac_md5(key, data):
    import hmac
    return hmac.new(key, data, "md5").digest()


def ntlm_challenge(server_challenge):
    """A CHALLENGE message naming the domain and this server in its target information."""
    name = us(WINDOWS_DOMAIN)
    info = b"".join(struct.pack("<HH", k, len(v)) + v for k, v in ((2, name), (1, us("VELMO-TDS")))) + b"\x00" * 4
    flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000 | \
        0x20000000 | 0x80000000
    head = NTLM_SIGNATURE + struct.pack("<I", 2) + struct.pack("<HHI", len(name), len(name), 48) + \
        struct.pack("<I", flags) + server_challenge + b"\x00" * 8 + struct.pack("<HHI", len(info), len(info), 48 + len(name))
    return head + name + info


def ntlm_field(message, at):
    n, _, offset = struct.unpack("<HHI", message[at:at + 8])
    return message[offset:offset + n]


def ntlm_check(message, server_challenge, user, password):
    """The Windows account an AUTHENTICATE message proves, or None."""
    if message[:8] != NTLM_SIGNATURE or struct.unpack("<I", message[8:12])[0] != 3:
        return None
    nt = ntlm_field(message, 20)
    domain = ntlm_field(message, 28).decode("utf-16-le")
    name = ntlm_field(message, 36).decode("utf-16-le")
    if len(nt) < 16 + 28 or name.lower() != user.lower() or domain.upper() != WINDOWS_DOMAIN:
        return None
    key = hmac_md5(md4(password.encode("utf-16-le")), (name.upper() + domain).encode("utf-16-le"))
    if hmac_md5(key, server_challenge + nt[16:]) != nt[:16]:
        return None
    return f"{domain}\\{name}"


def ntlm_target(message):
    """The service name an AUTHENTICATE message was made for (MsvAvTargetName in its NTLMv2
    blob), or None when it names none."""
    blob = ntlm_field(message, 20)[16 + 28:]
    at = 0
    while at + 4 <= len(blob):
        kind, n = struct.unpack("<HH", blob[at:at + 4])
        if kind == 0:
            break
        if kind == 9:
            return blob[at + 4:at + 4 + n].decode("utf-16-le", "replace")
        at += 4 + n
    return None


class Session(socketserver.BaseRequestHandler):
    def setup(self):
        self.packet_size = 4096
        self.tds_version = 0x74000004
        self.last_status = 0
        self.state = None
        self.nonce = self.login_nonce = None
        self.io = Channel(self.request)
        # Answers go out at once, as a server's do, rather than wait for the client's delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def read_exact(self, n):
        return read_exact(self.io.recv, n)

    def read_message(self):
        payload = bytearray()
        first_status = None
        while True:
            header = self.read_exact(8)
            ptype, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            if length < 8:
                raise Closed()
            if first_status is None:
                first_status = status
            payload += self.read_exact(length - 8)
            if status & 0x01:
                self.last_status = first_status
                return ptype, bytes(payload)

    def kill(self):
        """KILL from another session: the connection ends at once."""
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send_message(self, ptype, payload, final=True):
        room = self.packet_size - 8
        chunks = [payload[i:i + room] for i in range(0, len(payload), room)] or [b""]
        out = bytearray()
        for i, chunk in enumerate(chunks):
            last = final and i == len(chunks) - 1
            out += struct.pack(">BBHHBB", ptype, 1 if last else 0, len(chunk) + 8, 0, (i + 1) % 256, 0)
            out += chunk
        self.io.sendall(bytes(out))

    def handle(self):
        try:
            contexts = self.server.tls_contexts
            strict = contexts is not None and self.request.recv(1, socket.MSG_PEEK) == b"\x16"
            if strict:
                # TDS 8.0: TLS before any TDS byte, and only for a client that names the protocol.
                self.io.handshake(contexts[1], inside_prelogin=False)
                if self.io.tls.selected_alpn_protocol() != "tds/8.0":
                    return
            ptype, payload = self.read_message()
            if ptype != PKT_PRELOGIN:
                return
            asked = prelogin_encryption(payload)
            answer = ENCRYPT_REQ if strict else encryption_answer(self.server.policy, asked)
            # This server is the instance VELMO: another name is answered 0x01, "not this one".
            instance = prelogin_option(payload, 2).split(b"\x00")[0]
            # A client that signs in with a token gets a nonce to send back with it.
            self.nonce = os.urandom(32) if prelogin_option(payload, 6)[:1] == b"\x01" else None
            self.send_message(PKT_REPLY, prelogin_reply(answer, b"" if instance.upper() in (b"", b"VELMO") else b"\x01",
                                                        self.nonce))
            login_only = False
            if not strict:
                if answer == ENCRYPT_REQ and asked == ENCRYPT_NOT_SUP:
                    return  # a server that requires encryption ends a client that cannot
                if answer != ENCRYPT_NOT_SUP and asked != ENCRYPT_NOT_SUP:
                    self.io.handshake(contexts[0], inside_prelogin=True)
                    login_only = answer == ENCRYPT_OFF
            ptype, payload = self.read_message()
            if login_only:
                self.io.tls = None  # the login only: its answer and everything after go in the clear
            if ptype != PKT_LOGIN7 or not self.login(payload):
                return
            while True:
                ptype, payload = self.read_message()
                prefix = b""
                if self.last_status & 0x08 and ptype in (PKT_SQL_BATCH, PKT_RPC):
                    # The client asks for a reset before this request (sp_reset_connection).
                    catalogue.reset_session(self.state)
                    prefix = tok_envchange(18, b"\x00", b"\x00")
                if ptype == PKT_SQL_BATCH:
                    original = batch_text(payload)
                    text = original.strip().lower()
                    catalogue.log(self.state, original)
                    answer = None
                    if not text.startswith(("stall", "wait ", "waitfor")):
                        outcomes = guarded_request(self.state, original, [])
                        if not is_scripted(text):
                            answer = outcome_tokens(outcomes, False)
                    if answer is not None:
                        self.send_message(PKT_REPLY, prefix + answer)
                    elif text.startswith("waitfor"):
                        self.stall("stall")
                    elif text.startswith("stall") or text.startswith("wait "):
                        self.stall(text)
                    elif text == "select fedauth nonce":
                        # The nonce this server sent in its PRELOGIN answer, and the one the
                        # token sign-in brought back (empty when none).
                        column = NVarChar(64)
                        sent, back = (self.nonce or b"").hex(), (self.login_nonce or b"").hex()
                        self.send_message(PKT_REPLY, result_set([("sent", column), ("back", column)], [[sent, back]]) +
                                          tok_done(0, None))
                    elif text == "select torn packet":
                        # A header that promises more than ever comes, then the connection ends.
                        self.io.sendall(struct.pack(">BBHHBB", PKT_REPLY, 1, 200, 0, 1, 0) + b"\x81\x01\x00")
                        return
                    else:
                        self.send_message(PKT_REPLY, scripted(text))
                elif ptype == PKT_RPC:
                    stmt, params = rpc_call(payload)
                    catalogue.log(self.state, stmt if stmt is not None else "[rpc]")
                    answer = None if stmt is None else outcome_tokens(guarded_request(self.state, stmt, params), True)
                    self.send_message(PKT_REPLY, prefix + (answer if answer is not None else rpc_reply(payload)))
                elif ptype == PKT_ATTENTION:
                    self.send_message(PKT_REPLY, tok_done(DONE_ATTN))
                else:
                    self.send_message(PKT_REPLY, tok_error(16, 1, 16, "unsupported request") +
                                      tok_done(DONE_ERROR))
        except (Closed, ConnectionError, OSError, ssl.SSLError):
            pass
        finally:
            if self.state is not None:
                catalogue.rollback(self.state)
                with catalogue.LOCK:
                    catalogue.SESSIONS.pop(self.state.spid, None)

    def stall(self, text):
        """Answers that stop until the client sends an attention, then acknowledge it in one of
        the ways a server may."""
        cols = [("n", IntN(4)), ("label", NVarChar(30)), ("x", FloatN())]
        if m := re.fullmatch(r"wait (\d+)ms", text):
            # Answers only after a delay, unless an attention comes first.
            self.request.settimeout(int(m.group(1)) / 1000)
            try:
                ptype, _ = self.read_message()
            except socket.timeout:
                self.request.settimeout(None)
                self.send_message(PKT_REPLY, scripted("select 1"))
                return
            self.request.settimeout(None)
            if ptype == PKT_ATTENTION:
                self.send_message(PKT_REPLY, tok_done(DONE_ATTN))
            return
        began = tok_envchange(catalogue.BEGAN, bytes([8]) + struct.pack("<Q", STALLED_DESCRIPTOR), b"\x00")
        if m := re.fullmatch(r"stall cut at (\d+)( ack apart)?", text):
            self.stall_cut(began, int(m.group(1)), m.group(2) is not None)
            return
        rest = tok_done(DONE_ATTN)
        if text in ("stall after begin", "stall inside a row"):
            # The session holds the transaction it says began, past the attention (as a server
            # without XACT_ABORT does), so @@TRANCOUNT and a later COMMIT agree with the token.
            catalogue.begin(self.state)
            self.state.descriptor = STALLED_DESCRIPTOR
        if text == "stall after begin":
            # The batch began a transaction after its rows, then waits.
            self.send_message(PKT_REPLY, generated_rows(cols, 50) + began, final=False)
        elif text == "stall inside a row":
            # It began one, and stops inside a row whose text, read from there on, would look
            # like a commit and the acknowledgement.
            label = tok_envchange(catalogue.COMMITTED, b"\x00", bytes([8]) + struct.pack("<Q", STALLED_DESCRIPTOR)) + \
                tok_done(DONE_ATTN) + b"\x00"
            rows = b"".join(tok_row(cols, [i, f"row {i}", 0.0]) for i in range(2))
            head = bytes([0xD1]) + cols[0][1].value(2) + struct.pack("<H", len(label))
            self.send_message(PKT_REPLY, began + tok_colmetadata(cols) + rows + head, final=False)
            rest = label + cols[2][1].value(0.0) + tok_done(DONE_ATTN)
        elif text != "stall":
            self.send_message(PKT_REPLY, generated_rows(cols, 50)[:-13], final=False)
        ptype, _ = self.read_message()
        if ptype != PKT_ATTENTION:
            return
        if text in ("stall", "stall after rows", "stall after begin", "stall inside a row"):
            self.send_message(PKT_REPLY, rest)
        elif text == "stall then error":
            # The interrupted response's own error comes before the acknowledgement.
            self.send_message(PKT_REPLY, tok_error(3621, 0, 16, "The statement has been terminated.") +
                              tok_done(DONE_ERROR | DONE_MORE) + tok_done(DONE_ATTN))
        elif text == "stall separate ack":
            self.send_message(PKT_REPLY, tok_error(3621, 0, 16, "The statement has been terminated.") +
                              tok_done(DONE_ERROR))
            self.send_message(PKT_REPLY, tok_done(DONE_ATTN))
        elif text == "stall more rows":
            self.send_message(PKT_REPLY, b"".join(tok_row(cols, [i, "late", 0.0]) for i in range(20)) +
                              tok_done(DONE_MORE | DONE_COUNT, 70) + tok_done(DONE_ATTN))
        elif text == "stall unknown token":
            # A token no client can size, its message ended, then the acknowledgement apart.
            self.send_message(PKT_REPLY, bytes([0x01, 0x20]) + tok_done(DONE_ERROR))
            self.send_message(PKT_REPLY, tok_done(DONE_ATTN))
        elif text == "stall never ack":
            pass  # the client has to give up on its own bound

    def stall_cut(self, began, at, ack_apart):
        """An answer whose row values hold the bytes of a commit and an acknowledgement, sent up to
        byte `at` after its first row and held there until the attention (or whole when `at` is
        past its end). Then the token the cut fell in
        is finished and acknowledged; or, with `ack_apart`, the whole answer is finished, as by a
        server that ended the batch before the attention came, and acknowledged in a message of
        its own."""
        if self.state.descriptor != STALLED_DESCRIPTOR:
            catalogue.begin(self.state)
            self.state.descriptor = STALLED_DESCRIPTOR
        fake = tok_envchange(catalogue.COMMITTED, b"\x00", bytes([8]) + struct.pack("<Q", STALLED_DESCRIPTOR)) + \
            tok_done(DONE_ATTN)
        text_column = NVarChar(30)
        fake_text = (tok_done(DONE_ATTN) + b"\x00").decode("utf-16-le")
        # A max column too, its value in chunks of 7 bytes: a cut falls inside chunk headers.
        plp_column = Plp(bytes([0xA5, 0xFF, 0xFF]), lambda v: v, chunk=7)
        cols = [("n", IntN(4)), ("b", VarBinary(64)), ("t", text_column), ("p", plp_column)]
        tokens = [began, tok_colmetadata(cols), tok_row(cols, [1, b"", "a", b""]),
                  tok_row(cols, [2, fake, "b", fake]),
                  # An NBCROW: the second column NULL by its bitmap.
                  bytes([0xD2, 0b0010]) + IntN(4).value(3) + text_column.value(fake_text) + plp_column.value(fake),
                  tok_done(DONE_COUNT, 3)]
        answer = b"".join(tokens)
        # Counted from the end of the first row, which the caller reads before it stops.
        at += sum(len(token) for token in tokens[:3])
        if at >= len(answer):
            self.send_message(PKT_REPLY, answer)
            return
        self.send_message(PKT_REPLY, answer[:at], final=False)
        ptype, _ = self.read_message()
        if ptype != PKT_ATTENTION:
            return
        if ack_apart:
            self.send_message(PKT_REPLY, answer[at:])
            self.send_message(PKT_REPLY, tok_done(DONE_ATTN))
            return
        end = 0
        for token in tokens:
            end += len(token)
            if end >= at:
                break
        self.send_message(PKT_REPLY, answer[at:end] + tok_done(DONE_ATTN))

    def login(self, p):
        fields = parse_login7(p)
        requested = struct.unpack("<I", p[8:12])[0]
        if requested:
            self.packet_size = max(512, min(requested, 32767))
        cfg = self.server.config
        if fields["sspi"] is not None:
            return self.windows_login(fields, cfg)
        federated = fields["token"] is not None
        self.login_nonce = fields["nonce"]
        if federated and fields["token"] != cfg.access_token:
            self.send_message(PKT_REPLY, tok_error(
                18456, 1, 14, "Login failed for user '<token-identified principal>'.") + tok_done(DONE_ERROR))
            return False
        if not federated and (fields["user"] != cfg.user or fields["password"] != cfg.password):
            self.send_message(PKT_REPLY, tok_error(
                18456, 1, 14, f"Login failed for user '{fields['user']}'.") + tok_done(DONE_ERROR))
            return False
        return self.signed_in(fields, cfg, federated)

    def windows_login(self, fields, cfg):
        """NTLM: the client's NEGOTIATE came in the login; one CHALLENGE, one AUTHENTICATE. A login
        for the database "no-sspi" is refused without a challenge, one for "no-challenge" gets none.
        A database whose name ends in "_service_bound" takes only an answer made for this server:
        one that names its service, "MSSQLSvc/" + localhost or 127.0.0.1 + ":" + the port dialled."""
        untrusted = tok_error(18452, 1, 14, "Login failed. The login is from an untrusted domain and cannot be used "
                                            "with Integrated authentication.") + tok_done(DONE_ERROR)
        if fields["database"] == "no-sspi" or fields["sspi"][:8] != NTLM_SIGNATURE:
            self.send_message(PKT_REPLY, untrusted)
            return False
        if fields["database"] == "no-challenge":
            self.send_message(PKT_REPLY, tok_done(0))
            return False
        server_challenge = os.urandom(8)
        challenge = ntlm_challenge(server_challenge)
        self.send_message(PKT_REPLY, bytes([0xED]) + struct.pack("<H", len(challenge)) + challenge)
        ptype, answer = self.read_message()
        if ptype not in (PKT_LOGIN7, PKT_SSPI) or ntlm_check(answer, server_challenge, cfg.user, cfg.password) is None:
            self.send_message(PKT_REPLY, untrusted)
            return False
        port = self.request.getsockname()[1]
        if fields["database"].lower().endswith("_service_bound") and \
                ntlm_target(answer) not in (f"MSSQLSvc/{host}:{port}" for host in ("localhost", "127.0.0.1")):
            self.send_message(PKT_REPLY, untrusted)
            return False
        return self.signed_in(fields, cfg, False)

    def signed_in(self, fields, cfg, federated):
        database = fields["database"] or cfg.database
        if database in ("routed", "routed with error"):
            # A redirection to another address, as a server of an availability group sends it.
            target = us("replica.velmo.test")
            body = bytes([20]) + struct.pack("<HBHH", 5 + len(target), 0, 14330, len(target) // 2) + target + b"\x00\x00"
            error = tok_error(18456, 1, 14, f"Login failed for user '{fields['user']}'.") if database.endswith("error") else b""
            self.send_message(PKT_REPLY, bytes([0xE3]) + struct.pack("<H", len(body)) + body + error +
                              tok_loginack(self.tds_version) + tok_done(0))
            return False
        if database == "no-done":
            # An acknowledged sign-in whose answer never closes with DONE.
            self.send_message(PKT_REPLY, tok_loginack(self.tds_version) +
                              tok_done(0, token=0xFF) + tok_done(0, token=0xFE))
            return False
        if not catalogue.accepts_database(database, cfg.database):
            self.send_message(PKT_REPLY, tok_error(
                4060, 1, 11, f'Cannot open database "{database}" requested by the login. The login failed.') +
                tok_done(DONE_ERROR))
            return False
        reply = env_text(1, database, "master") + \
            tok_info(5701, f"Changed database context to '{database}'.") + \
            tok_envchange(7, bytes([5]) + COLLATION, b"\x00") + \
            env_text(2, "us_english") + \
            tok_info(5703, "Changed language setting to us_english.") + \
            tok_loginack(self.tds_version) + \
            (bytes([0xAE, 0x02]) + struct.pack("<I", 0) + b"\xff" if federated else b"") + \
            env_text(4, str(self.packet_size), "4096") + tok_done(0)
        self.send_message(PKT_REPLY, reply)
        self.state = catalogue.State(database, catalogue.new_spid())
        self.state.encrypted = self.io.tls is not None
        with catalogue.LOCK:
            catalogue.SESSIONS[self.state.spid] = self
        catalogue.log(self.state, "[login]")
        return True


def parse_login7(p):
    def field(at):
        off, n = struct.unpack("<HH", p[at:at + 4])
        return p[off:off + 2 * n]

    password = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) for b in field(44))
    fields = {"user": field(40).decode("utf-16-le"), "password": password.decode("utf-16-le"),
              "database": field(68).decode("utf-16-le"), "token": None, "sspi": None, "nonce": None}
    if p[25] & 0x80:  # integrated security: the SSPI field holds bytes, not text
        off, n = struct.unpack("<HH", p[78:82])
        fields["sspi"] = p[off:off + n]
    if p[27] & 0x10:  # a feature extension: look for FEDAUTH with a security token
        at = struct.unpack("<I", p[struct.unpack("<H", p[56:58])[0]:][:4])[0]
        while at < len(p) and p[at] != 0xFF:
            feature, n = p[at], struct.unpack("<I", p[at + 1:at + 5])[0]
            data = p[at + 5:at + 5 + n]
            if feature == 0x02 and data and data[0] >> 1 == 0x01:
                size = struct.unpack("<I", data[1:5])[0]
                fields["token"] = data[5:5 + size].decode("utf-16-le")
                fields["nonce"] = data[5 + size:5 + size + 32] or None
            at += 5 + n
    return fields


def column_type(type_name, values):
    t = (type_name or "nvarchar").lower()
    if t in ("int", "bigint", "smallint", "tinyint"):
        return IntN({"int": 4, "bigint": 8, "smallint": 2, "tinyint": 1}[t])
    if t == "bit":
        return BitN()
    if t == "float":
        return FloatN()
    if t == "real":
        return FloatN(4)
    if t == "varchar":
        return VarChar()
    if t in ("geometry", "geography", "image"):
        # A spatial column is read as CAST(column AS varbinary(max)), its binary form; an image's
        # bytes are answered as varbinary(max) too.
        return Plp(bytes([0xA5, 0xFF, 0xFF]), lambda v: v)
    if t == "sql_variant":
        return Variant()
    if t in TYPED_NULL_COLUMNS and all(v is None for v in values):
        return TYPED_NULL_COLUMNS[t]
    if any(isinstance(v, str) and len(v) > 4000 for v in values):
        return Plp(bytes([0xE7, 0xFF, 0xFF]) + COLLATION, us, chunk=8000)
    return NVarChar()


def guarded_request(state, text, params):
    """A text the catalogue cannot read is a syntax error, never a dropped connection."""
    try:
        r = catalogue.run_request(state, text, params)
        if r is None and os.environ.get("VELMO_TDS_DEBUG"):
            print("unanswered:", repr(text), params, file=sys.stderr, flush=True)
        return r
    except catalogue.Refused as e:
        return [catalogue.Outcome(error=e.error)]
    except (ValueError, AttributeError, TypeError, IndexError) as e:
        return [catalogue.Outcome(error=(102, f"Incorrect syntax near '{text[:30]}' ({type(e).__name__})."))]


def outcome_tokens(outcomes, in_proc):
    """The reply to a request of the driver, as a batch or as a call of sp_executesql."""
    if outcomes is None:
        return None
    done_token = 0xFF if in_proc else 0xFD
    out = bytearray()
    for o in outcomes:
        if o.error:
            out += tok_error(o.error[0], 1, 16, o.error[1]) + tok_done(DONE_ERROR | DONE_MORE, token=done_token)
            break
        if o.database is not None:
            out += env_text(1, o.database[0], o.database[1])
        if o.transaction is not None:
            kind, descriptor = o.transaction
            value = bytes([8]) + struct.pack("<Q", descriptor)
            out += tok_envchange(kind, value, b"\x00") if kind == catalogue.BEGAN else \
                tok_envchange(kind, b"\x00", value)
        if o.columns is not None:
            cols = [(name, column_type(t, [r[i] for r in o.rows])) for i, (name, t) in enumerate(o.columns)]
            out += tok_colmetadata(cols)
            for r in o.rows:
                out += tok_row(cols, r)
            out += tok_done(DONE_MORE, len(o.rows), token=done_token)
        elif o.count is not None:
            for n in o.trigger_counts:  # the statements the trigger ran
                out += tok_done(DONE_MORE, n, token=0xFF)
            out += tok_done(DONE_MORE, o.count, token=done_token)
        else:
            out += tok_done(DONE_MORE, token=done_token)
    if in_proc:
        out += bytes([0x79]) + struct.pack("<i", 0) + tok_done(0, None, token=0xFE)
    else:
        out += tok_done(0, None)
    return bytes(out)


def decode_param(p, at, t, plp):
    """One parameter value as a Python value: text, integer, float, bytes or None."""
    if plp:
        total = struct.unpack("<Q", p[at:at + 8])[0]
        at += 8
        if total == 0xFFFFFFFFFFFFFFFF:
            return None
        data = bytearray()
        while True:
            n = struct.unpack("<I", p[at:at + 4])[0]
            at += 4
            if n == 0:
                break
            data += p[at:at + n]
            at += n
        raw = bytes(data)
    elif t == 0x1F:
        return None
    elif t in (0xE7, 0xA7, 0xEF, 0xAF, 0xA5, 0xAD):
        n = struct.unpack("<H", p[at:at + 2])[0]
        if n == 0xFFFF:
            return None
        raw = p[at + 2:at + 2 + n]
    else:
        n = p[at]
        if n == 0:
            return None
        raw = p[at + 1:at + 1 + n]
    if t in (0xE7, 0xEF):
        return raw.decode("utf-16-le")
    if t in (0xA7, 0xAF):
        return raw.decode("cp1252")
    if t == 0x26:
        return int.from_bytes(raw, "little", signed=True)
    if t == 0x68:
        return bool(raw[0])
    if t == 0x6D:
        return struct.unpack("<d" if len(raw) == 8 else "<f", raw)[0]
    return bytes(raw)


class Table:
    """A table-valued parameter as it arrived: its type name, its columns (None when the client
    sent none) and its rows of raw value bytes."""

    def __init__(self, schema, name, columns, rows):
        self.schema, self.name, self.columns, self.rows = schema, name, columns, rows


class BadRpc(Exception):
    """A request this server cannot read: answered with an error, the connection kept."""


class Param:
    def __init__(self, name, info, value, plp, table=None):
        self.name, self.info, self.value, self.plp, self.table = name, info, value, plp, table


# 0x1F is the fixed type of a bare NULL: no length and no value bytes.
FIXED_SIZES = {0x1F: 0, 0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x3A: 4, 0x3B: 4, 0x3C: 8, 0x3D: 8, 0x3E: 8, 0x7A: 4, 0x7F: 8}
ONE_BYTE_LENGTH = (0x24, 0x26, 0x68, 0x6D, 0x6E, 0x6F)
SCALED = (0x29, 0x2A, 0x2B)
SHORT_LENGTH = (0xA5, 0xAD)
SHORT_LENGTH_TEXT = (0xA7, 0xAF, 0xE7, 0xEF)
LEGACY_LOBS = (0x23, 0x63, 0x22)  # text, ntext, image: a text pointer before the value


def read_b_varchar(p, at):
    n = p[at]
    return p[at + 1:at + 1 + 2 * n].decode("utf-16-le"), at + 1 + 2 * n


def read_us_varchar(p, at):
    n = struct.unpack("<H", p[at:at + 2])[0]
    return p[at + 2:at + 2 + 2 * n].decode("utf-16-le"), at + 2 + 2 * n


def skip_type_info(p, at):
    """The end of one TYPE_INFO and whether its values come in PLP chunks."""
    t = p[at]
    at += 1
    if t in FIXED_SIZES or t == 0x28:
        return at, False
    if t in ONE_BYTE_LENGTH or t in SCALED:
        return at + 1, False
    if t in (0x6A, 0x6C):
        return at + 3, False
    if t in SHORT_LENGTH_TEXT:
        return at + 7, struct.unpack("<H", p[at:at + 2])[0] == 0xFFFF
    if t in SHORT_LENGTH:
        return at + 2, struct.unpack("<H", p[at:at + 2])[0] == 0xFFFF
    if t in (0x23, 0x63):
        return at + 9, False
    if t in (0x22, 0x62):
        return at + 4, False
    if t == 0xF1:
        if p[at] == 1:
            _, at = read_b_varchar(p, at + 1)
            _, at = read_b_varchar(p, at)
            _, at = read_us_varchar(p, at)
            return at, True
        return at + 1, True
    raise BadRpc(f"Data type 0x{t:02X} is unknown.")


def skip_value(p, at, t, plp):
    if plp:
        total = struct.unpack("<Q", p[at:at + 8])[0]
        at += 8
        if total == 0xFFFFFFFFFFFFFFFF:
            return at
        while True:
            n = struct.unpack("<I", p[at:at + 4])[0]
            at += 4 + n
            if n == 0:
                return at
    if t in FIXED_SIZES:
        return at + FIXED_SIZES[t]
    if t in SHORT_LENGTH or t in SHORT_LENGTH_TEXT:
        n = struct.unpack("<H", p[at:at + 2])[0]
        return at + 2 + (0 if n == 0xFFFF else n)
    if t in LEGACY_LOBS:
        pointer = p[at]
        if pointer == 0:
            return at + 1
        at += 1 + pointer + 8
        return at + 4 + struct.unpack("<I", p[at:at + 4])[0]
    if t == 0x62:
        return at + 4 + struct.unpack("<I", p[at:at + 4])[0]
    return at + 1 + p[at]


def read_table(p, at, name):
    """A table-valued parameter from its type byte on; the position after it and the Table."""
    at += 1
    _, at = read_b_varchar(p, at)  # the database: always empty
    schema, at = read_b_varchar(p, at)
    type_name, at = read_b_varchar(p, at)
    count = struct.unpack("<H", p[at:at + 2])[0]
    at += 2
    columns = None
    if count != 0xFFFF:
        columns = []
        for _ in range(count):
            at += 4 + 2  # user type, flags
            info_at = at
            at, plp = skip_type_info(p, at)
            info = p[info_at:at]
            table_name = None
            if info[0] in LEGACY_LOBS:
                table_name, at = read_us_varchar(p, at)
            column_name, at = read_b_varchar(p, at)
            if column_name:
                raise BadRpc(f"Table-valued parameter {name}, column {len(columns) + 1}: a column name was sent.")
            columns.append((info, plp, table_name))
    while p[at] != 0x00:  # ORDER and unique-key information: this server ignores them
        token, n = p[at], struct.unpack("<H", p[at + 1:at + 3])[0]
        if token != 0x10 and token != 0x11:
            raise BadRpc(f"Table-valued parameter {name}: unknown metadata token 0x{token:02X}.")
        at += 3 + n * (3 if token == 0x10 else 2)
    at += 1
    rows = []
    while p[at] == 0x01:
        if columns is None:
            raise BadRpc(f"Table-valued parameter {name}: rows were sent without column metadata.")
        at += 1
        row = []
        for info, plp, _ in columns:
            value_at = at
            at = skip_value(p, at, info[0], plp)
            row.append(p[value_at:at])
        rows.append(row)
    if p[at] != 0x00:
        raise BadRpc(f"Table-valued parameter {name}, row {len(rows) + 1}: the row token 0x{p[at]:02X} is unknown.")
    return at + 1, Table(schema, type_name, columns, rows)


def read_params(p):
    """The parameters of a call of sp_executesql; None for another procedure."""
    at = struct.unpack("<I", p[:4])[0]
    if struct.unpack("<H", p[at:at + 2])[0] != 0xFFFF or struct.unpack("<H", p[at + 2:at + 4])[0] != 10:
        return None
    at += 6  # procedure id, option flags
    params = []
    try:
        while at < len(p):
            name, at = read_b_varchar(p, at)
            at += 1  # status flags
            if p[at] == 0xF3:
                at, table = read_table(p, at, name)
                params.append(Param(name, None, None, False, table))
                continue
            info_at = at
            at, plp = skip_type_info(p, at)
            value_at = at
            at = skip_value(p, at, p[info_at], plp)
            if at > len(p):
                raise IndexError
            params.append(Param(name, p[info_at:value_at], p[value_at:at], plp))
    except (IndexError, struct.error, UnicodeDecodeError):
        raise BadRpc(f"Parameter {len(params) + 1} is cut off.")
    return params


def rpc_call(p):
    """The statement text and the parameter values of a call of sp_executesql; (None, []) otherwise."""
    try:
        params = read_params(p)
        if params is None:
            return None, []
        stmt, values = None, []
        for param in params:
            value = param.table if param.table else decode_param(param.value, 0, param.info[0], param.plp)
            if param.name == "stmt":
                stmt = value
            elif param.name.startswith("@P"):
                values.append(value)
        if any(isinstance(v, Table) for v in values):
            return None, []  # tables are echoed, never run
        return stmt, values
    except (BadRpc, IndexError, struct.error, UnicodeDecodeError):
        return None, []


RPC_STREAM_ERROR = "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. "


def rpc_error(number, text):
    return tok_error(number, 1, 16, text) + tok_done(DONE_ERROR | DONE_MORE, token=0xFF) + \
        bytes([0x79]) + struct.pack("<i", 0) + tok_done(DONE_ERROR, None, token=0xFE)


def result_type_info(info, table_name):
    """A column's TYPE_INFO as COLMETADATA carries it: text, ntext and image add their table name
    in parts."""
    if info[0] not in LEGACY_LOBS:
        return info
    return info + (bytes([1]) + us_varchar(table_name) if table_name else b"\x00")


def table_result(param):
    """A table parameter echoed as a result set: a column per table column, named after the
    parameter and its position, and its rows as they came."""
    t = param.table
    if t.columns is None:  # the table type's default: no rows, no columns of its own
        return tok_colmetadata([(param.name, NVarChar(1))]) + tok_done(DONE_MORE | DONE_COUNT, 0, token=0xFF)
    out = bytearray([0x81]) + struct.pack("<H", len(t.columns))
    for k, (info, _, table_name) in enumerate(t.columns):
        out += struct.pack("<IH", 0, 1) + result_type_info(info, table_name) + b_varchar(f"{param.name}.{k + 1}")
    for row in t.rows:
        out += bytes([0xD1]) + b"".join(row)
    return bytes(out + tok_done(DONE_MORE | DONE_COUNT, len(t.rows), token=0xFF))


def rpc_reply(p):
    """Answers a call of sp_executesql with its parameters echoed back: one row with a column per
    value, named after it, with the type and value bytes it came with; then each table parameter
    as a result set of its own."""
    try:
        params = read_params(p)
    except BadRpc as e:
        return rpc_error(8016, RPC_STREAM_ERROR + str(e))
    if params is None:
        return tok_error(2812, 62, 16, "Could not find stored procedure.") + tok_done(DONE_ERROR)
    scalars = [x for x in params if x.table is None]
    tables = [x for x in params if x.table is not None]
    # sp_executesql takes the statement and the declaration first, named or not.
    declaration = decode_param(scalars[1].value, 0, scalars[1].info[0], scalars[1].plp) if len(scalars) > 1 else ""
    declaration = declaration if isinstance(declaration, str) else ""
    for x in tables:
        if not re.search(re.escape(x.name) + r"\s+(\[[^\]]*(?:\]\][^\]]*)*\]|\w+)(\.(\[[^\]]*(?:\]\][^\]]*)*\]|\w+))?"
                         r"\s+READONLY\b", declaration, re.I):
            return rpc_error(352, f'The table-valued parameter "{x.name}" must be declared with the READONLY option.')
    stmt = next((decode_param(x.value, 0, x.info[0], x.plp) for x in scalars if x.name == "stmt"), "") or ""
    out = bytearray([0x81]) + struct.pack("<H", len(scalars))
    for x in scalars:
        out += struct.pack("<IH", 0, 1) + result_type_info(x.info, None) + b_varchar(x.name)
    out += bytes([0xD1]) + b"".join(x.value for x in scalars)
    out += tok_done(DONE_MORE | DONE_COUNT, 1, token=0xFF)
    for x in tables:
        out += table_result(x)
    if stmt.lower().startswith("update"):
        out += tok_done(DONE_MORE | DONE_COUNT, 2, token=0xFF)
    out += bytes([0x79]) + struct.pack("<i", 0) + tok_done(0, None, token=0xFE)
    return bytes(out)


def batch_text(payload):
    skip = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
    return payload[skip:].decode("utf-16-le", errors="replace")


def prelogin_option(payload, wanted):
    """The data of one option of a PRELOGIN message, empty when it has none."""
    at = 0
    while at + 5 <= len(payload) and payload[at] != 0xFF:
        token, offset, length = struct.unpack(">BHH", payload[at:at + 5])
        if token == wanted:
            return payload[offset:offset + length]
        at += 5
    return b""


def prelogin_reply(encryption, instance=b"", nonce=None):
    options = [(0, bytes([16, 0, 0x10, 0x00, 0, 0])),  # version 16.0.4096
               (1, bytes([encryption])),
               (2, instance + b"\x00"), (3, b""), (4, b"\x00")]
    if nonce is not None:
        options += [(6, b"\x01"), (7, nonce)]
    offset = len(options) * 5 + 1
    head, body = bytearray(), bytearray()
    for token, data in options:
        head += struct.pack(">BHH", token, offset + len(body), len(data))
        body += data
    return bytes(head) + b"\xff" + bytes(body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Tests connect by the dozen at once while handshakes hold the interpreter: a queue of 5 drops
    # connections, which then wait a second for the retry.
    request_queue_size = 128


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--database", default="velmo")
    ap.add_argument("--pid-file")
    ap.add_argument("--tls-dir")
    ap.add_argument("--tls", action="append", default=[], metavar="PORT:POLICY:CERT")
    config = ap.parse_args()
    config.password = os.environ.get("VELMO_TDS_SERVER_PASSWORD", "")
    config.access_token = os.environ.get("VELMO_TDS_SERVER_ACCESS_TOKEN") or None
    if not config.password:
        ap.error("VELMO_TDS_SERVER_PASSWORD is not set")
    servers = []
    for listen in [f"{config.port}::"] + config.tls:
        port, policy, cert = listen.split(":")
        if policy not in ("", "client", "forced"):
            ap.error(f"unknown TLS policy {policy}")
        server = Server(("127.0.0.1", int(port)), Session)
        server.config = config
        server.policy = policy or None
        server.tls_contexts = tls_contexts(config.tls_dir, cert) if cert else None
        servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if config.pid_file:
        with open(config.pid_file, "w") as f:
            f.write(f"{os.getpid()}\n")

    def stop(*_):
        for server in servers:
            threading.Thread(target=server.shutdown).start()
    signal.signal(signal.SIGTERM, stop)
    servers[0].serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
