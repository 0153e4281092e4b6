#!/usr/bin/env python3
"""serve.py: serves the page's folder on 127.0.0.1 for the test run.

serve.py DIR [--trace OUT] [--gzip] [--port N]: prints the port it listens
on. With --trace it writes the trace a headless page posts to /trace into
OUT, and exits with the show's status once it has it (lines of the body that
start with "# " are the page's own messages: they go to standard error);
without, it serves until it is stopped. --gzip compresses what it sends to a
browser that accepts it, as a web host would.
"""
import gzip
import argparse
import functools
import io
import os
import http.server
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--trace")
    parser.add_argument("--gzip", action="store_true")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    result = {}
    done = threading.Event()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def log_message(self, *unused):
            pass

        def send_head(self):
            path = self.translate_path(self.path)
            if not args.gzip or "gzip" not in self.headers.get("Accept-Encoding", "") or \
                    not os.path.isfile(path):
                return super().send_head()
            with open(path, "rb") as f:
                body = gzip.compress(f.read(), 6)
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return io.BytesIO(body)

        def do_POST(self):
            if self.path.split("?")[0] != "/trace":
                self.send_error(404)
                return
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            first, _, rest = body.decode("utf-8").partition("\n")
            lines = rest.splitlines(keepends=True)
            for line in lines:
                if line.startswith("# "):
                    print(line[2:], end="", file=sys.stderr, flush=True)
            trace = "".join(line for line in lines if not line.startswith("# "))
            status, _, seconds = first.partition(" ")
            frames = max(trace.count("\n") - 1, 0)
            if seconds and float(seconds) > 0:
                print(f"afterglow: web run: {frames} frames in {float(seconds):.2f} s, "
                      f"{frames / float(seconds):.0f} frames/s", file=sys.stderr, flush=True)
            with open(args.trace, "w", encoding="utf-8") as out:
                out.write(trace)
            self.send_response(204)
            self.end_headers()
            result["status"] = int(status)
            done.set()

    handler = functools.partial(Handler, directory=args.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    print(server.server_address[1], flush=True)
    if not args.trace:
        server.serve_forever()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    done.wait()
    server.shutdown()
    sys.exit(result["status"])


if __name__ == "__main__":
    main()
