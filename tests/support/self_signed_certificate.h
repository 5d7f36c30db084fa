#pragma once
// A fresh key and a certificate signed by that key alone, for loopback TLS tests.

#include <string>

#include "openssl_handles.h"

namespace sonavire::test {

struct SelfSignedCertificate {
  KeyPtr key;
  CertificatePtr certificate;
  std::string pem;  // the certificate, PEM-encoded
};

// An EC P-256 key and a v3 certificate for CN=127.0.0.1 with subjectAltName IP:127.0.0.1,
// valid from a minute ago for one day, with a random serial number. Throws
// std::runtime_error when OpenSSL fails. Any thread.
SelfSignedCertificate MakeSelfSignedCertificate();

}  // namespace sonavire::test
