/*
 * Builds a throwaway TLS identity for loopback by driving OpenSSL one step at a time.
 * MakeSelfSignedCertificate fills in the certificate's fields, signs it with its own key and then
 * writes the PEM text. Signing has to follow the last change to a field, because the signature
 * covers them all. Check turns a reported failure into an exception.
 */
#include "self_signed_certificate.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <stdexcept>

namespace sonavire::test {

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr long kValidSeconds = 24 * 60 * 60;
// Starting in the past keeps the certificate valid for a clock that runs slightly behind.
constexpr long kBackdateSeconds = 60;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what + " failed");
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Subject and issuer are the same certificate, since it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  Check(extension != nullptr, "X509V3_EXT_conf_nid");
  Check(X509_add_ext(certificate, extension.get(), -1) == 1, "X509_add_ext");
}

std::string Pem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio != nullptr, "BIO_new");
  Check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  Check(length > 0 && data != nullptr, "BIO_get_mem_data");
  // The length is needed because a memory BIO's data has no closing NUL; the copy outlives the
  // BIO.
  return std::string(data, static_cast<size_t>(length));
}

}  // namespace

SelfSignedCertificate MakeSelfSignedCertificate() {
  SelfSignedCertificate made;
  made.key.reset(EVP_EC_gen("P-256"));
  Check(made.key != nullptr, "EVP_EC_gen");
  made.certificate.reset(X509_new());
  X509* certificate = made.certificate.get();
  Check(certificate != nullptr, "X509_new");
  Check(X509_set_version(certificate, X509_VERSION_3) == 1, "X509_set_version");

  uint64_t serial = 0;
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes");
  // Dropping one bit keeps the serial below 2^63, so it is encoded in at most eight bytes without
  // a leading zero byte.
  Check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial >> 1) == 1,
        "ASN1_INTEGER_set_uint64");
  Check(X509_gmtime_adj(X509_getm_notBefore(certificate), -kBackdateSeconds) != nullptr, "X509_gmtime_adj");
  Check(X509_gmtime_adj(X509_getm_notAfter(certificate), kValidSeconds) != nullptr, "X509_gmtime_adj");
  Check(X509_set_pubkey(certificate, made.key.get()) == 1, "X509_set_pubkey");

  X509_NAME* name = X509_get_subject_name(certificate);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kHost),
                                   -1, -1, 0) == 1,
        "X509_NAME_add_entry_by_txt");
  // Copies the subject as it stands, so the name must be filled in first.
  Check(X509_set_issuer_name(certificate, name) == 1, "X509_set_issuer_name");
  AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
  AddExtension(certificate, NID_basic_constraints, "critical,CA:FALSE");

  // Returns the signature's size on success, not 1.
  Check(X509_sign(certificate, made.key.get(), EVP_sha256()) > 0, "X509_sign");
  made.pem = Pem(certificate);
  return made;
}

}  // namespace sonavire::test
