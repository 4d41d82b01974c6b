#!/bin/sh
# Uploads of 10 000 pending records: to a loopback core, and to a PostgreSQL server that this
# script starts on loopback and always stops. Usage: bench/subidas.sh [build/bench/subidas_bench]
set -eu
BENCH=${1:-build/bench/subidas_bench}
. "$(dirname "$0")/postgres_local.sh"
CAPTURA_DATABASE_URL=$URL "$BENCH"
