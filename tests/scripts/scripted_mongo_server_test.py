#!/usr/bin/python3
"""The scripted MongoDB server (tests/servers/mongo/scripted_server.py) goes on answering after
clients that sent a command and left at once, as every whole-process benchmark side does at its
exit: while the server is busy with a large reply, such commands wait in its queue until their
connections are closed."""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile

import bson

SERVER = os.path.join(os.path.dirname(__file__), "..", "servers", "mongo", "scripted_server.py")


def op_msg(request_id, command):
    body = struct.pack("<I", 0) + b"\x00" + bson.encode(command)
    return struct.pack("<iiii", 16 + len(body), request_id, 0, 2013) + body


def read_reply(sock):
    def exactly(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the server closed the connection")
            data += chunk
        return data

    length = struct.unpack("<i", exactly(4))[0]
    rest = exactly(length - 4)
    # The rest of the header, the flags and the section kind come before the document.
    return bson.decode(rest[12 + 4 + 1:])


def main():
    users = [{"_id": "db.user%05d" % i, "user": "user%05d" % i, "db": "db", "roles": []}
             for i in range(20000)]
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "script.json")
        with open(script, "w") as f:
            json.dump({"replies": [{"command": "usersInfo",
                                    "reply": {"ok": 1, "users": users}}]}, f)
        server = subprocess.Popen([sys.executable, SERVER, script, os.path.join(folder, "log")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            port = int(server.stdout.readline())
            busy = socket.create_connection(("127.0.0.1", port), timeout=120)
            busy.sendall(op_msg(1, {"usersInfo": {"forAllDBs": True}, "$db": "admin"}))
            for i in range(20):
                gone = socket.create_connection(("127.0.0.1", port), timeout=120)
                gone.sendall(op_msg(2, {"ping": 1, "$db": "admin"}))
                gone.close()
            if len(read_reply(busy)["users"]) != len(users):
                print("the large reply came short")
                return 1
            after = socket.create_connection(("127.0.0.1", port), timeout=120)
            after.sendall(op_msg(3, {"ping": 1, "$db": "admin"}))
            if read_reply(after).get("ok") != 1:
                print("no answer after the clients left")
                return 1
            return 0
        except (OSError, ValueError) as error:
            print("the server stopped answering: %s" % error)
            server.kill()
            print(server.communicate()[1].decode(errors="replace")[-2000:])
            return 1
        finally:
            if server.poll() is None:
                server.kill()
                server.communicate()


if __name__ == "__main__":
    sys.exit(main())
