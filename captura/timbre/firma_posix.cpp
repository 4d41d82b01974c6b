// The stamp's signature: FRMT checked against the authorisation's public key RSAPK over the DD
// bytes, RSA with SHA-1, through OpenSSL's libcrypto opened at run time.
#include "captura/timbre.h"
#include "captura/timbre/interno.h"
#include "captura/util/biblioteca.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>

namespace captura::timbre {

namespace {

// Verifies an RSA signature by rebuilding the public key from its base64 modulus and exponent,
// calling OpenSSL through a table of function pointers. crypto() fills that table once, and every
// later call, including those that free objects, goes through it. _firma_valida gives nothing when
// the table did not load, and false when an input does not decode or an OpenSSL step fails;
// falta_de_firma turns the first case into a message for the user.
constexpr const char* FALTA_LIBCRYPTO =
    "Para comprobar la firma del timbre falta libcrypto de OpenSSL. Instálalo con: sudo apt install libssl3";

// One list feeds both the members of Crypto and their loading in crypto(), so the two cannot drift
// apart.
#define CAPTURA_FUNCIONES_DE_CRYPTO(F) \
  F(EVP_DecodeBlock)                   \
  F(BN_bin2bn)                         \
  F(BN_free)                           \
  F(OSSL_PARAM_BLD_new)                \
  F(OSSL_PARAM_BLD_push_BN)            \
  F(OSSL_PARAM_BLD_to_param)           \
  F(OSSL_PARAM_BLD_free)               \
  F(OSSL_PARAM_free)                   \
  F(EVP_PKEY_CTX_new_from_name)        \
  F(EVP_PKEY_CTX_free)                 \
  F(EVP_PKEY_fromdata_init)            \
  F(EVP_PKEY_fromdata)                 \
  F(EVP_PKEY_free)                     \
  F(EVP_MD_CTX_new)                    \
  F(EVP_MD_CTX_free)                   \
  F(EVP_DigestVerifyInit_ex)           \
  F(EVP_DigestVerify)
struct Crypto : util::Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_CRYPTO)
};

const Crypto& crypto() {
  // A function-local static is initialised once even when several threads arrive together.
  static const Crypto& c = *util::abrir_componente<Crypto>({"libcrypto.so.3", "libcrypto.3.dylib"}, [](Crypto& c) {
    CAPTURA_RESOLVER_LISTA(c, CAPTURA_FUNCIONES_DE_CRYPTO);
  });
  return c;
}

// Base64 as XML writes it, possibly broken into lines; nothing when it is not base64.
std::optional<std::string> de_base64(const Crypto& c, std::string_view texto) {
  std::string limpio;
  for (const char ch : texto)
    if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') limpio += ch;
  // Base64 comes in whole groups of four characters; the cap also keeps the size well inside the
  // int that the decoder takes.
  if (limpio.empty() || limpio.size() % 4 != 0 || limpio.size() > 8192) return std::nullopt;
  std::string bytes(limpio.size() / 4 * 3, '\0');
  const int n = c.EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(limpio.data()),
                                  static_cast<int>(limpio.size()));
  if (n < 0) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  std::size_t relleno = 0;
  while (relleno < 2 && limpio[limpio.size() - 1 - relleno] == '=') ++relleno;
  // For "AQ==" the decoder reports 3 bytes, relleno is 2, and 1 byte is left.
  bytes.resize(static_cast<std::size_t>(n) - relleno);
  return bytes;
}

template <class T, auto liberar>
struct Suelta {
  // The free function is a member pointer fixed at compile time, so the deleter holds no state and
  // finds the table through crypto().
  void operator()(T* p) const {
    if (p) (crypto().*liberar)(p);
  }
};
template <class T, auto liberar>
using Propio = std::unique_ptr<T, Suelta<T, liberar>>;

}  // namespace

std::optional<std::string> falta_de_firma() {
  const Crypto& c = crypto();
  if (c) return std::nullopt;
  return util::mensaje_de_falta(c, FALTA_LIBCRYPTO);
}

namespace detalle {

std::optional<bool> _firma_valida(std::string_view dd, std::string_view frmt, std::string_view m, std::string_view e) {
  const Crypto& c = crypto();
  if (!c) return std::nullopt;
  const auto firma = de_base64(c, frmt), modulo = de_base64(c, m), exponente = de_base64(c, e);
  if (!firma || !modulo || !exponente || modulo->empty() || exponente->empty()) return false;

  // The bytes are read as an unsigned big-endian number: "AQAB" decodes to 01 00 01, which is
  // 65537. The new BIGNUM belongs to the returned pointer.
  const auto numero = [&c](const std::string& b) {
    return Propio<BIGNUM, &Crypto::BN_free>(
        c.BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()), nullptr));
  };
  const auto n = numero(*modulo), ex = numero(*exponente);
  Propio<OSSL_PARAM_BLD, &Crypto::OSSL_PARAM_BLD_free> bld(c.OSSL_PARAM_BLD_new());
  if (!n || !ex || !bld || !c.OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !c.OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, ex.get()))
    return false;
  // The builder only refers to the pushed numbers until this call, so n and ex must still be alive
  // here.
  Propio<OSSL_PARAM, &Crypto::OSSL_PARAM_free> parametros(c.OSSL_PARAM_BLD_to_param(bld.get()));
  Propio<EVP_PKEY_CTX, &Crypto::EVP_PKEY_CTX_free> ctx(c.EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* crudo = nullptr;
  if (!parametros || !ctx || c.EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      c.EVP_PKEY_fromdata(ctx.get(), &crudo, EVP_PKEY_PUBLIC_KEY, parametros.get()) <= 0)
    return false;
  // EVP_PKEY_fromdata hands the key back through a raw pointer; from here on it is freed on every
  // exit.
  Propio<EVP_PKEY, &Crypto::EVP_PKEY_free> clave(crudo);
  Propio<EVP_MD_CTX, &Crypto::EVP_MD_CTX_free> md(c.EVP_MD_CTX_new());
  if (!md) return false;
  if (c.EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA1", nullptr, nullptr, clave.get(), nullptr) <= 0) return false;
  // Only 1 means a match: 0 is a mismatch and a negative value an error, which a plain conversion
  // to bool would take as true.
  return c.EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(firma->data()), firma->size(),
                            reinterpret_cast<const unsigned char*>(dd.data()), dd.size()) == 1;
}

}  // namespace detalle

}  // namespace captura::timbre
