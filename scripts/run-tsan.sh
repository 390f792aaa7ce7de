#!/usr/bin/env bash
# ThreadSanitizer of g++ 12 cannot map its shadow memory under the high mmap randomisation of recent kernels
# ("unexpected memory mapping"); running without address randomisation avoids it.
set -euo pipefail
if setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R "$@"
fi
exec "$@"
