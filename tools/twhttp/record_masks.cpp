#include "tools/twhttp/record_masks.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "tools/common/text.h"
#include "tools/twhttp/message.h"
#include "tools/twhttp/secrets.h"

namespace {

// A parameter whose name has one of these in it.
constexpr std::string_view kSecretNames[] = {"passw", "pwd",  "token",  "secret",
                                             "key",   "auth", "session"};

enum class Length { kOfMask, kKept };

std::string Mask(size_t size, Length length) {
  return length == Length::kKept ? std::string(size, '*') : "***";
}

bool IsSecretName(std::string_view name) {
  const std::string lower = LowerCase(name);
  return std::any_of(std::begin(kSecretNames), std::end(kSecretNames),
                     [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

// The parameters in `text` that begin after a question mark or an ampersand, or with `text` itself
// when it is a form's.
std::string MaskParameters(const std::string& text, bool form, Length length) {
  constexpr char kEnds[] = "&#\"'<> \t\r\n";
  std::string masked;
  size_t at = form ? 0 : std::min(text.find_first_of("?&"), text.size());
  masked = text.substr(0, at);
  while (at < text.size()) {
    const size_t name = at + (text[at] == '?' || text[at] == '&' ? 1 : 0);
    const size_t end = std::min(text.find_first_of("?&", name), text.size());
    const size_t equals = std::min(text.find('=', name), end);
    const size_t stop = std::min(text.find_first_of(kEnds, std::min(equals + 1, end)), end);
    const bool secret = equals < end && IsSecretName(text.substr(name, equals - name));
    const size_t value = std::min(equals + 1, end);
    masked += text.substr(at, value - at);
    masked +=
        secret && stop > value ? Mask(stop - value, length) : text.substr(value, stop - value);
    masked += text.substr(stop, end - stop);
    at = end;
  }
  return masked;
}

// "http://user:password@host" in any text.
std::string MaskUrlLogins(std::string text, Length length) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    const size_t end = std::min(text.find_first_of("/?#\"'<> \t\r\n", at + 3), text.size());
    const size_t sign = text.rfind('@', end == 0 ? 0 : end - 1);
    if (sign == std::string::npos || sign < at + 3) continue;
    text.replace(at + 3, sign - at - 3, Mask(sign - at - 3, length));
  }
  return text;
}

std::string MaskUrls(const std::string& text, Length length) {
  return MaskParameters(MaskUrlLogins(text, length), false, length);
}

bool IsSecretField(std::string_view name) {
  const size_t last = name.find_last_not_of(" \t");
  name = name.substr(0, last == std::string_view::npos ? 0 : last + 1);
  return EqualsIgnoringCase(name, "Set-Cookie") || EqualsIgnoringCase(name, "Set-Cookie2") ||
         EqualsIgnoringCase(name, "Cookie") || EqualsIgnoringCase(name, "Authorization") ||
         EqualsIgnoringCase(name, "Proxy-Authorization");
}

// From `begin` on, but blanks and the line end.
std::string MaskRest(std::string line, size_t begin) {
  const size_t end = line.find_last_not_of("\r\n") + 1;
  for (size_t at = begin; at < end; ++at) {
    if (line[at] != ' ' && line[at] != '\t') line[at] = '*';
  }
  return line;
}

// A line of a response's head. Of a cookie its name stays, and of credentials their scheme. A line
// that begins with a blank belongs to the one before; `secret` tells of that one.
std::string MaskResponseLine(const std::string& line, bool* secret) {
  const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
  const size_t colon = line.find(':');
  if (!folded) *secret = colon != std::string::npos && IsSecretField(line.substr(0, colon));
  if (!*secret) return MaskUrls(line, Length::kKept);
  if (folded) return MaskRest(line, 0);
  const size_t value = std::min(line.find_first_not_of(" \t", colon + 1), line.size());
  const size_t kept = line.find_first_of("= ", value);
  return MaskRest(line, kept == std::string::npos ? value : kept + 1);
}

bool IsInterim(const std::string& status) {
  const size_t blank = status.find(' ');
  return status.compare(0, 5, "HTTP/") == 0 && blank != std::string::npos &&
         status.compare(blank + 1, 1, "1") == 0;
}

// The size of the head, its blank line included.
size_t HeadSize(const std::string& message) {
  const size_t crlf = message.find("\r\n\r\n");
  const size_t feed = message.find("\n\n");
  return std::min({crlf == std::string::npos ? message.size() : crlf + 4,
                   feed == std::string::npos ? message.size() : feed + 2});
}

bool IsForm(const std::string& head) {
  return LowerCase(head).find("application/x-www-form-urlencoded") != std::string::npos;
}

}  // namespace

std::string MaskRequest(const Options& options, const std::string& request) {
  if (options.show_secrets) return request;
  const size_t size = HeadSize(request);
  const std::string head = request.substr(0, size);
  const std::string body = request.substr(size);
  return MaskUrls(MaskHead(options, head), Length::kOfMask) +
         (IsForm(head) ? MaskParameters(body, true, Length::kOfMask) : body);
}

// Responses of 100 to 199 stand in front of the one with the body.
std::string MaskResponse(const Options& options, const std::string& response) {
  if (options.show_secrets) return response;
  std::string masked;
  bool interim = false;
  bool first = true;
  bool secret = false;
  size_t begin = 0;
  while (begin < response.size()) {
    const size_t feed = response.find('\n', begin);
    const size_t end = feed == std::string::npos ? response.size() : feed + 1;
    const std::string line = response.substr(begin, end - begin);
    begin = end;
    if (first) interim = IsInterim(line);
    first = line == "\r\n" || line == "\n";
    masked += MaskResponseLine(line, &secret);
    if (first && !interim) break;
  }
  return masked + response.substr(begin);
}
