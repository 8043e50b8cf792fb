#!/usr/bin/python3
"""A MongoDB server that answers with scripted replies, for what the wire-protocol peer cannot do
(sign-in failures, explain, currentOp and killOp, collStats, real server errors).

    scripted_server.py SCRIPT LOG

SCRIPT is a JSON file (Extended JSON values) of the form
    {"replies": [{"command": "currentOp", "reply": {...}}, ...]}
Each command named there gets its reply, every time it comes; "reply" may also be a list, used
one after another (the last one repeats). An entry with "hold_until": NAME keeps the command
waiting until a command NAME has come and been answered (a statement that runs until it is
killed). An entry with "db": NAME answers that command only when it runs on that database, before
the entries without one (answers that differ by database, given out of order). Every other
command gets {ok: 1}; the handshake gets a standalone server's hello. The first line on standard output is the port. Every command received
is appended to LOG as one line of relaxed Extended JSON, or of canonical Extended JSON when the
script has "log_mode": "canonical" (where a test checks the BSON types that were sent).
A document written {"$rawBson": HEX} in a reply goes out as those bytes, unchecked: a stored
document no encoder would make (a string that is not UTF-8).
"""
import json
import os
import sys

from bson import json_util
from bson.raw_bson import RawBSONDocument
import mockupdb
from mockupdb import MockupDB

# The server logs each reply as text, which a raw document that is not UTF-8 cannot give.
_docs_repr = mockupdb.docs_repr


def _docs_repr_of_any(*args):
    try:
        return _docs_repr(*args)
    except UnicodeDecodeError:
        return "(raw documents)"


mockupdb.docs_repr = _docs_repr_of_any


def raw_documents(value):
    if isinstance(value, dict):
        if list(value.keys()) == ["$rawBson"]:
            return RawBSONDocument(bytes.fromhex(value["$rawBson"]))
        return {key: raw_documents(item) for key, item in value.items()}
    if isinstance(value, list):
        return [raw_documents(item) for item in value]
    return value


def main():
    script_path, log_path = sys.argv[1], sys.argv[2]
    with open(script_path) as f:
        script = raw_documents(json_util.loads(f.read()))
    replies = {}
    holds = {}
    for entry in script.get("replies", []):
        reply = entry["reply"]
        name = entry["command"].lower()
        if "db" in entry:
            name += "@" + entry["db"]
        replies.setdefault(name, []).extend(reply if isinstance(reply, list) else [reply])
        if "hold_until" in entry:
            holds[name] = entry["hold_until"].lower()
    held = []  # (request, reply, the command that releases it)
    log_options = (json_util.CANONICAL_JSON_OPTIONS if script.get("log_mode") == "canonical"
                   else json_util.DEFAULT_JSON_OPTIONS)

    server = MockupDB(auto_ismaster={"maxWireVersion": 13, "minWireVersion": 0})
    port = server.run()
    print(port, flush=True)
    # From here on standard output only wakes a test waiting for a command: never blocking, as a
    # test that waits for none leaves it unread.
    os.set_blocking(sys.stdout.fileno(), False)
    log = open(log_path, "a", buffering=1)
    while True:
        # A client that sent a command and left (a benchmark side at its exit) waits for no answer:
        # its closed connection is not the end of the server.
        try:
            request = server.receives(timeout=3600)
            name = request.command_name.lower() if request.command_name else ""
            if name in ("hello", "ismaster"):
                request.reply({"isWritablePrimary": True, "ismaster": True, "maxWireVersion": 13,
                               "minWireVersion": 0, "ok": 1})
                continue
            log.write(json_util.dumps(request.doc, json_options=log_options) + "\n")
            try:
                os.write(sys.stdout.fileno(), b".")
            except OSError:
                pass  # a wake-up already waits, or no test listens
            if name + "@" + str(request.doc.get("$db", "")) in replies:
                name += "@" + str(request.doc.get("$db", ""))
            queue = replies.get(name)
            if not queue:
                request.reply({"ok": 1})
            else:
                reply = queue[0] if len(queue) == 1 else queue.pop(0)
                if name in holds:
                    held.append((request, reply, holds[name]))
                    continue
                request.reply(reply)
            for waiting in [h for h in held if h[2] == name.split("@")[0]]:
                held.remove(waiting)
                waiting[0].reply(waiting[1])
        except OSError:
            continue


if __name__ == "__main__":
    main()
