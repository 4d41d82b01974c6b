#!/bin/sh
# The OCR and upload tests under ThreadSanitizer (-fsanitize=thread), in a build of their own:
# the universal engine's workers in-process and through the built agent (PDF pages, regions), the
# upload's preparer and marks threads, concurrent uploads. Any report fails the run.
set -eu
cd "$(dirname "$0")/.."
DIR=${CAPTURA_DIR_HILOS:-build-hilos}
cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURA_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$DIR" -j "${CAPTURA_TRABAJOS:-$(nproc)}" --target captura ocr_test comando_ocr_test pdf_y_timbre_test sincronizar_test \
  almacen_test postgres_test
# The stamp reader runs as a child under a 1 GiB address-space ceiling, which an instrumented
# program cannot live in (the sanitizer maps terabytes): it is built without the sanitizer.
cmake -S . -B "$DIR/lector" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURA_PRUEBAS=OFF -DCAPTURA_BENCH=OFF >/dev/null
cmake --build "$DIR/lector" -j "${CAPTURA_TRABAJOS:-$(nproc)}" --target captura-lector-timbre
cp "$DIR/lector/captura-lector-timbre" "$DIR/captura-lector-timbre"
# exitcode: a report ends the process with its own status, so that a test that would otherwise
# pass fails; the engine's OpenMP threads stay off (one thread), as in the ordinary suite. The test
# of the upload's peak memory is left out: the sanitizer's own memory is counted in it.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(pwd)/scripts/tsan-supresiones.txt" \
  OMP_THREAD_LIMIT=1 \
  ctest --test-dir "$DIR" --output-on-failure -j "${CAPTURA_TRABAJOS:-$(nproc)}" \
  -E 'LosRegistrosEnormes' -R '^(Ocr|FilasDePantalla|ComandoOcr|ConMotor|Pdf|Timbre|Sincronizar|Nucleo/|Archivo|postgres_test)'
