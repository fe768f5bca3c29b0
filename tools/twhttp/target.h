// The target of a request: http://user:password@host:port/path?query
#ifndef TARNWICK_TOOLS_TWHTTP_TARGET_H_
#define TARNWICK_TOOLS_TWHTTP_TARGET_H_

#include <string>

struct Target {
  bool https = false;
  std::string host;
  int port = 80;
  std::string path;  // with its query, without the leading "/"
  std::string user;
  std::string password;
  bool has_credentials = false;

  std::string HostAndPort() const;

  // The URL again; the password as "***" unless it is to be shown.
  std::string Url(bool with_password) const;
};

// The path stays as it was typed; user and password are percent-decoded.
// Results: false with the reason in `error`.
bool ParseTarget(const std::string& text, Target* target, std::string* error);

#endif  // TARNWICK_TOOLS_TWHTTP_TARGET_H_
