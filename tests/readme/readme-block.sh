# SPDX-License-Identifier: MIT
# Shared by the README tests: the README's own blocks, and the binary under
# test as `dimtag` on the PATH, so that each block runs exactly as written.

# The lines of the fenced block that follows the line `<!-- MARKER ...`.
readme_block() {
    awk -v marker="<!-- $2" '
        index($0, marker) == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$1"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A scratch directory, removed at the end, with `dimtag` on the PATH.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$dimtag" "$work/bin/dimtag"
PATH=$work/bin:$PATH
