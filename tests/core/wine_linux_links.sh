#!/bin/sh
# Links made on the Linux side, as the Windows layer sees them under Wine:
#   wine_linux_links.sh WINE WindowsPlatformTest.exe
set -eu
wine=$1
test=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tree/sub"
ln -s .. "$root/tree/sub/up"
printf '9.9.9.9:99\r\n' >"$root/tree/real.txt"
ln -s real.txt "$root/tree/link.txt"

# Wine shows the Linux root as drive Z:.
TALVENTO_LINUX_LINKS="Z:$(printf '%s' "$root/tree" | tr / '\\')" "$wine" "$test" --gtest_filter='LinuxLinksTest.*'

if [ ! -L "$root/tree/link.txt" ] || [ "$(cat "$root/tree/real.txt")" != "$(printf '1.2.3.4:80\r\n')" ]; then
    echo "the save through link.txt did not replace real.txt and keep the link:" >&2
    ls -l "$root/tree" >&2
    exit 1
fi
