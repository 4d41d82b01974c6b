# Sourced by the benchmarks that upload to PostgreSQL: starts a throw-away server on loopback in
# a temporary folder RAIZ (its files in RAIZ/servidor), stops it and removes RAIZ on every way out,
# creates the table `captura` that the agent uploads to, and sets PG (the server's programs) and
# URL (its address).
PG=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
RAIZ=$(mktemp -d /tmp/captura-pg-bench-XXXXXX)
chmod 755 "$RAIZ"
mkdir "$RAIZ/servidor"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$RAIZ/servidor"
  como() { runuser -u postgres -- "$@"; }
else
  como() { "$@"; }
fi
PUERTO=$(( 20000 + $$ % 20000 ))
parar() {
  como "$PG/pg_ctl" -D "$RAIZ/servidor/datos" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$RAIZ"
}
trap parar EXIT INT TERM
como "$PG/initdb" -D "$RAIZ/servidor/datos" --no-sync -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
como "$PG/pg_ctl" -D "$RAIZ/servidor/datos" -l "$RAIZ/servidor/servidor.log" -w -o \
  "-p $PUERTO -k $RAIZ/servidor -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off" start >/dev/null
URL="postgresql://postgres@127.0.0.1:$PUERTO/postgres"
"$PG/psql" "$URL" -X -q -v ON_ERROR_STOP=1 -c "CREATE TABLE captura (id bigserial PRIMARY KEY,
  uuid text NOT NULL UNIQUE, creado_en timestamptz NOT NULL, equipo text, usuario text, app text,
  tipo text, confianza double precision, resumen text, texto text, datos jsonb, origen text,
  ruta_imagen text)"
