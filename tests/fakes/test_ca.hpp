// Certificates for loopback TLS fakes, made with OpenSSL when a test first
// needs them; none is ever written to the source tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fakes {

struct ServerCert {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  // The CA that tests hand to clients as their extra trusted root.
  static const TestCa& shared();
  // A fresh CA no client trusts (for refusal tests).
  static std::unique_ptr<TestCa> generate(const std::string& common_name);

  ~TestCa();
  const std::string& cert_pem() const { return cert_pem_; }
  // A server certificate with these DNS names plus localhost, 127.0.0.1
  // and ::1 as subject alternative names.
  ServerCert issue(const std::vector<std::string>& dns_names) const;

 private:
  TestCa() = default;
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string cert_pem_;
};

}  // namespace fakes
