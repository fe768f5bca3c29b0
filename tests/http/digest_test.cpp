// Basic and Digest authorization lines.
#include "tarnwick/http/digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "tests/http/http_test_util.h"
#include "tests/model/digest.h"
#include "tests/support/faults.h"

using namespace tarnwick;

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

DIGEST_ACCESS_AUTH SampleLogin() {
  DIGEST_ACCESS_AUTH login;
  login.username = "Mufasa";
  login.realm = "testrealm@host.com";
  login.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  login.uri = "/dir/index.html";
  login.nc = "00000001";
  login.cnonce = "0a4f113b";
  return login;
}

// A client with a challenge to answer.
class Challenged : public ExposedClient {
 public:
  explicit Challenged(const std::string& challenge, const std::string& path = "cgi/a?x=1")
      : ExposedClient(80, {path, HTTP_VERSION_1_1, "u", "p"}) {
    m_strAuthenticate = challenge;
  }

  std::string Answer() { return GenDigestAccessAuth("GET", ""); }
};

std::string ParameterOf(const std::string& line, const std::string& name) {
  std::smatch match;
  const std::regex pattern("[ ,]" + name + "=\"?([^\",]*)");
  return std::regex_search(line, match, pattern) ? match[1].str() : "(none)";
}

std::string Ha1() {
  return Md5("u:r:p");
}
std::string Ha2() {
  return Md5("GET:/cgi/a?x=1");
}

}  // namespace

TEST(GenBasicAccessAuth, TheLineIsTheBase64OfUserColonPasswordWithoutACrlf) {
  ExposedClient client(80, {"", HTTP_VERSION_NONE, "u", "p"});
  EXPECT_EQ(client.GenBasicAccessAuth(), "Authorization: Basic dTpw");
}

TEST(GenDigestAccessAuth, WithoutQopTheLineEndsAfterTheResponseOfHa1NonceAndHa2) {
  Challenged client(" Digest realm=\"r\", nonce=\"n\"");
  EXPECT_EQ(client.Answer(),
            "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/cgi/a?x=1\", "
            "response=\"" +
                Md5(Ha1() + ":n:" + Ha2()) + "\"");
  client.m_strAuthenticate += ", algorithm=MD5, opaque=\"o\"";
  EXPECT_EQ(client.Answer(),
            "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/cgi/a?x=1\", "
            "response=\"" +
                Md5(Ha1() + ":n:" + Ha2()) + "\", algorithm=\"MD5\", opaque=\"o\"");
}

TEST(GenDigestAccessAuth, WithQopAuthCountAndClientNonceFollowTheResponse) {
  Challenged client("Digest realm=\"r\", qop=\"auth\", nonce=\"n\", opaque=\"o\"");
  const std::string line = client.Answer();
  const std::string cnonce = ParameterOf(line, "cnonce");
  EXPECT_THAT(cnonce, MatchesRegex("[0-9a-f]{32}"));
  const std::string response = Md5(Ha1() + ":n:00000001:" + cnonce + ":auth:" + Ha2());
  EXPECT_EQ(line,
            "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/cgi/a?x=1\", "
            "response=\"" +
                response + "\", qop=auth, nc=00000001, cnonce=\"" + cnonce + "\", opaque=\"o\"");
}

TEST(GenDigestAccessAuth, ValuesSeparatedByCommaAndBlanksComeWithoutBlanksOrQuotes) {
  const ChallengeMap values =
      ParseChallenge(" Digest realm = \"a b\" ,  nonce= \"n\",   opaque=  o  , algorithm=\"MD5\" ");
  EXPECT_EQ(values.at("realm"), "a b");
  EXPECT_EQ(values.at("nonce"), "n");
  EXPECT_EQ(values.at("opaque"), "o");
  EXPECT_EQ(values.at("algorithm"), "MD5");
}

TEST(GenDigestAccessAuth, AnEmptyPathHasTheUriOfASlash) {
  Challenged client("Digest realm=\"r\", nonce=\"n\"", "");
  const std::string line = client.Answer();
  EXPECT_EQ(ParameterOf(line, "uri"), "/");
  EXPECT_EQ(ParameterOf(line, "response"), Md5(Ha1() + ":n:" + Md5("GET:/")));
}

TEST(GenBasicAccessAuth, LongAndEmptyCredentialsAreEncodedWhole) {
  ExposedClient client(80);
  EXPECT_EQ(client.GenBasicAccessAuth(), "Authorization: Basic Og==");
  client.m_strUser = "Aladdin";
  client.m_strPassword = "open sesame";
  EXPECT_EQ(client.GenBasicAccessAuth(), "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  client.m_strUser = std::string(300, 'x');
  EXPECT_THAT(client.GenBasicAccessAuth(), Not(HasSubstr("\n")));
}

TEST(GenBasicAccessAuth, ItThrowsALogicErrorWhenTheEncoderHasNoMemory) {
  ExposedClient client(80, {"", HTTP_VERSION_NONE, "u", "p"});
  Faults faults;
  faults.FailFrom(Call::kMalloc, 1);
  EXPECT_THROW(client.GenBasicAccessAuth(), std::logic_error);
}

TEST(GenBasicAccessAuth, TheEncodingBufferIsFreedAndTheClientUnchanged) {
  ExposedClient client(80, {"a", HTTP_VERSION_NONE, "u", "p"});
  client.m_strAuthorization = "kept";
  LogCapture log;
  client.GenBasicAccessAuth();
  client.GenDigestAccessAuth("GET", "");
  EXPECT_EQ(client.m_strAuthorization, "kept");
  EXPECT_EQ(client.m_strUser + client.m_strPassword, "up");
  EXPECT_EQ(client.m_strAuthenticate, "");
  EXPECT_EQ(log.Text(), "");
}

TEST(DigestResponse, TheExampleOfRfc2617HasItsPublishedResponse) {
  DIGEST_ACCESS_AUTH login = SampleLogin();
  login.qop = "auth";
  EXPECT_EQ(DigestResponse(login, "Circle Of Life", "GET"), "6629fae49393a05397450978507c4ef1");
}

TEST(DigestResponse, TheExampleOfRfc2069HasItsPublishedResponse) {
  EXPECT_EQ(DigestResponse(SampleLogin(), "CircleOfLife", "GET"),
            "1949323746fe6a43ef61f9606e7febea");
}

TEST(DigestResponse, TheMethodIsPartOfIt) {
  DIGEST_ACCESS_AUTH login = SampleLogin();
  const std::string ha1 = Md5("Mufasa:testrealm@host.com:w");
  EXPECT_EQ(DigestResponse(login, "w", "POST"),
            Md5(ha1 + ":" + login.nonce + ":" + Md5("POST:/dir/index.html")));
}

TEST(DigestResponse, AuthIntFeedsTheDigestOfItsStartAndNeverTheBody) {
  DIGEST_ACCESS_AUTH login = SampleLogin();
  login.qop = "auth-int";
  const std::string ha1 = Md5("Mufasa:testrealm@host.com:w");
  const std::string ha2 = AuthIntHa2("GET", login.uri);
  EXPECT_NE(ha2, Md5("GET:/dir/index.html:" + Md5("")));
  EXPECT_EQ(DigestResponse(login, "w", "GET"),
            Md5(ha1 + ":" + login.nonce + ":00000001:0a4f113b:auth-int:" + ha2));
}

TEST(DigestResponse, AuthIntWithAUriOfSeveralBlocksContinuesFromTheLastOne) {
  for (size_t length : {50u, 51u, 59u, 60u, 61u, 123u, 124u, 200u, 1000u}) {
    DIGEST_ACCESS_AUTH login = SampleLogin();
    login.qop = "auth-int";
    login.uri = "/" + std::string(length, 'a');
    const std::string ha1 = Md5("Mufasa:testrealm@host.com:w");
    EXPECT_EQ(DigestResponse(login, "w", "GET"),
              Md5(ha1 + ":" + login.nonce +
                  ":00000001:0a4f113b:auth-int:" + AuthIntHa2("GET", login.uri)))
        << length;
  }
}

TEST(DigestResponse, AnyOtherQopIsLeftOut) {
  const std::string plain = DigestResponse(SampleLogin(), "w", "GET");
  for (const char* qop : {"AUTH", "auth,auth-int", "auth-int ", " auth", "token"}) {
    DIGEST_ACCESS_AUTH login = SampleLogin();
    login.qop = qop;
    EXPECT_EQ(DigestResponse(login, "w", "GET"), plain) << qop;
  }
}

TEST(DigestResponse, TheAlgorithmIsIgnored) {
  DIGEST_ACCESS_AUTH login = SampleLogin();
  login.algorithm = "MD5-sess";
  EXPECT_EQ(DigestResponse(login, "w", "GET"), DigestResponse(SampleLogin(), "w", "GET"));
}

TEST(GenDigestAccessAuth, ThePartsStandInTheirOrder) {
  Challenged client("Digest opaque=\"o\", algorithm=MD5, qop=auth, nonce=\"n\", realm=\"r\"");
  EXPECT_THAT(client.Answer(),
              MatchesRegex("Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", "
                           "uri=\"/cgi/a\\?x=1\", response=\"[0-9a-f]{32}\", qop=auth, "
                           "nc=00000001, cnonce=\"[0-9a-f]{32}\", algorithm=\"MD5\", "
                           "opaque=\"o\""));
}

TEST(GenDigestAccessAuth, AuthIntIsAnsweredWithItsOwnChainWhateverTheBody) {
  Challenged client("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"");
  const std::string line = client.GenDigestAccessAuth("GET", "a body");
  const std::string cnonce = ParameterOf(line, "cnonce");
  EXPECT_THAT(line, HasSubstr(", qop=auth-int, nc=00000001, "));
  EXPECT_EQ(ParameterOf(line, "response"),
            Md5(Ha1() + ":n:00000001:" + cnonce + ":auth-int:" + AuthIntHa2("GET", "/cgi/a?x=1")));
}

TEST(GenDigestAccessAuth, AnotherQopIsAnnouncedAndLeftOutOfTheResponse) {
  Challenged client("Digest realm=\"r\", nonce=\"n\", qop=\"token\"");
  const std::string line = client.Answer();
  EXPECT_THAT(line, HasSubstr("\", qop=token, nc=00000001, cnonce=\""));
  EXPECT_EQ(ParameterOf(line, "response"), Md5(Ha1() + ":n:" + Ha2()));
}

TEST(GenDigestAccessAuth, AnMd5SessChallengeIsComputedAsPlainMd5) {
  Challenged client("Digest realm=\"r\", nonce=\"n\", algorithm=\"MD5-sess\"");
  const std::string line = client.Answer();
  EXPECT_EQ(ParameterOf(line, "response"), Md5(Ha1() + ":n:" + Ha2()));
  EXPECT_THAT(line, EndsWith(", algorithm=\"MD5-sess\""));
}

TEST(GenDigestAccessAuth, ForAChallengeWithoutRealmAndNonceTheirValuesAreEmpty) {
  Challenged client("Digest");
  EXPECT_EQ(client.Answer(),
            "Authorization: Digest username=\"u\", realm=\"\", nonce=\"\", uri=\"/cgi/a?x=1\", "
            "response=\"" +
                Md5(Md5("u::p") + "::" + Ha2()) + "\"");
}

TEST(ParseChallenge, TheSevenNamesAreThereWithEmptyValues) {
  const ChallengeMap values = ParseChallenge("");
  const ChallengeMap expected = {{"algorithm", ""}, {"domain", ""}, {"nonce", ""}, {"opaque", ""},
                                 {"qop", ""},       {"realm", ""},  {"stale", ""}};
  EXPECT_EQ(values, expected);
}

TEST(ParseChallenge, EachOfTheSevenIsFound) {
  const ChallengeMap values = ParseChallenge(
      "Digest realm=\"1\",domain=\"2\",opaque=3,nonce=4,stale=true,algorithm=MD5,qop=\"auth\"");
  const ChallengeMap expected = {{"algorithm", "MD5"}, {"domain", "2"}, {"nonce", "4"},
                                 {"opaque", "3"},      {"qop", "auth"}, {"realm", "1"},
                                 {"stale", "true"}};
  EXPECT_EQ(values, expected);
}

TEST(ParseChallenge, AQuotedCommaCutsTheValue) {
  const ChallengeMap values = ParseChallenge("Digest qop=\"auth,auth-int\", realm=\"a, b\"");
  EXPECT_EQ(values.at("qop"), "auth");
  EXPECT_EQ(values.at("realm"), "a");
}

TEST(ParseChallenge, ANameIsFoundInsideAnotherTokenOrValue) {
  EXPECT_EQ(ParseChallenge("Digest xrealm=\"1\", realm=\"2\"").at("realm"), "1");
  EXPECT_EQ(ParseChallenge("Digest domain=\"/nonce\", nonce=\"n\"").at("nonce"), "n");
  EXPECT_EQ(ParseChallenge("Digest realm=\"nonce\", opaque=\"o\", nonce=\"n\"").at("nonce"), "o");
}

TEST(ParseChallenge, TheNamesHaveTheirCase) {
  EXPECT_EQ(ParseChallenge("Digest Realm=\"r\"").at("realm"), "");
}

TEST(ParseChallenge, ANameWithoutAnEqualsSignHasNoValue) {
  EXPECT_EQ(ParseChallenge("Digest realm").at("realm"), "");
  EXPECT_EQ(ParseChallenge("Digest qop=auth, stale").at("stale"), "");
}

TEST(ParseChallenge, BlanksAreStrippedBeforeQuotesAndNotAgainAfterThem) {
  EXPECT_EQ(ParseChallenge("Digest realm=  \" a \"  ,").at("realm"), " a ");
  EXPECT_EQ(ParseChallenge("Digest realm=\"\"a\"\"").at("realm"), "a");
  EXPECT_EQ(ParseChallenge("Digest realm=\"\t").at("realm"), "\t");
  EXPECT_EQ(ParseChallenge("Digest realm=").at("realm"), "");
  EXPECT_EQ(ParseChallenge("Digest realm=,nonce=n").at("realm"), "");
}

TEST(ParseChallenge, EveryCutOfAChallengeIsTaken) {
  const std::string whole = "Digest realm=\"r\", nonce=\"n\", qop=\"auth\", opaque=\"o\"";
  for (size_t n = 0; n <= whole.size(); ++n) {
    const ChallengeMap values = ParseChallenge(whole.substr(0, n));
    EXPECT_EQ(values.size(), 7u);
    EXPECT_EQ(values.at("realm"), n >= 15 ? "r" : "") << n;
    EXPECT_EQ(values.at("opaque"), n + 1 >= whole.size() ? "o" : "") << n;
  }
}

TEST(MakeClientNonce, ItIsSixteenBytesFromTheProcessIdAndTheTime) {
  Faults faults;
  faults.Clock([] { return timeval{1234567890, 0}; });
  unsigned int seed = static_cast<unsigned int>(getpid()) * 1234567890u;
  unsigned char bytes[16];
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(rand_r(&seed));
  EXPECT_EQ(MakeClientNonce(), HexOf(bytes));
}

TEST(MakeClientNonce, TwoCallsWithinASecondReturnTheSameAndTheNextSecondReturnsAnother) {
  Faults faults;
  time_t now = 2000000000;  // the product wraps
  faults.Clock([&now] { return timeval{now, 999999}; });
  const std::string first = MakeClientNonce();
  EXPECT_EQ(MakeClientNonce(), first);
  ++now;
  EXPECT_NE(MakeClientNonce(), first);
}

TEST(DigestLine, QopAlgorithmAndOpaqueAreOptional) {
  DIGEST_ACCESS_AUTH login = SampleLogin();
  login.response = "R";
  const std::string base =
      "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", response=\"R\"";
  EXPECT_EQ(DigestLine(login), base);
  login.opaque = "o";
  EXPECT_EQ(DigestLine(login), base + ", opaque=\"o\"");
  login.algorithm = "a";
  EXPECT_EQ(DigestLine(login), base + ", algorithm=\"a\", opaque=\"o\"");
  login.qop = "q";
  EXPECT_EQ(DigestLine(login), base +
                                   ", qop=q, nc=00000001, cnonce=\"0a4f113b\", "
                                   "algorithm=\"a\", opaque=\"o\"");
}
