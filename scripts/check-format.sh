#!/usr/bin/env bash
# check-format.sh: every tracked .cpp and .h file formatted as the
# repository's .clang-format says. Prints each file that is not (run
# `clang-format -i FILE` on it) and exits 1; exits 0 when all are.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
    echo "afterglow: clang-format is missing; run scripts/setup.sh test" >&2
    exit 2
fi

files=0
unformatted=()
while IFS= read -r -d '' file; do
    files=$((files + 1))
    clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')

if [ ${#unformatted[@]} -gt 0 ]; then
    printf '%s\n' "${unformatted[@]}"
    echo "afterglow: ${#unformatted[@]} of $files files differ from .clang-format; run clang-format -i on them" >&2
    exit 1
fi
echo "format: $files files as .clang-format says"
