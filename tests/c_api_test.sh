#!/bin/sh
# The C calls of zelk/zelk.h lay out what zelk does: c_api_test (a small
# zelk written in C, tests/c_api_test.c) and zelk itself dump the same
# files with the same options and ZELK_COLORS, and must print the same
# bytes. The cases cover plain and coloured output, widths and groups,
# several files with their headers, and each file's dump from a start
# offset (next_dump and first_offset).
#
# c_api_test.sh C_API_TEST ZELK [EMULATOR...]
# ZELK_TEST_BINARY, where set, names another zelk to compare with, as for
# the other end-to-end tests.
set -eu
c_api_test=$1 zelk=${ZELK_TEST_BINARY:-$2}
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# a: every byte value, then a run of zeros (repeated lines, "*") and every
# byte again: 2350 bytes, across chunks and the program's 777-byte reads.
i=0
while [ $i -lt 256 ]; do
    # shellcheck disable=SC2059 # the octal escape is the format
    printf "\\$(printf %03o $i)"
    i=$((i + 1))
done >every
cat every >a
head -c 1838 /dev/zero >>a
cat every >>a
# b: a line of text; c: nothing.
printf 'Hello, world!\n' >b
: >c

failed=0
# Each case: ZELK_COLORS (- for unset) | the options; the files follow.
while IFS='|' read -r colours options files; do
    # shellcheck disable=SC2086 # word lists
    if [ "$colours" = - ]; then
        "$@" "$zelk" $options $files >expected 2>&1 || echo "(status $?)" >>expected
        "$@" "$c_api_test" $options $files >actual 2>&1 || echo "(status $?)" >>actual
    else
        ZELK_COLORS=$colours "$@" "$zelk" $options $files >expected 2>&1 ||
            echo "(status $?)" >>expected
        ZELK_COLORS=$colours "$@" "$c_api_test" $options $files >actual 2>&1 ||
            echo "(status $?)" >>actual
    fi
    if ! cmp -s expected actual; then
        echo "c_api_test.sh: ZELK_COLORS=$colours, $options $files: the C calls' output differs from zelk's:"
        diff expected actual | head -n 20 | cat -v
        failed=1
    fi
done <<'END'
-||a b c
-|-p|a
-|-w 8 -g 4|a b
-|-p -w 1 -g 0|b
-|-w 33 -g 5|a
-|-p -w 2000 -g 0|a
-|-r 0x10-|a b
-|-p -w 8 -g 4 -r 1000-|a b c
zero=31 high=38;5;45 printable=0;1||a
all= low=7|-w 8|a b
END
[ $failed = 0 ] || exit 1
echo "c_api_test.sh: the C calls printed what zelk prints"
