#!/bin/sh
# examples/zelk_ctypes.py, which dumps standard input through a shared
# libzelk's C calls and a Python sink, prints what zelk -p prints for the
# same input.
#
# ctypes_example_test.sh PYTHON EXAMPLE LIBZELK.SO ZELK
# ZELK_TEST_BINARY, where set, names another zelk to compare with, as for
# the other end-to-end tests.
set -eu
python=$1 example=$2 library=$3 zelk=${ZELK_TEST_BINARY:-$4}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Nothing; a short line; and every byte value around a run of zeros,
# across chunks and several lines that repeat.
: >"$scratch/empty"
printf 'Hello, world!\n' >"$scratch/hello"
i=0
while [ $i -lt 256 ]; do
    # shellcheck disable=SC2059 # the octal escape is the format
    printf "\\$(printf %03o $i)"
    i=$((i + 1))
done >"$scratch/every"
{ cat "$scratch/every"; head -c 3000 /dev/zero; cat "$scratch/every"; } >"$scratch/mixed"

for input in empty hello mixed; do
    "$zelk" -p <"$scratch/$input" >"$scratch/expected"
    "$python" "$example" "$library" <"$scratch/$input" >"$scratch/actual" ||
        { echo "ctypes_example_test: $example failed on $input"; exit 1; }
    cmp "$scratch/expected" "$scratch/actual" ||
        { echo "ctypes_example_test: $example printed other than zelk -p for $input:";
          diff "$scratch/expected" "$scratch/actual" | head -n 20; exit 1; }
done
echo "ctypes_example_test: $example printed what zelk -p prints"
