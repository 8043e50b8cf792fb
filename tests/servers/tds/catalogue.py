"""What the TDS test server knows of a database for the SQL Server driver's tests: a small catalogue
answered with canned rows, tables held in memory with the INSERT, UPDATE, DELETE and SELECT forms the
driver writes, transactions, session settings (DATEFORMAT, IMPLICIT_TRANSACTIONS, the reset of a
reused connection) and a log of every request, so that tests can check what was sent and in which
order.

Each login database gets its own copy of the data and its own log: tests that run at once pick
different database names ("velmo_<something>"). A database whose name contains "_dmy" starts its
sessions with DATEFORMAT dmy, as a British or German login would.
"""
import copy
import re
import struct
import threading

LOCK = threading.RLock()
DATABASES = {}   # login database -> Database
SESSIONS = {}    # spid -> Session handler (for the process list and KILL)
_next_spid = [51]


def new_spid():
    with LOCK:
        spid = _next_spid[0]
        _next_spid[0] += 1
        return spid


# ---------------------------------------------------------------------------------------------
# The data

class Column:
    def __init__(self, name, type_name, max_length=4, precision=10, scale=0, nullable=True, identity=False,
                 default=None, default_name=None, collation=None, description=None, computed=None):
        self.name, self.type_name, self.max_length = name, type_name, max_length
        self.precision, self.scale, self.nullable = precision, scale, nullable
        self.identity, self.default, self.default_name = identity, default, default_name
        self.collation, self.description = collation, description
        self.computed = computed  # the expression of a computed column


class Table:
    def __init__(self, schema, name, columns, rows, primary_key=(), indexes=(), foreign_keys=(), checks=(),
                 triggers=(), description=None):
        self.schema, self.name, self.columns, self.rows = schema, name, columns, rows
        self.primary_key, self.indexes, self.foreign_keys = list(primary_key), list(indexes), list(foreign_keys)
        self.checks, self.triggers, self.description = list(checks), list(triggers), description

    def column(self, name):
        for c in self.columns:
            if c.name.lower() == name.lower():
                return c
        return None


COLLATION = "Latin1_General_CI_AS"


def template_tables():
    nv = lambda n, **k: dict(type_name="nvarchar", max_length=2 * n, **k)
    tables = [
        Table("dbo", "customers",
              [Column("id", "int", nullable=False, identity=True),
               Column("name", **nv(100, nullable=False, collation=COLLATION)),
               Column("email", **nv(200, collation=COLLATION, default="(N'none')", default_name="DF_customers_email",
                                    description="Where invoices go")),
               Column("created", "datetime", max_length=8)],
              [[1, "Ada", "ada@example.com", "2024-01-05 10:00:00"],
               [2, "Grace", "grace@example.com", "2024-02-11 09:30:00"],
               [3, "Linus", None, None]],
              primary_key=["id"],
              indexes=[("ix_customers_email", False, True, False, "NONCLUSTERED", None, [("email", False)], [])],
              description="People who buy"),
        Table("dbo", "orders",
              [Column("id", "int", nullable=False), Column("customer_id", "int"),
               Column("total", "float", max_length=8, precision=53), Column("note", "nvarchar", max_length=-1)],
              [[10, 1, 99.5, "first"], [11, 2, 12.0, None]],
              primary_key=["id"],
              foreign_keys=[("FK_orders_customers", [("customer_id", "id")], "dbo", "customers", "NO_ACTION",
                             "CASCADE")],
              checks=[("CK_orders_total", "([total]>=(0))")]),
        Table("dbo", "audited",
              [Column("id", "int", nullable=False), Column("value", **nv(50))],
              [[1, "a"], [2, "b"]],
              primary_key=["id"],
              triggers=[("tr_audited_log", False, False, ["INSERT", "UPDATE"],
                         "CREATE TRIGGER [dbo].[tr_audited_log] ON [dbo].[audited] AFTER INSERT, UPDATE AS\n"
                         "INSERT INTO dbo.audit_log (note) VALUES ('changed');\n")]),
        Table("dbo", "no_key",
              [Column("a", "int"), Column("b", **nv(10))],
              [[1, "x"], [1, "x"], [2, "y"]]),
        Table("reports", "totals",
              [Column("id", "int", nullable=False, identity=True), Column("amount", "float", max_length=8, precision=53),
               Column("doubled", "float", max_length=8, precision=53, computed="([amount]*(2))"),
               Column("version", "timestamp", max_length=8, nullable=False)],
              [], primary_key=["id"],
              foreign_keys=[("FK_totals_customers", [("id", "id")], "dbo", "customers", "NO_ACTION", "NO_ACTION")],
              triggers=[("tr_totals_touch", False, False, ["UPDATE"],
                         "CREATE TRIGGER [reports].[tr_totals_touch] ON [reports].[totals] AFTER UPDATE AS\n"
                         "SET NOCOUNT ON;\n\n\n")]),
        Table("sales", "items",
              [Column("id", "int", nullable=False), Column("title", **nv(50))],
              [[1, "pen"]],
              primary_key=["id"]),
        Table("gauges", "readings",
              [Column("r", "real", precision=24), Column("d", "float", max_length=8, precision=53),
               Column("v", "int")],
              [[single(0.1), 0.1, 0]]),
        # POINT (1 2) in the servers' binary form: SRID 4326 and 3857, a single point.
        Table("gauges", "shapes",
              [Column("id", "int", nullable=False), Column("shape", "geometry", max_length=-1),
               Column("area", "geography", max_length=-1)],
              [[1, bytes.fromhex("110F0000010C000000000000F03F0000000000000040"),
                bytes.fromhex("E6100000010C000000000000F03F0000000000000040")], [2, None, None]],
              primary_key=["id"]),
        # POINT (1 2) under each kind of SRID: geometry 0 (its default) and 3857, geography 4326 (its
        # default) and 4269, and NULLs.
        Table("gauges", "srids",
              [Column("id", "int", nullable=False), Column("shape", "geometry", max_length=-1),
               Column("area", "geography", max_length=-1)],
              [[1, spatial_point(0, 1, 2), spatial_point(4326, 2, 1, True)],
               [2, spatial_point(3857, 1, 2), spatial_point(4269, 2, 1, True)], [3, None, None]],
              primary_key=["id"]),
        # No key: two rows told apart by their label alone, two only by their shape, one without
        # spatial values, one with a geography only.
        Table("gauges", "loose_shapes",
              [Column("label", **nv(10)), Column("shape", "geometry", max_length=-1),
               Column("area", "geography", max_length=-1)],
              [["a", spatial_point(3857, 1, 2), spatial_point(4326, 2, 1, True)],
               ["b", spatial_point(0, 1, 2), None],
               ["c", spatial_point(0, 3, 4), None], ["c", spatial_point(0, 5, 6), None],
               ["d", None, None], ["e", None, spatial_point(4326, 2, 1, True)]]),
        # No key, and a column of each other type the server has no = for: each row holds a value
        # in one of them alone, the last none.
        Table("gauges", "loose_docs",
              [Column("label", **nv(10)), Column("doc", "xml", max_length=-1),
               Column("note", "text", max_length=16), Column("memo", "ntext", max_length=16),
               Column("pic", "image", max_length=16)],
              [["x", "<a/>", None, None, None], ["t", None, "old", None, None],
               ["n", None, None, "older", None], ["i", None, None, None, b"\x01\x02"],
               ["z", None, None, None, None]]),
        # A column of each kind a bare NULL parameter is written into: it only ever holds NULLs.
        Table("gauges", "blanks",
              [Column("id", "int", nullable=False), Column("t", **nv(50)),
               Column("b", "varbinary", max_length=-1), Column("n", "decimal", max_length=17, precision=18, scale=4),
               Column("x", "xml", max_length=-1), Column("d", "date", max_length=3),
               Column("tm", "time", max_length=5, precision=16, scale=7),
               Column("dt", "datetime2", max_length=7, precision=23, scale=3),
               Column("dto", "datetimeoffset", max_length=8, precision=26, scale=0),
               Column("sdt", "smalldatetime", max_length=4)],
              [], primary_key=["id"]),
        # Money (in ten-thousandths) and hierarchyid paths whose texts sort apart from their values.
        Table("gauges", "amounts",
              [Column("id", "int", nullable=False), Column("m", "money", max_length=8, precision=19, scale=4),
               Column("s", "smallmoney", max_length=4, precision=10, scale=4),
               Column("h", "hierarchyid", max_length=892)],
              [[1, 90000, 200000, (2,)], [2, 100000, 30000, (10,)], [3, 1005000, 1000000, (1, 5)]],
              primary_key=["id"]),
        Table("gauges", "variants",
              [Column("id", "int", nullable=False), Column("v", "sql_variant", max_length=8016)],
              [[1, None], [2, (0x38, b"", struct.pack("<i", 42))]],
              primary_key=["id"]),
        # sql_variant values of base types whose CAST to nvarchar (style 0) drops digits: a
        # datetime and a smalldatetime of 2024-03-05 13:45:30.123, a float, a real and a money.
        Table("gauges", "variant_kinds",
              [Column("id", "int", nullable=False), Column("v", "sql_variant", max_length=8016)],
              [[1, (0x3D, b"", struct.pack("<iI", 45354, 49530 * 300 + 37))],
               [2, (0x3A, b"", struct.pack("<HH", 45354, 13 * 60 + 45))],
               [3, (0x3E, b"", struct.pack("<d", 0.123456789012))],
               [4, (0x3B, b"", struct.pack("<f", 0.1))],
               [5, (0x3C, b"", struct.pack("<II", 0, 12345))]],
              primary_key=["id"]),
    ]
    for i in range(200):
        tables.append(Table("bench", f"t{i:03d}",
                            [Column("id", "int", nullable=False), Column("parent_id", "int"),
                             Column("name", **nv(40)), Column("amount", "float", max_length=8, precision=53),
                             Column("note", **nv(200))],
                            [], primary_key=["id"],
                            foreign_keys=[(f"FK_t{i:03d}_parent", [("parent_id", "id")], "bench",
                                           f"t{max(i - 1, 0):03d}", "NO_ACTION", "NO_ACTION")] if i else []))
    return tables


# A definition of None is an encrypted view's: OBJECT_DEFINITION gives NULL.
VIEWS = {("dbo", "active_customers"): "CREATE VIEW dbo.active_customers AS SELECT id, name FROM dbo.customers "
                                      "WHERE email IS NOT NULL\r\n\n",
         ("sales", "sealed"): None,
         # Two views reading each other, one reading them, one reading another schema's view.
         ("reports", "a_loop"): "CREATE VIEW reports.a_loop AS SELECT * FROM reports.b_loop\n\n",
         ("reports", "b_loop"): "CREATE VIEW reports.b_loop AS SELECT * FROM reports.a_loop",
         ("reports", "c_top"): "CREATE VIEW reports.c_top AS SELECT * FROM reports.b_loop",
         ("reports", "d_outside"): "CREATE VIEW reports.d_outside AS SELECT * FROM dbo.active_customers",
         ("reports", "e_sealed"): None,
         ("o'dd ]schema", "vi]ew 'q'"): "CREATE VIEW [o'dd ]]schema].[vi]]ew 'q'] AS SELECT 1 AS id, N'' AS name"}
# The system views this server lists; it knows nothing of their columns.
SYSTEM_VIEWS = [("sys", "objects"), ("sys", "tables")]
# (referencing view, referenced view), each (schema, name); repeated as sys.sql_expression_dependencies
# repeats a reference per column.
VIEW_DEPENDENCIES = [(("reports", "a_loop"), ("reports", "b_loop")), (("reports", "b_loop"), ("reports", "a_loop")),
                     (("reports", "c_top"), ("reports", "b_loop")), (("reports", "c_top"), ("reports", "b_loop")),
                     (("reports", "d_outside"), ("dbo", "active_customers")),
                     (("reports", "d_outside"), ("dbo", "active_customers"))]
ROUTINES = {("dbo", "add_customer"): ("P", "CREATE PROCEDURE dbo.add_customer @name nvarchar(100) AS\n"
                                          "INSERT INTO dbo.customers (name) VALUES (@name);"),
            ("dbo", "customer_count"): ("FN", "CREATE FUNCTION dbo.customer_count() RETURNS int AS\n"
                                              "BEGIN RETURN (SELECT COUNT(*) FROM dbo.customers) END"),
            ("sales", "hidden_proc"): ("P", None)}
# name: type, start, increment, minimum, maximum, cycling, cache size, last used value, is cached
SEQUENCES = {("dbo", "order_numbers"): ("bigint", "1000", "1", "1", "9223372036854775807", 0, None, None, 1),
             ("dbo", "used_seq"): ("int", "1", "5", "1", "100", 0, "50", "10", 1),
             ("sales", "full_seq"): ("int", "1", "1", "1", "100", 0, None, "100", 0)}
SCHEMAS = [("dbo", 1, "dbo", "S"), ("sales", 5, "dbo", "S"), ("bench", 6, "dbo", "S"),
           ("reports", 7, "dbo", "S"), ("gauges", 8, "dbo", "S"),
           ("guest", 2, "guest", "S"), ("db_owner", 16384, "db_owner", "R"),
           ("INFORMATION_SCHEMA", 3, "INFORMATION_SCHEMA", "S"), ("sys", 4, "sys", "S")]
LOGINS = [("CORP\\ops", "WINDOWS_LOGIN", 0, "master", None, "0xBB"),
          ("sa", "SQL_LOGIN", 1, "master", 1, "0x01"),
          ("velmo", "SQL_LOGIN", 0, "velmo", 1, "0xAA")]
DB_USERS = [("app_reader", "SQL_USER", "0xCC", "DATABASE"), ("velmo", "SQL_USER", "0xAA", "INSTANCE")]


# Schemas and tables only a database whose name contains "_odd" has: names that need quoting
# (brackets, quotes, spaces, unicode), a table whose columns the login may not see, keys across its
# schemas.
ODD_SCHEMAS = [("o'dd ]schema", 9, "dbo", "S"), ("ünï", 10, "dbo", "S")]


def odd_tables():
    nv = lambda n, **k: dict(type_name="nvarchar", max_length=2 * n, **k)
    odd, uni = ODD_SCHEMAS[0][0], ODD_SCHEMAS[1][0]
    return [
        Table(odd, "we]ird", [Column("a]b", "int", nullable=False, identity=True),
                              Column("it's", **nv(20, default="(N'x''y')", default_name="DF_we]ird_it's",
                                                  description="quote's ]bracket"))],
              [], primary_key=["a]b"],
              indexes=[("ix [we]ird]", False, True, False, "NONCLUSTERED", "([it's] IS NOT NULL)",
                        [("it's", True)], ["a]b"])],
              checks=[("CK_we]ird", "([a]]b]>(0))")], description="odd ] table"),
        Table(odd, "[bracketed]", [Column("id", "int", nullable=False), Column("ref", "int")], [],
              primary_key=["id"],
              foreign_keys=[("FK_[bracketed]_we]ird", [("ref", "a]b")], odd, "we]ird", "CASCADE", "SET_NULL")]),
        Table(odd, "no columns", [], []),
        Table(uni, "naïve ✓", [Column("ключ", "int", nullable=False), Column("名前", **nv(10))], [],
              primary_key=["ключ"],
              foreign_keys=[("FK_naïve", [("ключ", "id")], odd, "[bracketed]", "NO_ACTION", "NO_ACTION")],
              triggers=[("tr_naïve", True, True, ["DELETE", "INSERT"],
                         "CREATE TRIGGER [ünï].[tr_naïve] ON [ünï].[naïve ✓] INSTEAD OF INSERT, DELETE AS\n"
                         "SET NOCOUNT ON;\n")]),
        Table(uni, "Mixed", [Column("x", "decimal", max_length=9, precision=12, scale=3)], []),
    ]


class Database:
    def __init__(self, name):
        self.name = name
        odd = "_odd" in name.lower()
        self.schemas = SCHEMAS + (ODD_SCHEMAS if odd else [])
        self.tables = {(t.schema.lower(), t.name.lower()): t for t in template_tables() + (odd_tables() if odd else [])}
        self.log = []   # (spid, text)
        self.snapshots = {}  # spid -> tables before that session's transaction

    def table(self, schema, name):
        return self.tables.get((schema.lower(), name.lower()))


def database(name):
    with LOCK:
        if name.lower() not in DATABASES:
            DATABASES[name.lower()] = Database(name)
        return DATABASES[name.lower()]


def accepts_database(requested, configured):
    r = requested.lower()
    c = configured.lower()
    return r in (c, "master") or r.startswith(c + "_")


# ---------------------------------------------------------------------------------------------
# Session state

class State:
    def __init__(self, login_database, spid):
        self.login_database = login_database
        self.spid = spid
        self.encrypted = False  # whether the session's stream is encrypted after the sign-in
        self.next_descriptor = 0x1122334455667788  # of the session's next transaction
        self.reset()
        self.current = ""

    def reset(self):
        self.database = self.login_database
        self.trancount = 0
        self.descriptor = 0  # of the open transaction
        self.dateformat = "dmy" if "_dmy" in self.login_database.lower() else "mdy"
        self.implicit = False
        self.identity_insert = None  # (schema, table) taking explicit identity values, one at a time


def db_of(state):
    return database(state.login_database)


def log(state, text):
    with LOCK:
        db_of(state).log.append((state.spid, text))


# What a statement did to the session's transaction, as the server tells it in an ENVCHANGE token:
# only where @@TRANCOUNT leaves or reaches 0 (a nested BEGIN TRAN or an inner COMMIT tells nothing).
# Each is (ENVCHANGE type, the transaction's descriptor).
BEGAN, COMMITTED, ROLLED_BACK = 8, 9, 10


def begin(state):
    """The ENVCHANGE the begin sends, or None."""
    with LOCK:
        state.trancount += 1
        if state.trancount > 1:
            return None
        db_of(state).snapshots[state.spid] = copy.deepcopy(db_of(state).tables)
        state.descriptor = state.next_descriptor
        state.next_descriptor += 1
        return (BEGAN, state.descriptor)


def commit(state):
    with LOCK:
        if state.trancount == 0:
            return None
        state.trancount -= 1
        if state.trancount > 0:
            return None
        db_of(state).snapshots.pop(state.spid, None)
        return (COMMITTED, state.descriptor)


def rollback(state):
    with LOCK:
        if state.trancount == 0:
            return None
        saved = db_of(state).snapshots.pop(state.spid, None)
        if saved is not None:
            db_of(state).tables = saved
        state.trancount = 0
        return (ROLLED_BACK, state.descriptor)


def reset_session(state):
    rollback(state)
    state.reset()
    log(state, "[reset]")


# ---------------------------------------------------------------------------------------------
# Literals and statements

LITERAL = re.compile(r"N?'((?:[^']|'')*)'|(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)|(NULL)|(0x[0-9A-Fa-f]*)", re.I)
NAME = r"\[((?:[^\]]|\]\])+)\]"
TABLE = re.compile(NAME + r"\." + NAME)


def unbracket(text):
    return text.replace("]]", "]")


class AnsiText(str):
    """A '...' literal without the N: varchar, where N'...' is nvarchar."""


class NumericText(float):
    """A literal with a point and no exponent: numeric, of as many digits as it is written with."""

    def __new__(cls, text):
        value = super().__new__(cls, text)
        value.text = text
        return value


class Refused(Exception):
    """A statement the server refuses whole: its error number and text."""

    def __init__(self, number, text):
        super().__init__(text)
        self.error = (number, text)


class FloatParam(float):
    """A float constant (a bound float, or a literal with an exponent), which a real column is
    widened to meet; a literal without one is numeric, which is narrowed to the real instead."""


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


# Spatial values, as SQL Server serializes them: the SRID (int32), version 1, flags 0x0C (a valid
# single point) and the point's two doubles, a geography's latitude first. Only points are modelled.

DEFAULT_SRID = {"geometry": 0, "geography": 4326}


def spatial_point(srid, x, y, geography=False):
    """POINT (x y) of the WKT; for a geography x is the longitude, y the latitude."""
    first, second = (y, x) if geography else (x, y)
    return struct.pack("<iBBdd", srid, 1, 0x0C, first, second)


def coordinate_text(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def spatial_text(value, type_name):
    """What .ToString() gives: the WKT, longitude first for a geography."""
    if value is None:
        return None
    _srid, _version, _flags, first, second = struct.unpack("<iBBdd", value)
    x, y = (second, first) if type_name == "geography" else (first, second)
    return f"POINT ({coordinate_text(x)} {coordinate_text(y)})"


def spatial_srid(value):
    return None if value is None else struct.unpack("<i", value[:4])[0]


def spatial_from_text(wkt, srid, type_name):
    """STGeomFromText(wkt, srid); a text converted to the type takes its default SRID, as Parse does."""
    m = re.fullmatch(r"\s*POINT\s*\(\s*(\S+)\s+(\S+)\s*\)\s*", wkt, re.I)
    if not m:
        raise ValueError(wkt)
    if type_name == "geography" and srid not in (4326, 4269, 4258, 4267, 4283, 104001):
        raise ValueError(srid)
    return spatial_point(srid, float(m.group(1)), float(m.group(2)), type_name == "geography")


class SpatialValue(bytes):
    """A geometry or geography made by STGeomFromText in a statement."""


def literal_text(value):
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        text = repr(value)
        return text if "e" in text.lower() else text + "E0"
    if isinstance(value, int):
        return repr(value)
    if isinstance(value, bytes):
        return "0x" + value.hex()
    return "N'" + str(value).replace("'", "''") + "'"


def brackets(text):
    """Double-quoted identifiers (QUOTED_IDENTIFIER is on for this client) in the bracket form."""
    out, i = [], 0
    while i < len(text):
        ch = text[i]
        if ch == "'":
            j = i + 1
            while j < len(text):
                if text[j] == "'" and not (j + 1 < len(text) and text[j + 1] == "'"):
                    break
                j += 2 if text[j] == "'" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif ch == '"':
            j, name = i + 1, ""
            while j < len(text):
                if text[j] == '"':
                    if j + 1 < len(text) and text[j + 1] == '"':
                        name += '"'
                        j += 2
                        continue
                    break
                name += text[j]
                j += 1
            out.append("[" + name.replace("]", "]]") + "]")
            i = j + 1
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def inline_params(text, params):
    """@Pn markers replaced by literals of their values, longest numbers first."""
    for i in sorted(range(len(params)), reverse=True):
        text = re.sub(r"@P%d(?!\d)" % (i + 1), lambda _m, v=params[i]: literal_text(v), text)
    return text


def parse_literal(token):
    if re.fullmatch(r"\s*CAST\(\s*NULL\s+AS\s+[^)]*\)+\s*", token, re.I):
        return None
    m = re.fullmatch(r"\s*(geometry|geography)::STGeomFromText\(\s*N?'((?:[^']|'')*)'\s*,\s*(-?\d+)\s*\)\s*",
                     token, re.I)
    if m:
        return SpatialValue(spatial_from_text(m.group(2).replace("''", "'"), int(m.group(3)), m.group(1).lower()))
    m = LITERAL.fullmatch(token.strip())
    if not m:
        raise ValueError(token)
    if m.group(1) is not None:
        text = m.group(1).replace("''", "'")
        return text if token.strip()[:1] in "Nn" else AnsiText(text)
    if m.group(2) is not None:
        n = m.group(2)
        return FloatParam(n) if "e" in n.lower() else NumericText(n) if "." in n else int(n)
    if m.group(3):
        return None
    return bytes.fromhex(m.group(4)[2:])


def split_top(text, sep=","):
    """Splits at sep outside quotes and parentheses."""
    parts, depth, cur, quote = [], 0, "", False
    for ch in text:
        if quote:
            cur += ch
            if ch == "'":
                quote = False
            continue
        if ch == "'":
            quote = True
        elif ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        elif ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
            continue
        cur += ch
    if cur.strip():
        parts.append(cur)
    return parts


# The database's collation as a sql_variant's character base types carry it.
VARIANT_COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])


def numeric_variant(text):
    """A numeric literal's sql_variant: numeric(p, s) of its digits, p counting none before them."""
    negative = text.startswith("-")
    whole, _, fraction = text.lstrip("-+").partition(".")
    scale = len(fraction)
    precision = max(len(whole.lstrip("0")) + scale, 1)
    if precision > 38:
        raise Refused(1007, f"The number '{text}' is out of the range for numeric representation "
                            "(maximum precision 38).")
    width = 4 if precision <= 9 else 8 if precision <= 19 else 12 if precision <= 28 else 16
    magnitude = int(whole + fraction or "0")
    return (0x6C, bytes([precision, scale]),
            bytes([0 if negative else 1]) + magnitude.to_bytes(width, "little"))


def variant_value(value):
    """A literal as a sql_variant holds it: (base type, properties, bytes) of the literal's type."""
    if value is None or isinstance(value, tuple):
        return value
    if isinstance(value, SpatialValue):
        raise Refused(206, "Operand type clash: geometry is incompatible with sql_variant")
    if isinstance(value, bytes):
        return (0xA5, struct.pack("<H", max(len(value), 1)), value)
    if isinstance(value, AnsiText):
        data = value.encode("cp1252", "replace")
        return (0xA7, VARIANT_COLLATION + struct.pack("<H", max(len(data), 1)), data)
    if isinstance(value, str):
        data = value.encode("utf-16-le")
        return (0xE7, VARIANT_COLLATION + struct.pack("<H", max(len(data), 2)), data)
    if isinstance(value, NumericText):
        return numeric_variant(value.text)
    if isinstance(value, float):
        return (0x3E, b"", struct.pack("<d", value))
    if -2 ** 31 <= value < 2 ** 31:
        return (0x38, b"", struct.pack("<i", value))
    return numeric_variant(str(value))


def stored_value(state, column, value):
    """What the server stores: a year-first date text is read as year-day-month under dmy."""
    if column is not None and column.type_name == "sql_variant":
        return variant_value(value)
    if column is not None and column.type_name in ("datetime", "smalldatetime") and isinstance(value, str):
        m = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})(.*)", value)
        if m and state.dateformat == "dmy":
            value = f"{m.group(1)}-{m.group(3)}-{m.group(2)}{m.group(4)}"
    if column is not None and column.type_name in ("int", "bigint") and isinstance(value, str) and \
            re.fullmatch(r"-?\d+", value):
        value = int(value)
    if column is not None and column.type_name == "real" and isinstance(value, (int, float)):
        value = single(value)
    if column is not None and column.type_name in DEFAULT_SRID and isinstance(value, str):
        value = spatial_from_text(value, DEFAULT_SRID[column.type_name], column.type_name)
    if isinstance(value, SpatialValue):
        value = bytes(value)
    return value


def equal(column, stored, want):
    """A real meets a float by widening and a numeric literal by narrowing it to a real."""
    if column.type_name == "real" and isinstance(want, (int, float)):
        return float(stored) == (float(want) if isinstance(want, FloatParam) else single(want))
    return str(stored) == str(want)


def condition(table, where):
    """[c] = literal / [c] IS NULL terms joined by AND; the Outcome of the error where the server
    refuses the comparison."""
    tests = []
    if not where:
        return lambda row: True
    for term in re.split(r"\s+AND\s+", where.strip(), flags=re.I):
        term = term.strip().strip("()").strip()
        m = re.fullmatch(NAME + r"\s+IS\s+NULL", term, re.I)
        if m:
            i = table.columns.index(table.column(unbracket(m.group(1))))
            tests.append(lambda row, i=i: row[i] is None)
            continue
        m = re.fullmatch(NAME + r"\s*=\s*(.+)", term, re.S)
        if not m:
            raise ValueError(term)
        col = table.column(unbracket(m.group(1)))
        if col.type_name in DEFAULT_SRID:
            # The server has no = for its spatial types.
            return Outcome(error=(8117, "Invalid operator for data type. Operator equals equal to, "
                                        f"type equals {col.type_name}."))
        want = parse_literal(m.group(2))
        if col.type_name == "xml":
            return Outcome(error=(305, "The XML data type cannot be compared or sorted, except when using the "
                                       "IS NULL operator."))
        if col.type_name in ("text", "ntext", "image"):
            given = "varbinary" if isinstance(want, bytes) else "nvarchar"
            return Outcome(error=(402, f"The data types {col.type_name} and {given} are incompatible in the "
                                       "equal to operator."))
        i = table.columns.index(col)
        tests.append(lambda row, i=i, col=col, want=want: row[i] is not None and equal(col, row[i], want))
    return lambda row: all(t(row) for t in tests)


class Outcome:
    """What one statement did: a result set, or a count with the counts of its triggers."""

    def __init__(self, columns=None, rows=None, count=None, trigger_counts=(), error=None, database=None,
                 transaction=None):
        self.columns, self.rows, self.count, self.database = columns, rows, count, database
        self.trigger_counts, self.error = list(trigger_counts), error
        self.transaction = transaction  # what begin, commit or rollback told


def not_found(schema, name):
    return Outcome(error=(208, f"Invalid object name '{schema}.{name}'."))


def named_table(db, m, at):
    """The table a statement names in groups at and at + 1, or the error of a missing one."""
    table = db.table(unbracket(m.group(at)), unbracket(m.group(at + 1)))
    return table, (None if table is not None else not_found(m.group(at), m.group(at + 1)))


def null_refused(state, table, col):
    """SQL Server's refusal of a NULL given to a column that does not allow nulls."""
    return Outcome(error=(515, f"Cannot insert the value NULL into column '{col.name}', table "
                               f"'{state.database}.{table.schema}.{table.name}'; column does not allow nulls. "
                               "INSERT fails."))


def run_merge(state, db, m):
    """The import's MERGE: each source row updates the target row with equal keys, or is inserted."""
    table, missing = named_table(db, m, 1)
    if missing:
        return missing
    names = [unbracket(n.strip()[1:-1]) for n in split_top(m.group(4))]
    sources = [dict(zip(names, (parse_literal(v) for v in split_top(g.strip()[1:-1]))))
               for g in split_top(m.group(3))]
    keys = [unbracket(re.fullmatch(r"\s*\[tgt\]\." + NAME + r"\s*=.*", t, re.S).group(1))
            for t in re.split(r"\s+AND\s+", m.group(5), flags=re.I)]
    sets = []
    for part in split_top(m.group(6) or ""):
        sm = re.fullmatch(r"\s*\[tgt\]\." + NAME + r"\s*=\s*(DEFAULT|\[src\]\." + NAME + r")\s*", part, re.S | re.I)
        col = table.column(unbracket(sm.group(1)))
        if col is None:
            return Outcome(error=(207, f"Invalid column name '{unbracket(sm.group(1))}'."))
        sets.append((col, None if sm.group(2).upper() == "DEFAULT" else unbracket(sm.group(3))))
    n = 0
    with LOCK:
        for source in sources:
            index = [table.columns.index(table.column(k)) for k in keys]
            target = next((r for r in table.rows
                           if all(r[i] is not None and str(r[i]) == str(source[k]) for i, k in zip(index, keys))), None)
            if target is not None:
                for col, src in sets:
                    value = source[src] if src is not None else \
                        (parse_literal(col.default.strip("()")) if col.default else None)
                    target[table.columns.index(col)] = stored_value(state, col, value)
                n += 1 if sets else 0
                continue
            row = [None] * len(table.columns)
            for name, value in source.items():
                col = table.column(name)
                if col is None:
                    return Outcome(error=(207, f"Invalid column name '{name}'."))
                if value is None and not col.nullable:
                    return null_refused(state, table, col)
                row[table.columns.index(col)] = stored_value(state, col, value)
            table.rows.append(row)
            n += 1
    return Outcome(count=n, trigger_counts=[1] if table.triggers and n else [])


def run_dml(state, text):
    """INSERT, UPDATE and DELETE as the driver writes them; None for any other text."""
    db = db_of(state)
    m = re.fullmatch(r"\s*INSERT\s+INTO\s+" + TABLE.pattern + r"\s*(?:\((.*?)\))?\s*(DEFAULT\s+VALUES|VALUES\s*(.*))\s*;?\s*",
                     text, re.I | re.S)
    if m:
        table, missing = named_table(db, m, 1)
        if missing:
            return missing
        names = [unbracket(n.strip()[1:-1]) for n in split_top(m.group(3))] if m.group(3) else []
        groups = [] if m.group(4).upper().startswith("DEFAULT") else \
            [g.strip()[1:-1] for g in split_top(m.group(5))]
        if not groups:
            groups = [""]
        for n in names:
            col = table.column(n)
            if col is not None and col.computed is not None:
                return Outcome(error=(271, f"The column \"{col.name}\" cannot be modified because it is either a "
                                           "computed column or is the result of a UNION operator."))
            if col is not None and col.type_name == "timestamp":
                return Outcome(error=(273, "Cannot insert an explicit value into a timestamp column. Use INSERT "
                                           "with a column list to exclude the timestamp column, or insert a "
                                           "DEFAULT into the timestamp column."))
        explicit = [n for n in names if table.column(n) is not None and table.column(n).identity]
        if explicit and state.identity_insert != (table.schema.lower(), table.name.lower()):
            return Outcome(error=(544, f"Cannot insert explicit value for identity column in table '{table.name}' "
                                       "when IDENTITY_INSERT is set to OFF."))
        with LOCK:
            rows = []
            for g in groups:
                values = [parse_literal(v) for v in split_top(g)] if g else []
                row = [None] * len(table.columns)
                for c in table.columns:
                    if c.identity:
                        row[table.columns.index(c)] = max([r[table.columns.index(c)] or 0
                                                           for r in table.rows + rows] + [0]) + 1
                for n, v in zip(names, values):
                    col = table.column(n)
                    if col is None:
                        return Outcome(error=(207, f"Invalid column name '{n}'."))
                    if v is None and not col.nullable:
                        return null_refused(state, table, col)
                    row[table.columns.index(col)] = stored_value(state, col, v)
                rows.append(row)
            # The statement writes all its rows or none.
            table.rows.extend(rows)
        return Outcome(count=len(groups), trigger_counts=[1] if table.triggers else [])
    m = re.fullmatch(r"\s*MERGE\s+INTO\s+" + TABLE.pattern + r"\s+WITH\s*\(HOLDLOCK\)\s+AS\s+\[tgt\]\s+USING\s*"
                     r"\(VALUES\s*(.*)\)\s*AS\s+\[src\]\s*\((.*?)\)\s*ON\s+(.*?)"
                     r"(?:\s+WHEN\s+MATCHED\s+THEN\s+UPDATE\s+SET\s+(.*?))?"
                     r"\s+WHEN\s+NOT\s+MATCHED\s+THEN\s+INSERT\s*\((.*?)\)\s*VALUES\s*\((.*?)\)\s*;?\s*", text, re.I | re.S)
    if m:
        return run_merge(state, db, m)
    m = re.fullmatch(r"\s*UPDATE\s+(TOP\s*\(\s*1\s*\)\s+)?" + TABLE.pattern + r"\s+SET\s+(.*?)(?:\s+WHERE\s+(.*?))?\s*;?\s*",
                     text, re.I | re.S)
    if m:
        table, missing = named_table(db, m, 2)
        if missing:
            return missing
        sets = []
        for part in split_top(m.group(4)):
            sm = re.fullmatch(r"\s*" + NAME + r"\s*=\s*(.+?)\s*", part, re.S)
            col = table.column(unbracket(sm.group(1)))
            sets.append((table.columns.index(col), col, parse_literal(sm.group(2))))
        match = condition(table, m.group(5))
        if isinstance(match, Outcome):
            return match
        # A value the column refuses leaves every row as it was.
        sets = [(i, col, stored_value(state, col, v)) for i, col, v in sets]
        n = 0
        with LOCK:
            for row in table.rows:
                if match(row):
                    for i, col, v in sets:
                        row[i] = copy.copy(v)
                    n += 1
                    if m.group(1):
                        break
        return Outcome(count=n, trigger_counts=[1] if table.triggers and n else [])
    m = re.fullmatch(r"\s*(TRUNCATE|DROP)\s+TABLE\s+" + TABLE.pattern + r"\s*;?\s*", text, re.I | re.S)
    if m:
        key = (unbracket(m.group(2)).lower(), unbracket(m.group(3)).lower())
        if key not in db.tables:
            return not_found(m.group(2), m.group(3))
        with LOCK:
            if m.group(1).upper() == "TRUNCATE":
                db.tables[key].rows[:] = []
            else:
                del db.tables[key]
        return Outcome()
    m = re.fullmatch(r"\s*DELETE\s+(TOP\s*\(\s*1\s*\)\s+)?FROM\s+" + TABLE.pattern + r"(?:\s+WHERE\s+(.*?))?\s*;?\s*",
                     text, re.I | re.S)
    if m:
        table, missing = named_table(db, m, 2)
        if missing:
            return missing
        match = condition(table, m.group(4))
        if isinstance(match, Outcome):
            return match
        with LOCK:
            keep, n = [], 0
            for row in table.rows:
                if match(row) and not (m.group(1) and n):
                    n += 1
                else:
                    keep.append(row)
            table.rows[:] = keep
        return Outcome(count=n)
    return None


def run_select(state, text):
    """The table page, count and row-lookup forms of the driver, and the filter preview's TOP."""
    db = db_of(state)
    m = re.fullmatch(r"\s*SELECT\s+(COUNT_BIG\(\*\)|COUNT\(\*\))\s+FROM\s+" + TABLE.pattern + r"(?:\s+WHERE\s+(.*?))?\s*",
                     text, re.I | re.S)
    if m:
        table, missing = named_table(db, m, 2)
        if missing:
            return missing
        match = condition(table, m.group(4))
        if isinstance(match, Outcome):
            return match
        return Outcome(columns=[("", "bigint")], rows=[[sum(1 for r in table.rows if match(r))]])
    top = re.match(r"\s*SELECT\s+TOP\s*\(\s*(\d+)\s*\)\s+", text, re.I)
    if top:
        text = "SELECT " + text[top.end():]
    m = re.fullmatch(r"\s*SELECT\s+(.*?)\s+FROM\s+" + TABLE.pattern +
                     r"(?:\s+WHERE\s+(.*?))?(?:\s+ORDER\s+BY\s+(.*?))?(?:\s+OFFSET\s+(\d+)\s+ROWS\s+FETCH\s+NEXT\s+(\d+)\s+ROWS\s+ONLY)?\s*",
                     text, re.I | re.S)
    if m:
        table, missing = named_table(db, m, 2)
        if missing:
            return missing
        match = condition(table, m.group(4))
        if isinstance(match, Outcome):
            return match
        stored = [r for r in table.rows if match(r)]
        columns = [(c.name, c.type_name) for c in table.columns]
        shown = [list(r) for r in stored]
        spatial_items(table, m.group(1), columns, shown)
        text_items(table, m.group(1), columns, shown)
        pairs = list(zip(stored, shown))
        order = m.group(5)
        if order and "SELECT NULL" not in order.upper():
            for item in reversed(split_top(order)):
                qualifier = r"(\[%s\]\.)?" % re.escape(table.name.replace("]", "]]"))
                im = re.fullmatch(r"\s*" + qualifier + NAME + r"(\.ToString\(\))?\s*(ASC|DESC)?\s*",
                                  item, re.I)
                c = table.column(unbracket(im.group(2)))
                i = table.columns.index(c)
                # A bare name is the select list's item of that name first (a spatial column's
                # "SRID;WKT" alias), as the server binds it; a table-qualified name binds to the
                # column, and the method reads the stored value.
                if im.group(1):
                    key = lambda p, i=i: p[0][i]
                elif im.group(3):
                    key = lambda p, i=i, t=c.type_name: spatial_text(p[0][i], t)
                else:
                    key = lambda p, i=i: p[1][i]
                pairs.sort(key=lambda p, key=key: (key(p) is not None, key(p) if key(p) is not None else 0),
                           reverse=(im.group(4) or "").upper() == "DESC")
        rows = [r for _, r in pairs]
        if m.group(6) is not None:
            rows = rows[int(m.group(6)):int(m.group(6)) + int(m.group(7))]
        if top:
            rows = rows[:int(top.group(1))]
        # A sql_variant cast to nvarchar comes as the text of its value, its base type gone.
        for i, c in enumerate(table.columns):
            cast = r"CAST\(\s*\[%s\]\s+AS\s+nvarchar\(4000\)\s*\)" % re.escape(c.name.replace("]", "]]"))
            if c.type_name == "sql_variant" and re.search(cast, m.group(1), re.I):
                columns[i] = (c.name, "nvarchar")
                for r in rows:
                    r[i] = variant_text(r[i])
        return Outcome(columns=columns, rows=rows)
    return None


def spatial_term(term, column):
    """One term of a spatial column's select item: (value function, type), or None."""
    name = re.escape("[" + column.name.replace("]", "]]") + "]")
    term = term.strip()
    if re.fullmatch(name + r"\.ToString\(\)", term, re.I):
        return (lambda v: spatial_text(v, column.type_name)), "nvarchar"
    if re.fullmatch(name + r"\.STSrid", term, re.I):
        return spatial_srid, "int"
    m = re.fullmatch(r"CAST\(\s*(.*?)\s+AS\s+nvarchar\(\d+\)\s*\)", term, re.I | re.S)
    if m and (inner := spatial_term(m.group(1), column)):
        return (lambda v: None if inner[0](v) is None else str(inner[0](v))), "nvarchar"
    m = re.fullmatch(r"N'((?:[^']|'')*)'", term)
    if m:
        return (lambda v: m.group(1).replace("''", "'")), "nvarchar"
    return None


def spatial_items(table, select_list, columns, rows):
    """A spatial column read by its methods (.ToString(), .STSrid, joined with +), as the server
    answers them; a NULL instance gives NULL, and so does a text joined to one. Read bare or cast to
    varbinary(max), it comes as its binary form."""
    items = split_top(select_list)
    if len(items) != len(table.columns):
        return
    for i, (c, item) in enumerate(zip(table.columns, items)):
        if c.type_name not in DEFAULT_SRID:
            continue
        expr = re.sub(r"\s+AS\s+" + NAME + r"\s*$", "", item.strip(), flags=re.I)
        terms = [spatial_term(t, c) for t in split_top(expr, "+")]
        if not terms or None in terms:
            continue
        kind = terms[0][1] if len(terms) == 1 else "nvarchar"
        columns[i] = (c.name, kind)
        for r in rows:
            parts = [f(r[i]) for f, _ in terms]
            r[i] = None if None in parts else parts[0] if len(parts) == 1 else "".join(str(p) for p in parts)


def money_text(value):
    """CONVERT(nvarchar, money, 2): all four decimals."""
    sign = "-" if value < 0 else ""
    return "%s%d.%04d" % (sign, abs(value) // 10000, abs(value) % 10000)


def text_items(table, select_list, columns, rows):
    """A money read as CONVERT(nvarchar(n), c, 2) and a hierarchyid (a tuple of its path's steps)
    read as c.ToString() come as their texts."""
    items = split_top(select_list)
    if len(items) != len(table.columns):
        return
    for i, (c, item) in enumerate(zip(table.columns, items)):
        name = re.escape("[" + c.name.replace("]", "]]") + "]")
        alias = r"\s+AS\s+" + name + r"\s*"
        if c.type_name in ("money", "smallmoney") and \
                re.fullmatch(r"\s*CONVERT\(\s*nvarchar\(\d+\)\s*,\s*" + name + r"\s*,\s*2\s*\)" + alias, item, re.I):
            text = money_text
        elif c.type_name == "hierarchyid" and re.fullmatch(r"\s*" + name + r"\.ToString\(\)" + alias, item, re.I):
            text = lambda v: "/" + "".join("%d/" % step for step in v)
        else:
            continue
        columns[i] = (c.name, "nvarchar")
        for r in rows:
            r[i] = None if r[i] is None else text(r[i])


# The fixed-length integer base types of a sql_variant: (type byte, struct format).
VARIANT_INTEGERS = {0x30: "<B", 0x34: "<h", 0x38: "<i", 0x7F: "<q"}


def variant_text(value):
    """A sql_variant (base type, properties, bytes) as CAST(... AS nvarchar) gives it."""
    if value is None:
        return None
    base, props, data = value
    if base in VARIANT_INTEGERS:
        return str(struct.unpack(VARIANT_INTEGERS[base], data)[0])
    if base in (0x3D, 0x3A):
        # Style 0 of a datetime or smalldatetime: "Mar  5 2024  1:45PM", no seconds.
        import datetime
        if base == 0x3D:
            days, ticks = struct.unpack("<iI", data)
            minutes = ticks // 300 // 60
        else:
            days, minutes = struct.unpack("<HH", data)
        at = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
        hour = at.hour % 12 or 12
        return "%s %2d %d %2d:%02d%s" % (at.strftime("%b"), at.day, at.year, hour, at.minute,
                                         "AM" if at.hour < 12 else "PM")
    if base in (0x3E, 0x3B):
        # Style 0 of a float or real: at most six significant digits.
        return "%.6g" % struct.unpack("<d" if base == 0x3E else "<f", data)[0]
    if base == 0xE7:
        return data.decode("utf-16-le")
    if base == 0xA7:
        return data.decode("cp1252")
    if base == 0x6C:
        _precision, scale = props
        digits = str(int.from_bytes(data[1:], "little")).rjust(scale + 1, "0")
        text = digits[:len(digits) - scale] + ("." + digits[len(digits) - scale:] if scale else "")
        return ("" if data[0] else "-") + text
    if base == 0x3C:
        # Style 0 of money: two decimals.
        high, low = struct.unpack("<iI", data)
        return "%.2f" % (((high << 32) | low) / 10000)
    raise ValueError("sql_variant base type 0x%02x has no text here" % base)


# ---------------------------------------------------------------------------------------------
# Catalogue queries: recognised by their FROM clauses, answered from the data above.

def qualified(param):
    """[schema].[name] as OBJECT_ID takes it."""
    m = TABLE.fullmatch(param or "")
    if not m:
        return None, None
    return unbracket(m.group(1)), unbracket(m.group(2))


def catalogue(state, text, params):
    db = db_of(state)
    p1 = params[0] if params else None
    t = " ".join(text.split())
    if "SERVERPROPERTY('ProductVersion')" in t:
        return [("", "nvarchar"), ("", "nvarchar")], [["16.0.4135.4", "Microsoft SQL Server 2022 (velmo-tds)"]]
    if "FROM sys.dm_exec_connections WHERE session_id = @@SPID" in t:
        return [("encrypt_option", "nvarchar"), ("auth_scheme", "nvarchar")], \
            [["TRUE" if state.encrypted else "FALSE", "SQL"]]
    if "FROM sys.databases WHERE state = 0" in t:
        return [("name", "nvarchar")], [["master"], [state.login_database], ["tempdb"]]
    if "FROM sys.schemas s LEFT JOIN sys.database_principals" in t:
        rows = []
        # A database named like "<db>_sales" logs its sessions in with "sales" as default schema.
        default_schema = "sales" if state.login_database.lower().endswith("_sales") else "dbo"
        for name, sid, owner, otype in db.schemas:
            default = name == default_schema
            tables = [x for x in db.tables.values() if x.schema == name]
            listed = len(tables) + sum(1 for k in VIEWS if k[0] == name) + sum(1 for k in ROUTINES if k[0] == name)
            if sid in (3, 4):
                listed = 2
            own = listed + sum(1 for k in SEQUENCES if k[0] == name)
            rows.append([name, sid, owner, otype, bool(default), own, listed, False])
        return [("name", "nvarchar"), ("schema_id", "int"), ("owner", "nvarchar"), ("type", "nvarchar"),
                ("is_default", "bit"), ("own", "bigint"), ("listed", "bigint"), ("system_db", "bit")], rows
    if "FROM sys.tables t WHERE t.schema_id = SCHEMA_ID(@P1)" in t:
        return [("name", "nvarchar")], [[x.name] for x in sorted(db.tables.values(), key=lambda x: x.name)
                                        if x.schema == p1]
    if "FROM sys.views v WHERE v.schema_id = SCHEMA_ID(@P1)" in t:
        names = [k[1] for k in VIEWS if k[0] == p1]
        if p1 == "sys":
            names = [k[1] for k in SYSTEM_VIEWS]
        return [("name", "nvarchar")], [[n] for n in sorted(names)]
    if "o.type IN ('P', 'PC', 'FN'" in t and "FROM sys.objects o WHERE o.schema_id" in t:
        return [("name", "nvarchar"), ("type", "nvarchar")], \
            [[k[1], v[0]] for k, v in sorted(ROUTINES.items()) if k[0] == p1]
    if t == "SELECT OBJECT_DEFINITION(OBJECT_ID(@P1))":
        key = qualified(p1)
        if key in ROUTINES:
            return [("", "nvarchar")], [[ROUTINES[key][1]]]
        if key in VIEWS:
            return [("", "nvarchar")], [[VIEWS[key]]]
        return [("", "nvarchar")], [[None]]
    if "FROM sys.sequences s WHERE s.schema_id = SCHEMA_ID(@P1)" in t:
        return [("name", "nvarchar"), ("current", "nvarchar")], \
            [[k[1], v[7] or v[1]] for k, v in sorted(SEQUENCES.items()) if k[0] == p1]
    if "FROM sys.sequences s JOIN sys.types t" in t:
        seq = SEQUENCES.get(qualified(p1))
        if seq is None:
            return [("name", "nvarchar")], []
        ty, start, inc, lo, hi, cyc, cache, last, cached = seq
        size = {"bigint": 8, "int": 4}[ty]
        return [("name", "nvarchar"), ("max_length", "smallint"), ("precision", "tinyint"), ("scale", "tinyint"),
                ("start", "nvarchar"), ("inc", "nvarchar"), ("min", "nvarchar"), ("max", "nvarchar"),
                ("cycling", "bit"), ("cache", "nvarchar"), ("last", "nvarchar"), ("cached", "bit")], \
            [[ty, size, 19 if ty == "bigint" else 10, 0, start, inc, lo, hi, bool(cyc), cache, last, bool(cached)]]
    if "FROM sys.tables t JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE s.name = @P1" in t:
        return [("name", "nvarchar"), ("rows", "bigint"), ("data", "bigint"), ("index", "bigint")], \
            [[x.name, len(x.rows), 16, 8 * len(x.indexes)] for x in sorted(db.tables.values(), key=lambda x: x.name)
             if x.schema == p1]
    if "FROM sys.all_columns c JOIN sys.objects o ON o.object_id = c.object_id JOIN sys.schemas s" in t:
        # The set-based form: every column of every table of a schema in one answer.
        m = re.search(r"s\.name = N'((?:[^']|'')*)'", t)
        schema = m.group(1).replace("''", "'") if m else p1
        rows = []
        for x in sorted(db.tables.values(), key=lambda x: x.name):
            if x.schema == schema:
                for c in x.columns:
                    rows.append([x.name, c.name, c.type_name, c.max_length, c.nullable, c.name in x.primary_key])
        return [("table", "nvarchar"), ("column", "nvarchar"), ("type", "nvarchar"), ("max_length", "smallint"),
                ("nullable", "bit"), ("in_pk", "bit")], rows
    key = qualified(p1) if isinstance(p1, str) else (None, None)
    table = db.table(*key) if key[0] else None
    if "FROM sys.all_columns c" in t:
        if table is None:
            return column_rows(VIEW_COLUMNS if key in VIEWS else [], [])
        return column_rows(table.columns, table.primary_key)
    if "FROM sys.index_columns ic JOIN sys.columns c" in t:
        return [("name", "nvarchar")], [[k] for k in table.primary_key] if table is not None else []
    if "FROM sys.objects o LEFT JOIN sys.extended_properties ep" in t:
        if table is None:
            return [("rows", "bigint")], []
        return [("rows", "bigint"), ("data", "bigint"), ("index", "bigint"), ("created", "nvarchar"),
                ("modified", "nvarchar"), ("description", "nvarchar")], \
            [[len(table.rows), 16, 8, "2024-01-01 00:00:00", "2024-01-02 00:00:00", table.description]]
    if "FROM sys.indexes i JOIN sys.index_columns ic" in t:
        return INDEX_COLUMNS, index_rows(table)
    if "FROM sys.foreign_keys fk" in t:
        return FOREIGN_KEY_COLUMNS, foreign_key_rows(table)
    if "FROM sys.triggers t JOIN sys.trigger_events te" in t:
        return TRIGGER_COLUMNS, trigger_rows(table)
    if "LEFT JOIN sys.identity_columns idc" in t:
        return IDENTITY_COLUMNS, identity_rows(table.columns if table else [])
    if t == "SELECT name FROM sys.objects WHERE schema_id = SCHEMA_ID(@P1)":
        names = []
        for x in db.tables.values():
            if x.schema != p1:
                continue
            names.append(x.name)
            names += [f"PK_{x.name}"] if x.primary_key else []
            names += [i[0] for i in x.indexes] + [k[0] for k in x.foreign_keys] + [c[0] for c in x.checks]
            names += [c.default_name for c in x.columns if c.default_name] + [g[0] for g in x.triggers]
        names += [k[1] for k in list(VIEWS) + list(ROUTINES) + list(SEQUENCES) if k[0] == p1]
        return [("name", "nvarchar")], [[n] for n in names]
    if "FROM sys.check_constraints cc" in t:
        return CHECK_COLUMNS, [[n, e] for n, e in (table.checks if table else [])]
    if "FROM sys.sql_expression_dependencies d" in t:
        if t.startswith("SELECT DISTINCT r.name, fs.name, f.name"):
            rows = sorted({(r[1], f[0], f[1]) for r, f in VIEW_DEPENDENCIES if r[0] == p1 and f[0] != p1})
            return [("view", "nvarchar"), ("schema", "nvarchar"), ("used", "nvarchar")], [list(x) for x in rows]
        return [("view", "nvarchar"), ("used", "nvarchar")], \
            [[r[1], f[1]] for r, f in VIEW_DEPENDENCIES if r[0] == p1 and f[0] == p1]
    if "DATABASEPROPERTYEX(DB_NAME(), 'Collation')" in t:
        return [("", "nvarchar")], [[COLLATION]]
    if "FROM sys.all_objects o WHERE o.object_id = OBJECT_ID(@P1)" in t:
        if table is not None:
            return [("type", "nvarchar")], [["U"]]
        return [("type", "nvarchar")], [["V"]] if key in VIEWS else []
    if "FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests" in t:
        rows = []
        with LOCK:
            for spid, handler in sorted(SESSIONS.items()):
                st = handler.state
                rows.append([spid, "velmo", f"127.0.0.1:{handler.client_address[1]}", st.database,
                             "running" if spid == state.spid else "sleeping", 0,
                             st.current if spid == state.spid else None, spid == state.spid])
        return [("id", "bigint"), ("login", "nvarchar"), ("host", "nvarchar"), ("db", "nvarchar"),
                ("status", "nvarchar"), ("seconds", "bigint"), ("text", "nvarchar"), ("current", "bit")], rows
    if "FROM sys.server_principals p LEFT JOIN sys.sql_logins l" in t:
        names = re.findall(r" AS (\w+)(?:,|$)", t.split(" FROM ")[0])
        if len(names) != 6:
            names = ["name", "type_desc", "is_disabled", "default_database_name", "", ""]
        return [(names[0], "nvarchar"), (names[1], "nvarchar"), (names[2], "bit"), (names[3], "nvarchar"),
                (names[4], "bit"), (names[5], "varchar")], [list(r) for r in LOGINS]
    if "FROM sys.database_principals WHERE type IN" in t:
        names = re.findall(r" AS (\w+)(?:,|$)", t.split(" FROM ")[0]) or ["name", "type_desc", "", ""]
        return [(names[0], "nvarchar"), (names[1], "nvarchar"), (names[2], "varchar"), (names[3], "nvarchar")], \
            [list(r) for r in DB_USERS]
    if t == "SELECT SUSER_SNAME(), USER_NAME(), DB_NAME()":
        return [("", "nvarchar"), ("", "nvarchar"), ("", "nvarchar")], [["velmo", "velmo", state.database]]
    if "FROM sys.database_principals d WHERE d.name = @P1" in t:
        return [("name", "nvarchar")], [[p1]] if p1 in ("velmo", "app_reader") else []
    if "FROM sys.server_role_members m" in t:
        return [("name", "nvarchar")], [["sysadmin"]] if p1 == "sa" else []
    if "FROM sys.database_permissions p JOIN sys.database_principals g" in t:
        rows = [[0, "G", "CREATE TABLE", 0, None, None, None, state.database],
                [1, "W", "SELECT", 0, "dbo", "orders", "U ", state.database],
                [1, "G", "SELECT", 0, "dbo", "orders", "U ", state.database],
                [1, "G", "SELECT", 0, "dbo", "orders", "U ", state.database],
                [1, "D", "DELETE", 0, "dbo", "orders", "U ", state.database],
                [1, "G", "UPDATE", 3, "dbo", "orders", "U ", state.database],
                [4, "G", "IMPERSONATE", 0, None, None, None, state.database]] if p1 == "velmo" else []
        return [("class", "tinyint"), ("state", "nvarchar"), ("permission", "nvarchar"), ("minor", "int"),
                ("schema", "nvarchar"), ("object", "nvarchar"), ("type", "nvarchar"), ("db", "nvarchar")], rows
    if "FROM sys.database_role_members m" in t:
        return [("name", "nvarchar")], [["db_datareader"]] if p1 in ("velmo", "app_reader") else []
    if t in ("SELECT @@TRANCOUNT", "SELECT DB_NAME()", "SELECT date_format FROM sys.dm_exec_sessions WHERE "
                                                       "session_id = @@SPID"):
        value = {"SELECT @@TRANCOUNT": state.trancount, "SELECT DB_NAME()": state.database}.get(t, state.dateformat)
        return [("", "int" if isinstance(value, int) else "nvarchar")], [[value]]
    return None


VIEW_COLUMNS = [Column("id", "int", nullable=False), Column("name", "nvarchar", 200)]
INDEX_COLUMNS = [("name", "nvarchar"), ("pk", "bit"), ("unique", "bit"), ("uc", "bit"), ("kind", "nvarchar"),
                 ("filter", "nvarchar"), ("column", "nvarchar"), ("included", "bit"), ("desc", "bit")]
FOREIGN_KEY_COLUMNS = [("name", "nvarchar"), ("col", "nvarchar"), ("rs", "nvarchar"), ("rt", "nvarchar"),
                       ("ref", "nvarchar"), ("upd", "nvarchar"), ("del", "nvarchar")]
TRIGGER_COLUMNS = [("name", "nvarchar"), ("instead", "bit"), ("disabled", "bit"), ("event", "nvarchar"),
                   ("definition", "nvarchar")]
IDENTITY_COLUMNS = [("name", "nvarchar"), ("seed", "nvarchar"), ("inc", "nvarchar"), ("persisted", "bit")]
CHECK_COLUMNS = [("name", "nvarchar"), ("definition", "nvarchar")]


def view_columns(key):
    return VIEW_COLUMNS if key in VIEWS else []


def index_rows(table):
    """sys.indexes with sys.index_columns, in the driver's order; the primary key first."""
    rows = []
    if table is not None:
        for k in table.primary_key:
            rows.append([f"PK_{table.name}", True, True, False, "CLUSTERED", None, k, False, False])
        for name, _pk, unique, uc, kind, flt, cols, inc in table.indexes:
            for c, desc in cols:
                rows.append([name, False, unique, uc, kind, flt, c, False, desc])
            for c in inc:
                rows.append([name, False, unique, uc, kind, flt, c, True, False])
    return rows


def foreign_key_rows(table):
    """By the key's name (as the collation compares, without case), then the key's column order."""
    return [[name, col, rs, rt, ref, upd, dele] for name, pairs, rs, rt, upd, dele in
            sorted(table.foreign_keys if table else [], key=lambda k: k[0].lower()) for col, ref in pairs]


EVENT_ORDER = {"INSERT": 1, "UPDATE": 2}


def trigger_rows(table):
    """sys.triggers with sys.trigger_events: by name, then INSERT, UPDATE and the rest."""
    return [[name, instead, disabled, e, definition] for name, instead, disabled, events, definition in
            sorted(table.triggers if table else [], key=lambda g: g[0])
            for e in sorted(events, key=lambda e: EVENT_ORDER.get(e, 3))]


def identity_rows(columns):
    return [[c.name, "1" if c.identity else None, "1" if c.identity else None, False] for c in columns]


def row_key(table):
    """The primary key, else the first unique index without a filter whose key columns take no NULL."""
    if table.primary_key:
        return list(table.primary_key)
    for _name, _pk, unique, _uc, _kind, flt, cols, _inc in table.indexes:
        if unique and flt is None and all(not table.column(c).nullable for c, _desc in cols):
            return [c for c, _desc in cols]
    return []


def scoped_objects(db, schema, names):
    """What `so.schema_id = SCHEMA_ID(@P1) AND so.name IN (...)` finds, or with names None what
    `so.type IN ('U', 'V')` finds, by name: (name, table or None, view key or None). Names compare
    without case, as under the database's collation."""
    wanted = None if names is None else {n.lower() for n in names if isinstance(n, str)}
    schema = (schema or "").lower()
    found = [(x.name, x, None) for x in db.tables.values()
             if x.schema.lower() == schema and (wanted is None or x.name.lower() in wanted)]
    found += [(k[1], None, k) for k in list(VIEWS) + SYSTEM_VIEWS
              if k[0].lower() == schema and (wanted is None or k[1].lower() in wanted)]
    return sorted(found, key=lambda o: o[0])


def catalogue_batch(state, text, params):
    """The describe batch: each statement over every object the scope names, its name first; over
    names, last which object each name is, as `(VALUES (k, @Pn), ...) q(k, name)` joined on the name."""
    statements = [" ".join(x.split()) for x in statements_of(text)]
    whole_schema = bool(statements) and "so.type IN ('U', 'V')" in statements[0]
    if len(statements) != (9 if whole_schema else 10) or \
            not all("FROM sys.all_objects so" in x for x in statements[:8]):
        return None
    if not whole_schema and not statements[9].startswith("SELECT q.k, so.name FROM (VALUES "):
        return None
    db = db_of(state)
    objects = scoped_objects(db, params[0] if params else None, None if whole_schema else params[1:])
    named = [("object", "nvarchar")]
    answers = []
    answers.append((named + [("type", "nvarchar"), ("definition", "nvarchar"), ("description", "nvarchar")],
                    [[n, "U" if x else "V", None if x else VIEWS.get(v), x.description if x else None]
                     for n, x, v in objects]))
    columns = []
    for n, x, v in objects:
        columns += [[n] + r for r in column_rows(x.columns if x else view_columns(v), x.primary_key if x else [])[1]]
    answers.append((named + column_rows([], [])[0], columns))
    answers.append((named + [("name", "nvarchar")], [[n, k] for n, x, _ in objects if x for k in row_key(x)]))
    for kind, rows_of in ((INDEX_COLUMNS, index_rows), (FOREIGN_KEY_COLUMNS, foreign_key_rows),
                          (TRIGGER_COLUMNS, trigger_rows)):
        answers.append((named + kind, [[n] + r for n, x, _ in objects for r in rows_of(x)]))
    answers.append((named + IDENTITY_COLUMNS,
                    [[n] + r for n, x, v in objects for r in identity_rows(x.columns if x else view_columns(v))]))
    answers.append((named + CHECK_COLUMNS, [[n, c, e] for n, x, _ in objects if x for c, e in x.checks]))
    answers.append(([("", "nvarchar")], [[COLLATION]]))
    if not whole_schema:
        asked = [(int(k), params[int(p) - 1]) for k, p in re.findall(r"\((\d+), @P(\d+)\)", statements[9])]
        answers.append(([("k", "int"), ("name", "nvarchar")],
                        [[k, n] for k, name in asked for n, _x, _v in objects
                         if isinstance(name, str) and n.lower() == name.lower()]))
    return [Outcome(columns=c, rows=r) for c, r in answers]


def column_rows(columns, primary_key):
    rows = []
    for c in columns:
        rows.append([c.name, c.type_name, c.max_length, c.precision, c.scale, c.nullable, c.identity,
                     c.computed is not None, c.default, c.default_name, c.collation, c.description, c.computed,
                     c.name in primary_key])
    return [("name", "nvarchar"), ("type", "nvarchar"), ("max_length", "smallint"), ("precision", "tinyint"),
            ("scale", "tinyint"), ("nullable", "bit"), ("identity", "bit"), ("computed", "bit"),
            ("default", "nvarchar"), ("default_name", "nvarchar"), ("collation", "nvarchar"),
            ("description", "nvarchar"), ("computed_def", "nvarchar"), ("in_pk", "bit")], rows


# ---------------------------------------------------------------------------------------------
# One request: the statements of a batch (or the one statement of a call), each an Outcome.

SETTING = re.compile(r"SET\s+(DATEFORMAT|IMPLICIT_TRANSACTIONS|XACT_ABORT|ARITHABORT|NOCOUNT|IDENTITY_INSERT|ANSI_NULLS|QUOTED_IDENTIFIER|"
                     r"SHOWPLAN_ALL|STATISTICS\s+PROFILE)\b\s*(.*)", re.I | re.S)


def statements_of(text):
    return [s for s in split_top(text, ";") if s.strip()]


def run_request(state, text, params):
    """A list of Outcomes, or None when the text is none of the driver's forms."""
    state.current = text
    flat = " ".join(text.split())
    if "FROM sys.all_objects so " in flat:
        batch = catalogue_batch(state, text, params)
        if batch is not None:
            return batch
    if params and catalogue(state, text, params) is None:
        text = inline_params(text, params)
        flat = " ".join(text.split())
    found = catalogue(state, flat, params)
    if found is not None:
        columns, rows = found
        return [Outcome(columns=columns, rows=rows)]
    if flat.upper() == "VELMO LOG":
        with LOCK:
            entries = list(db_of(state).log)
        return [Outcome(columns=[("spid", "int"), ("text", "nvarchar")], rows=[[s, x] for s, x in entries])]
    m = re.fullmatch(r"KILL (\d+)", flat, re.I)
    if m:
        with LOCK:
            victim = SESSIONS.get(int(m.group(1)))
        if victim is None:
            return [Outcome(error=(6106, f"Process ID {m.group(1)} is not an active process ID."))]
        victim.kill()
        return [Outcome()]
    if flat.upper().startswith("IF SCHEMA_ID("):
        return [Outcome()]
    outcomes = []
    for statement in statements_of(brackets(text)):
        s = " ".join(statement.split())
        u = s.upper()
        if m := SETTING.fullmatch(s):
            what, value = m.group(1).upper(), m.group(2).strip().upper()
            if what == "DATEFORMAT":
                state.dateformat = value.lower()
            elif what == "IMPLICIT_TRANSACTIONS":
                state.implicit = value == "ON"
            elif what == "IDENTITY_INSERT":
                im = re.fullmatch(TABLE.pattern + r"\s+(ON|OFF)", m.group(2).strip(), re.I)
                if im:
                    key = (unbracket(im.group(1)).lower(), unbracket(im.group(2)).lower())
                    if im.group(3).upper() == "ON":
                        state.identity_insert = key
                    elif state.identity_insert == key:
                        state.identity_insert = None
            outcomes.append(Outcome())
        elif u in ("BEGIN TRANSACTION", "BEGIN TRAN"):
            outcomes.append(Outcome(transaction=begin(state)))
        elif u in ("COMMIT TRANSACTION", "COMMIT TRAN", "COMMIT"):
            outcomes.append(Outcome(transaction=commit(state)))
        elif u in ("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", "ROLLBACK TRANSACTION", "ROLLBACK TRAN", "ROLLBACK"):
            outcomes.append(Outcome(transaction=rollback(state)))
        elif (m := re.match(r"CREATE LOGIN \[([^\]]*)\]", s, re.I)) and any(l[0] == m.group(1) for l in LOGINS):
            outcomes.append(Outcome(error=(15025, f"The server principal '{m.group(1)}' already exists.")))
            break
        elif re.match(r"(CREATE|ALTER|DROP) (LOGIN|USER|ROLE|SERVER ROLE)\b|(GRANT|REVOKE|DENY) |IF S?USER_ID\(|"
                      r"DROP SEQUENCE IF EXISTS ", u):
            outcomes.append(Outcome())  # account statements and sequence drops: accepted, and kept in the log
        elif u.startswith("IF SCHEMA_ID("):
            outcomes.append(Outcome())  # a backup's schema prelude after its settings
        elif u.startswith("USE "):
            name = unbracket(s[4:].strip()[1:-1]) if s[4:].strip().startswith("[") else s[4:].strip()
            old, state.database = state.database, name
            outcomes.append(Outcome(database=(name, old)))
        else:
            done = run_dml(state, s)
            if done is not None and done.error is None and state.implicit and state.trancount == 0:
                done.transaction = begin(state)
            if done is None:
                done = run_select(state, s)
            if done is None:
                return None if not outcomes else outcomes + [Outcome(error=(102, f"Incorrect syntax near '{s[:30]}'."))]
            outcomes.append(done)
            if done.error:
                break
    return outcomes or None
