#!/usr/bin/env python3
"""A ListenBrainz stand-in on 127.0.0.1 for the scrobbling bench: takes any token for the one it
was given, and every listen. Prints its address ("http://127.0.0.1:PORT"), then one line per
request. Ends when its standard input closes, or after --max-seconds."""
import argparse
import http.server
import json
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--token", required=True)
    parser.add_argument("--max-seconds", type=float, default=3600)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def _answer(self, status, body):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def _authorized(self):
            return self.headers.get("Authorization") == "Token " + args.token

        def do_GET(self):
            if not self._authorized():
                return self._answer(401, {"code": 401, "error": "Invalid authorization token."})
            self._answer(200, {"code": 200, "valid": True, "user_name": "bench"})

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = json.loads(self.rfile.read(length) or b"{}")
            if not self._authorized():
                return self._answer(401, {"code": 401, "error": "Invalid authorization token."})
            print(self.path, body.get("listen_type"), len(body.get("payload", [])), flush=True)
            self._answer(200, {"status": "ok"})

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait(args.max_seconds)
    server.shutdown()


if __name__ == "__main__":
    main()
