#include "tests/soak/credentials.h"

#include <openssl/evp.h>

#include <cstdio>

namespace {

constexpr char kNonce[] = "0123456789abcdef0123456789abcdef";

// Base64 of kUser and kPassword, written down.
constexpr char kBasic[] = "Authorization: Basic c29hazpwYTU1IHdvcmQ=\r\n";

std::string Md5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    char digits[3];
    snprintf(digits, sizeof(digits), "%02x", digest[i]);
    hex += digits;
  }
  return hex;
}

// A parameter of the Authorization line, without its quotes.
std::string Parameter(const std::string& line, const std::string& name) {
  const size_t found = line.find(" " + name + "=");
  if (found == std::string::npos) return "";
  const size_t begin = found + name.size() + 2;
  if (line[begin] == '"') return line.substr(begin + 1, line.find('"', begin + 1) - begin - 1);
  return line.substr(begin, line.find_first_of(",\r", begin) - begin);
}

bool DigestIsRight(Scheme scheme, const std::string& head) {
  const size_t begin = head.find("Authorization: Digest ");
  if (begin == std::string::npos) return false;
  const std::string line = head.substr(begin, head.find('\n', begin) - begin);
  const std::string method = head.substr(0, head.find(' '));
  const std::string target =
      head.substr(method.size() + 1, head.find(' ', method.size() + 1) - method.size() - 1);
  const std::string ha1 = Md5(std::string(kUser) + ":" + kRealm + ":" + kPassword);
  const std::string ha2 = Md5(method + ":" + target);
  std::string middle = kNonce;
  if (scheme == Scheme::kDigest) {
    middle += ":" + Parameter(line, "nc") + ":" + Parameter(line, "cnonce") + ":auth";
  }
  return Parameter(line, "username") == kUser && Parameter(line, "nonce") == kNonce &&
         Parameter(line, "response") == Md5(ha1 + ":" + middle + ":" + ha2);
}

}  // namespace

std::string ChallengeOf(Scheme scheme) {
  const std::string realm = std::string("realm=\"") + kRealm + "\"";
  if (scheme == Scheme::kBasic) return "WWW-Authenticate: Basic " + realm + "\r\n";
  const std::string qop = scheme == Scheme::kDigest ? ", qop=\"auth\"" : "";
  return "WWW-Authenticate: Digest " + realm + ", nonce=\"" + kNonce + "\"" + qop + "\r\n";
}

bool CredentialsAreRight(Scheme scheme, const std::string& head) {
  if (scheme == Scheme::kNone) return true;
  if (scheme == Scheme::kBasic) return head.find(kBasic) != std::string::npos;
  return DigestIsRight(scheme, head);
}
