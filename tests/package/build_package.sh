#!/bin/bash
# Builds the Debian package from the build tree into DEB_DIR, as `make
# package` does into the build folder, and checks its name.
#
#   build_package.sh CPACK CPACK_CONFIG DEB_DIR VERSION
set -euo pipefail
cpack=$1 config=$2 dir=$3 version=$4

rm -rf "$dir"
mkdir -p "$dir"
if ! "$cpack" --config "$config" -B "$dir" >"$dir/cpack.out" 2>&1; then
    cat "$dir/cpack.out"
    echo "FAIL: cpack"
    exit 1
fi
expected=havakko_${version}_$(dpkg --print-architecture).deb
built=$(cd "$dir" && ls -- *.deb)
if [ "$built" != "$expected" ]; then
    echo "FAIL: built '$built', expected '$expected'"
    exit 1
fi
echo "PASS: $dir/$expected"
