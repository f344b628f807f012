#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources a change touches and
# fails on anything it reports. It reads the build's compile database
# (build/compile_commands.json, or QORV_BUILD_DIR's), so it runs after the
# build: every source includes its own moc output.
# The change is what differs from the merge base with main (on main itself:
# from the previous commit), uncommitted files included; QORV_TIDY_BASE
# names another base. With file arguments, checks those instead.
# A changed source is checked whole; a changed header through its own
# source, or the first source that includes it when it has none. What is
# reported in a header counts only for the headers changed, so a change is
# held to the files it touches. With nothing changed it costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QORV_BUILD_DIR:-build}"
JOBS="${QORV_JOBS:-$(nproc)}"
TIDY="${CLANG_TIDY:-clang-tidy}"
DB="$BUILD_DIR/compile_commands.json"
if ! command -v "$TIDY" >/dev/null; then
  echo "clang-tidy is not installed (apt-get install clang-tidy)." >&2
  exit 2
fi
if [ ! -f "$DB" ]; then
  echo "No $DB: build first (bash scripts/build.sh)." >&2
  exit 2
fi

if (($#)); then
  mapfile -t changed < <(git ls-files -- "$@" | grep -E '\.(cpp|h)$' || true)
  what="named"
else
  base="${QORV_TIDY_BASE:-}"
  if [ -z "$base" ]; then
    for ref in main origin/main; do
      if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
        base=$(git merge-base HEAD "$ref")
        break
      fi
    done
    # On main itself (or with no main at all) the change is the last commit.
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
      if ! base=$(git rev-parse -q --verify 'HEAD~1^{commit}'); then
        echo "clang-tidy: no earlier commit to compare with; name one in QORV_TIDY_BASE." >&2
        exit 2
      fi
    fi
  fi
  what="changed since $(git rev-parse --short "$base")"
  mapfile -t changed < <({
    git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'
  } | sort -u)
fi

# The sources the database compiles, relative to the checkout.
root="$PWD"
mapfile -t known < <(sed -n 's/^ *"file" *: *"\(.*\)",\{0,1\}$/\1/p' "$DB" | sed "s|^$root/||" | sort -u)
declare -A in_db
for f in "${known[@]}"; do in_db[$f]=1; done
is_known() { [ -n "${in_db[$1]:-}" ]; }

sources=()
headers=()
skipped=()
for f in "${changed[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
  *.cpp)
    if is_known "$f"; then sources+=("$f"); else skipped+=("$f"); fi
    ;;
  *.h)
    headers+=("$f")
    own="${f%.h}.cpp"
    if is_known "$own"; then
      sources+=("$own")
      continue
    fi
    # Included as "<folder>/<name>.h" from src/ or tests/, or by its name
    # beside it.
    rel="${f#*/}"
    name="${f##*/}"
    user=$(printf '%s\n' "${known[@]}" | grep -E '\.cpp$' \
      | { xargs -r grep -lE "^#include \"($(sed 's/[.+]/\\&/g' <<<"$rel")|$(sed 's/[.+]/\\&/g' <<<"$name"))\"" 2>/dev/null || true; } \
      | sed -n 1p)
    if [ -n "$user" ]; then sources+=("$user"); else skipped+=("$f"); fi
    ;;
  esac
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | grep . | sort -u || true)

for f in "${skipped[@]}"; do
  echo "clang-tidy: $f is not compiled by this build; not checked."
done
if ((${#sources[@]} == 0)); then
  echo "clang-tidy: no C++ source ${what}."
  exit 0
fi

# Header findings only for the headers changed ('^$' names none).
filter='^$'
for h in "${headers[@]}"; do
  filter+="|.*/$(sed 's/[.+]/\\&/g' <<<"$h")\$"
done

# CPU time (user + system, in hundredths of a second) of this shell's
# finished children, as scripts/test.sh reads it.
child_cpu() {
  local st
  read -r -a st < /proc/$$/stat
  echo $(( (st[15] + st[16]) * 100 / $(getconf CLK_TCK) ))
}
echo "clang-tidy: ${#sources[@]} sources (${what})."
cpu_start=$(child_cpu)
# clang's own count of the warnings it met in the libraries' headers is left
# out: only what .clang-tidy checks is shown.
set +e
printf '%s\0' "${sources[@]}" \
  | xargs -0 -r -n 1 -P "$JOBS" "$TIDY" -p "$BUILD_DIR" --quiet --warnings-as-errors='*' \
    --header-filter="$filter" 2>&1 \
  | grep -v '^[0-9]* warnings\{0,1\} generated\.$'
status=${PIPESTATUS[1]}
set -e
cpu=$(( $(child_cpu) - cpu_start ))
printf 'clang-tidy: %d.%02d CPU-minutes.\n' $(( cpu / 6000 )) $(( (cpu % 6000) * 100 / 6000 ))
if ((status)); then
  echo "clang-tidy found the faults above (or could not read a source); mend them, or say in .clang-tidy why a check is left out."
  exit 1
fi
echo "clang-tidy: nothing found."
