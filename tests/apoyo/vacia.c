/* A shared library that bears the name of an optional component but has none of its functions:
   the loader opens it and must then report the first function it lacks. */
int captura_biblioteca_sin_funciones = 1;
