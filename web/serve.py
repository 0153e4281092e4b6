#!/usr/bin/env python3
"""serve.py: serves the page's folder on 127.0.0.1 for the test run.

serve.py DIR --trace OUT [--port N]: prints the port it listens on, writes
the trace a headless page posts to /trace into OUT, and exits with the show's
status once it has it. Lines of the body that start with "# " are the page's
own messages: they go to standard error.
"""
import argparse
import functools
import http.server
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--trace", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    result = {}
    done = threading.Event()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def log_message(self, *unused):
            pass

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
    threading.Thread(target=server.serve_forever, daemon=True).start()
    done.wait()
    server.shutdown()
    sys.exit(result["status"])


if __name__ == "__main__":
    main()
