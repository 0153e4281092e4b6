#!/usr/bin/env bash
# Builds the web page (scripts/web-build.sh) and serves it on
# http://127.0.0.1:8000/. The page is static files: copy the page folder to
# any web host.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
page="$("$root/scripts/web-build.sh")"
echo "afterglow: serving $page on http://127.0.0.1:8000/ (Ctrl+C ends)" >&2
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$page"
