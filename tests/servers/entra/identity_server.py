#!/usr/bin/env python3
"""A stand-in for the Microsoft identity platform's OAuth 2.0 endpoints, over HTTPS on loopback.

Token endpoint: /<tenant>/oauth2/v2.0/token with the password, client-credentials, refresh-token
and authorization-code grants (the code grant checks the PKCE verifier against the challenge the
authorize request carried). Authorize endpoint: /<tenant>/oauth2/v2.0/authorize answers with a
redirect to the request's redirect_uri carrying a code and the state. Tenants with special names
give the odd answers a real platform or a proxy can give. Every request is kept; GET /requests
answers them as JSON. Usage: identity_server.py CERT KEY PORT_FILE
"""

import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import urllib.parse

USERS = {"alice@example.com": "pa&ss=w+rd"}
CLIENT_SECRETS = {"app-1": "s3cret"}
REFRESH_TOKENS = {"rt-good"}
codes = {}
requests = []
lock = threading.Lock()


# A database server that accepts one token only (the TDS test server) gets that one, when named.
FIXED_ACCESS_TOKEN = os.environ.get("VELMO_IDENTITY_ACCESS_TOKEN")


def token(refresh=True, expires_in=3600):
    access = FIXED_ACCESS_TOKEN or "at-" + secrets.token_hex(8)
    answer = {"token_type": "Bearer", "access_token": access, "expires_in": expires_in}
    if refresh:
        rt = "rt-" + secrets.token_hex(8)
        REFRESH_TOKENS.add(rt)
        answer["refresh_token"] = rt
    return answer


def error(code, text):
    return {"error": code, "error_description": text + "\r\nTrace ID: 0f9c\r\nCorrelation ID: 77\r\nTimestamp: now"}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", headers=()):
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/requests":
            with lock:
                self.reply(200, list(requests))
            return
        parts = url.path.split("/")
        if len(parts) == 5 and parts[2:] == ["oauth2", "v2.0", "authorize"]:
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            with lock:
                requests.append({"method": "GET", "path": url.path, "query": url.query})
            redirect = query["redirect_uri"][0]
            state = query["state"][0]
            hint = query.get("login_hint", [""])[0]
            if hint == "decline@example.com":
                target = redirect + "/?error=access_denied&state=wrong"
            else:
                code = "code-" + secrets.token_hex(8)
                codes[code] = (query["code_challenge"][0], redirect, query["client_id"][0])
                target = redirect + "/?code=" + code + "&state=" + urllib.parse.quote(state)
            self.reply(302, "", "text/plain", [("Location", target)])
            return
        self.reply(404, "no such page", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        url = urllib.parse.urlsplit(self.path)
        with lock:
            requests.append({"method": "POST", "path": url.path, "body": body,
                             "content_type": self.headers.get("Content-Type", "")})
        tenant = urllib.parse.unquote(url.path.split("/")[1])
        form = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        if tenant == "proxy":
            self.reply(502, "<html><body>Bad gateway</body></html>", "text/html")
            return
        if tenant == "no-access":
            self.reply(200, {"access_token": "", "expires_in": 3600})
            return
        if tenant == "text-expiry":
            self.reply(200, {"access_token": "at-x", "expires_in": "3600"})
            return
        if tenant == "short-expiry":
            self.reply(200, {"access_token": "at-x", "expires_in": 30})
            return
        grant = form.get("grant_type")
        if grant == "password":
            if USERS.get(form.get("username")) == form.get("password"):
                self.reply(200, token())
            else:
                self.reply(400, error("invalid_grant", "AADSTS50126: Error validating credentials due to invalid username or password."))
        elif grant == "client_credentials":
            if CLIENT_SECRETS.get(form.get("client_id")) == form.get("client_secret"):
                self.reply(200, token(refresh=False))
            else:
                self.reply(401, error("invalid_client", "AADSTS7000215: Invalid client secret provided."))
        elif grant == "refresh_token":
            if form.get("refresh_token") in REFRESH_TOKENS:
                self.reply(200, token())
            else:
                self.reply(400, error("invalid_grant", "AADSTS700082: The refresh token has expired."))
        elif grant == "authorization_code":
            found = codes.pop(form.get("code", ""), None)
            verifier = form.get("code_verifier", "")
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).decode().rstrip("=")
            if found and found[0] == challenge and found[1] == form.get("redirect_uri"):
                self.reply(200, token())
            else:
                self.reply(400, error("invalid_grant", "AADSTS70008: The provided authorization code or verifier is wrong."))
        else:
            self.reply(400, error("unsupported_grant_type", "AADSTS70003: unknown grant."))


def main():
    cert, key = sys.argv[1:3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)  # the test waits for this line
    server.serve_forever()


if __name__ == "__main__":
    main()
