#!/usr/bin/env python3
"""Sends table-valued parameters through pytds to the TDS test server, which echoes each table as a
result set, and prints every result set as pytds decoded it (long texts by their length), so that
the smoke test can check the server's reading of tables against a real client's writing of them.

Usage: VELMO_SMOKE_TDS_PASSWORD=PW pytds_tvp_check.py HOST PORT USER DATABASE
"""
import datetime
import decimal
import os
import sys
import uuid

import pytds

host, port, user, database = sys.argv[1:5]
connection = pytds.connect(host, port=int(port), user=user, password=os.environ["VELMO_SMOKE_TDS_PASSWORD"],
                           database=database, autocommit=True, blocksize=512)
cursor = connection.cursor()
offset = datetime.timezone(datetime.timedelta(minutes=90))
rows = [
    (1, "a", 1.5, True, decimal.Decimal("12.34"), datetime.date(2024, 1, 2), "x" * 5000,
     uuid.UUID("12345678-1234-5678-9abc-def012345678"), datetime.datetime(2024, 2, 29, 13, 14, 15, 123456),
     datetime.time(1, 2, 3), datetime.datetime(2000, 1, 1, 5, 0, tzinfo=offset), 2 ** 40),
    (None,) * 12,
]
items = pytds.TableValuedParam(type_name="dbo.Items", rows=rows)
empty = pytds.TableValuedParam(type_name="Ids", columns=[pytds.Column(type=pytds.tds_types.IntType())], rows=[])
cursor.execute("select echo %s, %s, %s", (7, items, empty))
while True:
    got = cursor.fetchall()
    shown = [tuple(f"text of {len(v)}" if isinstance(v, str) and len(v) > 100 else v for v in r) for r in got]
    print([d[0] for d in cursor.description], shown)
    if not cursor.nextset():
        break
