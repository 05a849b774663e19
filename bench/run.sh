#!/bin/sh
# Times zelk's rows of bench/table.tsv on each kernel this machine runs,
# beside the floor program; bench/README.md says how to read what it prints.
#   bench/run.sh [--quick] [--rounds N] [--zelk PATH]... [--json FILE]
#   bench/run.sh --compare A.json B.json
# bench/run.sh --help lists the rest.
command -v python3 >/dev/null 2>&1 || {
    echo 'bench: missing: python3 (3.9 or later)' >&2
    exit 2
}
exec python3 "$(dirname -- "$0")/bench.py" "$@"
