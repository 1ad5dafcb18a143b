#!/usr/bin/env bash
# Builds the door and starts it in local mode at this terminal on the bundled sample data.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" "$here/build"
cd "$here/build/bin"
exec ./zOLVARA DORINFO1.DEF
