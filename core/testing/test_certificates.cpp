/*
 * Builds a self-signed authority, then a server certificate signed with the authority's key, and
 * returns both certificates and the server's key as PEM text. The order matters: a certificate
 * needs its public key and issuer name before its extensions, and its signature comes last because
 * it covers all of them. Owning pointers free the OpenSSL objects, also when a failed check
 * throws.
 */
#include "core/testing/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace wq::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. For the authority's own
// extensions both are the same certificate.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  // X509_add_ext appends a copy (-1 means at the end), so the original is still ours to free.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Offsets are seconds from now: -3600 and 86400 give a span of 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This name belongs to the certificate, so the entry is added in place and there is nothing to
  // free.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  return cert;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own memory; the returned string copies it before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // With no cipher and no passphrase, the key is written unencrypted, so a server can load it
  // without a prompt.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses) {
  Key ca_key = new_key();
  Cert ca = new_certificate(ca_key.get(), "Wrenquill test authority", 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must be in place before the server certificate's authority key identifier, which is copied
  // from it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, or 0 on failure.
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the authority");

  Key server_key = new_key();
  // The serial differs from the authority's because issuer and serial together identify a
  // certificate.
  Cert server = new_certificate(server_key.get(), "Wrenquill test server", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  std::string names;
  for (const auto& name : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + name;
  for (const auto& address : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + address;
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (!names.empty()) add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

  return {to_pem(ca.get()), to_pem(server.get()), to_pem(server_key.get())};
}

}  // namespace wq::testing
