// The client object, its Authorization lines, and the one-call functions over its socket.
#include <json/value.h>

#include <stdexcept>

#include "tests/torture/http_operations.h"
#include "tests/torture/operations.h"
#include "tests/torture/peer_process.h"

namespace {

constexpr char kHost[] = "127.0.0.1";

void JsonGet(Stage& stage) {
  Json::Value reply;
  int result = 1;
  stage.Run([&] { result = SendHttpGet(kHost, stage.Port(), "json?a=b c", reply, 2, true); });
  stage.ExpectEither(result == 0, result == -1 || result == -2, "the result is wrong");
  stage.Expect(result != 0 || IsJsonBody(reply), "the value is not the peer's");
}

void JsonPost(Stage& stage) {
  const std::string path = "json";
  const std::string body = "a=1";
  const std::string cookie = "s=1";
  int result = 1;
  stage.Run([&] { result = SendHttpPost(kHost, stage.Port(), path, body, cookie, 2); });
  stage.ExpectEither(result == 0, result == -1, "the result is wrong");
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
  ExpectResult(stage, result);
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

std::vector<Operation> HttpObjectOperations() {
  return {
      {"client", Peer::kNone, Object},
      {"client_tls", Peer::kTls, ObjectForTls, false, true},
      {"basic_line", Peer::kNone, BasicLine},
      {"digest_line", Peer::kNone, DigestLine},
      {"json_get", Peer::kPlain, JsonGet, true},
      {"json_post", Peer::kPlain, JsonPost},
  };
}
