#!/usr/bin/env bash
# Runs a test program on a private X server of its own, as a program of a real X session.
#   tests/e2e/on_x_server.sh PROGRAM [ARG...]
set -euo pipefail

work=$(mktemp -d)
source "$(dirname "$0")/x11.sh"
trap 'cleanup; rm -rf "$work"' EXIT
QT_QPA_PLATFORM=xcb "$@"
