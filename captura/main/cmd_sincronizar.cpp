// The sincronizar command: uploads the pending records and says how many went and how many wait.
#include "captura/almacen.h"
#include "captura/main.h"
#include "captura/subida.h"

#include <iostream>

namespace captura::main {

int cmd_sincronizar(const Argumentos& a) {
  const long long subidas = subida::sincronizar(a.lote);
  const long long quedan = almacen::pendientes_de_sincronia();
  std::cout << "Subidas " << subidas << " capturas. Quedan " << quedan << " pendientes.\n";
  return 0;
}

}  // namespace captura::main
