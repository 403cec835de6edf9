#!/usr/bin/env bash
# Shows that a release is reproducible and that its source archive stands on
# its own: makes the release here from a clean build folder, then unpacks its
# source archive in a folder of its own (not a git checkout), builds and tests
# it there with the README's command, and makes the release from it again.
# Fails unless each SHA256SUMS checks against its files and the two are the
# same bytes.
#
#   packaging/check_release.sh              # all of it, as CI runs it
#   packaging/check_release.sh --no-suite   # without the test suite
set -euo pipefail
cd "$(dirname "$0")/.."

suite=yes
case "${1:-}" in
  "") ;;
  --no-suite) suite=no ;;
  *) echo "usage: $0 [--no-suite]" >&2; exit 2 ;;
esac

check_sums() { (cd "$1" && sha256sum --check --strict --quiet SHA256SUMS); }

rm -rf build-dist
cmake --workflow --preset release
check_sums dist

archive=$(sed -n 's/^[0-9a-f]\{64\}  \(quilon-.*\.tar\.gz\)$/\1/p' dist/SHA256SUMS)
if [ -z "$archive" ]; then
  echo "dist/SHA256SUMS names no source archive" >&2
  exit 1
fi
elsewhere=$(mktemp -d)
unpacked="$elsewhere/${archive%.tar.gz}"
tar -xzf "dist/$archive" -C "$elsewhere"
echo "Unpacked $archive in $elsewhere"
if [ "$suite" = yes ]; then
  (cd "$unpacked" && cmake --workflow --preset ci)
fi
(cd "$unpacked" && cmake --workflow --preset release)
check_sums "$unpacked/dist"

if ! cmp -s dist/SHA256SUMS "$unpacked/dist/SHA256SUMS"; then
  echo "The release made from the unpacked source archive differs (kept in $elsewhere):" >&2
  diff dist/SHA256SUMS "$unpacked/dist/SHA256SUMS" >&2 || true
  exit 1
fi
echo "The release made here and from its source archive in $elsewhere: the same SHA256SUMS"
cat dist/SHA256SUMS
rm -rf "$elsewhere"
