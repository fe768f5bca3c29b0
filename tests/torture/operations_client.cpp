// The client object and its Authorization lines.
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "tests/http/http_test_util.h"
#include "tests/torture/operations.h"

namespace {

using Client = std::unique_ptr<ExposedClient>;

ClientSettings At(const std::string& path) {
  ClientSettings settings;
  settings.path = path;
  settings.version = HTTP_VERSION_1_1;
  settings.user = "user";
  settings.password = "password";
  settings.timeout = 2;
  return settings;
}

Client NewClient(const TestRun& test, const ClientSettings& settings) {
  return std::make_unique<ExposedClient>(test.Port(), settings);
}

// The client's end is a step of the library's as well.
void Destroy(TestRun& test, Client client) {
  test.Run([&] { client.reset(); });
}

// The constructors have no other way to report.
void Object(TestRun& test) {
  Client client;
  const ClientSettings settings = At("a path that is longer than a short string");
  const bool made = test.RunMayThrow<std::bad_alloc>(
      [&] { client = std::make_unique<ExposedClient>(test.Port(), settings); });
  test.Expect(made == (client != nullptr), "a client is there after an exception");
  if (made) Destroy(test, std::move(client));
}

void ObjectForTls(TestRun& test) {
  Client client;
  ClientSettings settings = At("get");
  settings.https = true;
  test.RunMayThrow<std::bad_alloc>(
      [&] { client = std::make_unique<ExposedClient>(test.Port(), settings); });
  test.Expect(client != nullptr || test.Struck(), "there is no client");
  if (!client) return;
  // What OpenSSL could not make is missed by the requests, and by nobody before.
  int result = HTTP_RET_OK;
  if (test.Struck()) test.Run([&] { result = client->SendRequestByGet(); });
  test.ExpectEither(result == HTTP_RET_OK, result == HTTP_RET_IO_ERROR, "the result is wrong");
  Destroy(test, std::move(client));
}

void BasicLine(TestRun& test) {
  Client client = NewClient(test, At("x"));
  std::string line = "refused";
  test.RunMayThrow<std::bad_alloc>([&] {
    try {
      line = client->GenBasicAccessAuth();
    } catch (const std::logic_error&) {
      line.clear();  // the documented one
    }
  });
  const bool made = line == "Authorization: Basic dXNlcjpwYXNzd29yZA==";
  test.ExpectEither(made, line == "refused" || line.empty(), "the line is wrong");
}

void DigestLine(TestRun& test) {
  Client client = NewClient(test, At("x"));
  client->m_strAuthenticate = " Digest realm=\"r\", nonce=\"n\", qop=\"auth\", algorithm=MD5";
  std::string line;
  const bool made =
      test.RunMayThrow<std::bad_alloc>([&] { line = client->GenDigestAccessAuth("GET", ""); });
  test.Expect(!made || line.find("algorithm=\"MD5\"") != std::string::npos, "the line is wrong");
}

}  // namespace

std::vector<Operation> ClientOperations() {
  return {
      {"client", PeerKind::kNone, Object},
      {"client_tls", PeerKind::kTls, ObjectForTls, false, true},
      {"basic_line", PeerKind::kNone, BasicLine},
      {"digest_line", PeerKind::kNone, DigestLine},
  };
}
