// The client object and its Authorization lines.
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "tests/http/http_test_util.h"
#include "tests/torture/operations.h"

namespace {

using Client = std::unique_ptr<ClientProbe>;

ClientSettings At(const std::string& path) {
  ClientSettings settings;
  settings.path = path;
  settings.version = HTTP_VERSION_1_1;
  settings.user = "user";
  settings.password = "password";
  settings.timeout = 2;
  return settings;
}

Client NewClient(const Stage& stage, const ClientSettings& settings) {
  return std::make_unique<ClientProbe>(stage.Port(), settings);
}

// The client's end is a step of the library's as well.
void Destroy(Stage& stage, Client client) {
  stage.Run([&] { client.reset(); });
}

// The constructors have no other way to report.
void Object(Stage& stage) {
  Client client;
  const ClientSettings settings = At("a path that is longer than a short string");
  const bool made = stage.RunMayThrow<std::bad_alloc>(
      [&] { client = std::make_unique<ClientProbe>(stage.Port(), settings); });
  stage.Expect(made == (client != nullptr), "a client is there after an exception");
  if (made) Destroy(stage, std::move(client));
}

void ObjectForTls(Stage& stage) {
  Client client;
  ClientSettings settings = At("get");
  settings.https = true;
  stage.RunMayThrow<std::bad_alloc>(
      [&] { client = std::make_unique<ClientProbe>(stage.Port(), settings); });
  stage.Expect(client != nullptr || stage.Struck(), "there is no client");
  if (!client) return;
  // What OpenSSL could not make is missed by the requests, and by nobody before.
  int result = HTTP_RET_OK;
  if (stage.Struck()) stage.Run([&] { result = client->SendRequestByGet(); });
  stage.ExpectEither(result == HTTP_RET_OK, result == HTTP_RET_IO_ERROR, "the result is wrong");
  Destroy(stage, std::move(client));
}

void BasicLine(Stage& stage) {
  Client client = NewClient(stage, At("x"));
  std::string line = "refused";
  stage.RunMayThrow<std::bad_alloc>([&] {
    try {
      line = client->GenBasicAccessAuth();
    } catch (const std::logic_error&) {
      line.clear();  // the documented one
    }
  });
  const bool made = line == "Authorization: Basic dXNlcjpwYXNzd29yZA==";
  stage.ExpectEither(made, line == "refused" || line.empty(), "the line is wrong");
}

void DigestLine(Stage& stage) {
  Client client = NewClient(stage, At("x"));
  client->m_strAuthenticate = " Digest realm=\"r\", nonce=\"n\", qop=\"auth\", algorithm=MD5";
  std::string line;
  const bool made =
      stage.RunMayThrow<std::bad_alloc>([&] { line = client->GenDigestAccessAuth("GET", ""); });
  stage.Expect(!made || line.find("algorithm=\"MD5\"") != std::string::npos, "the line is wrong");
}

}  // namespace

std::vector<Operation> ClientOperations() {
  return {
      {"client", Peer::kNone, Object},
      {"client_tls", Peer::kTls, ObjectForTls, false, true},
      {"basic_line", Peer::kNone, BasicLine},
      {"digest_line", Peer::kNone, DigestLine},
  };
}
