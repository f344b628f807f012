#!/usr/bin/env bash
# Checks that the C++ sources keep the style of .clang-format: formats each
# file in memory and lists those that would change, then exits non-zero.
# With file or folder arguments, checks only those (e.g. the files a change
# touches: bash scripts/check-format.sh $(git diff --name-only main)).
# To apply the style instead: clang-format -i <files>.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$FORMAT" >/dev/null; then
  echo "clang-format is not installed (apt-get install clang-format)." >&2
  exit 2
fi
if (($#)); then
  mapfile -t files < <(git ls-files -- "$@" | grep -E '\.(cpp|h)$' || true)
else
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
fi
# One clang-format per batch of files, a few at a time; each names a file
# that differs on its first difference.
mapfile -t differ < <(printf '%s\0' "${files[@]}" \
  | xargs -0 -r -n 50 -P "${QORV_JOBS:-4}" "$FORMAT" --style=file --dry-run -Werror --ferror-limit=1 2>&1 \
  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#differ[@]})); then
  echo "These files differ from .clang-format (clang-format -i <file> mends them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "Format: ${#files[@]} files as .clang-format has them."
