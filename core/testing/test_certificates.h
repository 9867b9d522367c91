#pragma once
// A certificate authority made at test time and a server certificate it
// signed, for HTTPS fixtures. Nothing is kept between runs.

#include <string>
#include <vector>

namespace wq::testing {

struct TestCertificates {
  std::string ca_pem;           // the authority's certificate, to trust
  std::string server_cert_pem;  // the server's certificate
  std::string server_key_pem;   // the server's private key
};

// A fresh authority and a server certificate for the given host names and IP
// addresses (subject alternative names), valid from an hour ago for a day.
TestCertificates make_test_certificates(const std::vector<std::string>& dns_names = {"localhost"},
                                        const std::vector<std::string>& ip_addresses = {"127.0.0.1"});

}  // namespace wq::testing
