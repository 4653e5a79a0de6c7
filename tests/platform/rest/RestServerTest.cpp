// The listener and the remote-call protocol over real HTTP on loopback.

#include "RestTestSupport.h"

#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestServer.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::LoopbackClient;
using test::TransportError;

// Runs a real TRestServer on loopback and checks the statuses, headers and bodies its callers get.
// A probe class gives the remote-call tests methods with known results, and the security hooks
// keep the caller's name in the session, so a reply can show which session and instance served it.
// The fixture starts a server before each test and stops it afterwards; a test that needs other
// settings replaces it through StartWith. The listener tests build their own servers over an empty
// registry and mostly answer through a page handler. LiveProbes counts the probe instances alive,
// so a test can see a session's end free its instance; it is atomic because the test thread reads
// it while the server runs.
std::atomic<int> LiveProbes{0};

// A remote class for the tests: one method per argument and result kind, plus methods that
// fail in each of the ways a method can.
class TProbe {
public:
  TProbe() { ++LiveProbes; }
  ~TProbe() { --LiveProbes; }
  // An implicit copy would skip the increment but still run the decrement, so LiveProbes would
  // drift below the true number. Without copies each instance counts once up and once down.
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;

  // The result tells instances apart: 1 means a new instance, 2 the same one called again. The
  // counter is a plain int, so it relies on the server letting one request at a time onto an
  // instance.
  int NextCount() { return ++FCount; }

  // Returns how many calls were inside the method as this one entered, itself included. The sleep
  // holds the window open long enough for concurrent calls to meet. The number is taken before the
  // sleep, so of two overlapping calls the earlier reports 1 and the later 2; a test must look at
  // every reply.
  int Overlapping() {
    const int active = ++FActive;
    std::this_thread::sleep_for(30ms);
    --FActive;
    return active;
  }

private:
  int FCount = 0;
  // Atomic, unlike FCount, because it has to count correctly in the very case where calls do
  // overlap.
  std::atomic<int> FActive{0};
};

// Each entry ties a name to a verb, parameter kinds, a declared result kind and a function. Some
// break their declared kind on purpose: WrongKind returns text as a boolean and NoCount returns no
// integer, and both must become status 500. Missing (no JSON array) and NotANumber (a NaN double)
// are allowed instead, and travel as null with status 200.
TRemoteClassRegistry ProbeRegistry() {
  using K = TParamKind;
  using R = TResultKind;
  TRemoteClassOf<TProbe> probe("TProbe");
  probe.Method("Echo", TVerb::Get, {K::String}, R::String, [](TProbe&, const TRemoteArguments& a) { return a.String(0); })
      .Method("Half", TVerb::Get, {K::Double}, R::Double,
              [](TProbe&, const TRemoteArguments& a) { return a.Double(0) / 2; })
      .Method("Twice", TVerb::Get, {K::Integer}, R::Integer,
              [](TProbe&, const TRemoteArguments& a) { return a.Integer(0) * 2; })
      .Method("Stamp", TVerb::Get, {K::Double, K::DateTime}, R::String,
              [](TProbe&, const TRemoteArguments& a) { return a.DateTime(1).ToWireText(); })
      .Method("Keys", TVerb::Get, {K::JsonObject}, R::Integer,
              [](TProbe&, const TRemoteArguments& a) { return static_cast<int>(a.Json(0).Size()); })
      .Method("Nothing", TVerb::Get, {}, R::None, [](TProbe&, const TRemoteArguments&) { return TRemoteResult(); })
      .Method("Missing", TVerb::Get, {}, R::JsonArray,
              [](TProbe&, const TRemoteArguments&) { return TRemoteResult(); })
      .Method("Yes", TVerb::Get, {}, R::Boolean, [](TProbe&, const TRemoteArguments&) { return true; })
      .Method("NoCount", TVerb::Get, {}, R::Integer, [](TProbe&, const TRemoteArguments&) { return TRemoteResult(); })
      .Method("NotANumber", TVerb::Get, {}, R::Double,
              [](TProbe&, const TRemoteArguments&) { return std::numeric_limits<double>::quiet_NaN(); })
      .Method("Count", TVerb::Get, {}, R::Integer, [](TProbe& p, const TRemoteArguments&) { return p.NextCount(); })
      .Method("Overlap", TVerb::Get, {}, R::Integer,
              [](TProbe& p, const TRemoteArguments&) { return p.Overlapping(); })
      .Method("User", TVerb::Get, {}, R::String,
              [](TProbe&, const TRemoteArguments&) { return TRestSession::Current()->ValueOr("username"); })
      .Method("Store", TVerb::Post, {K::JsonObject, K::Double}, R::JsonObject,
              [](TProbe&, const TRemoteArguments& a) { return a.Json(0); })
      .Method("Throw", TVerb::Get, {}, R::String,
              [](TProbe&, const TRemoteArguments&) -> TRemoteResult { throw std::runtime_error("went wrong"); })
      .Method("WrongKind", TVerb::Get, {}, R::Boolean, [](TProbe&, const TRemoteArguments&) { return "text"; })
      .Method("Fail", TVerb::Get, {K::String}, R::JsonObject, [](TProbe&, const TRemoteArguments& a) {
        // Fail does not throw: it reports its failure through the invocation's metadata and then
        // returns an empty result. The argument becomes the reply body, so the test chooses the
        // text, and an empty argument leaves ResponseContent empty.
        TInvocationMetadata& metadata = InvocationMetadata();
        metadata.ResponseCode = 500;
        metadata.ResponseMessage = "Server App Error (Fail)";
        metadata.ResponseContentType = "application/json; charset=utf-8";
        metadata.ResponseContent = a.String(0);
        return TRemoteResult();
      });
  TRemoteClassRegistry registry;
  // Build is called on the moved builder, so probe must not be used after this line.
  registry.Add(std::move(probe).Build());
  return registry;
}

// Gives the three outcomes a credential check can have: false is answered with 403, an exception
// with 401 and no challenge, and true starts a session. Any user other than "refused" and "broken"
// gets in, whatever the password.
TRestSecurityHooks StoringHooks() {
  TRestSecurityHooks hooks;
  hooks.Authenticate = [](const std::string& user, const std::string& password, TRestSession& session) {
    if (user == "refused") return false;
    if (user == "broken") throw std::runtime_error("credential store failed");
    // The probe's User method reads this key back, which shows that values set during
    // authentication are there for the remote call.
    session.SetValue("username", user);
    session.SetValue("password", password);
    return true;
  };
  return hooks;
}

class RestServerTest : public ::testing::Test {
protected:
  void SetUp() override { StartWith(test::LoopbackSettings()); }
  void TearDown() override { FServer->Stop(); }

  // Replaces the running server, stopping the old one before the new one is built. A fatal
  // assertion in here returns only from this helper, so a test that calls it directly would carry
  // on.
  void StartWith(TRestServerSettings settings) {
    if (FServer) FServer->Stop();
    FServer = std::make_unique<TRestServer>(FRegistry, StoringHooks(), std::move(settings));
    FServer->Start();
    ASSERT_GT(FServer->Port(), 0);
  }

  httplib::Result Call(const std::string& path, const httplib::Headers& headers = {}) {
    auto client = LoopbackClient(FServer->Port());
    client.set_basic_auth("ana@example.com", "secret");
    return client.Get(path.c_str(), headers);
  }

  static std::string PragmaSession(const httplib::Result& result) {
    const std::string pragma = result->get_header_value("Pragma");
    return pragma.substr(std::string("dssession=").size(), pragma.find(',') - std::string("dssession=").size());
  }

  TRemoteClassRegistry FRegistry = ProbeRegistry();
  test::TManualClock FClock;  // the sessions' clock where a test sets it
  // Declared last, so it is destroyed before the registry and the clock that were handed to it.
  std::unique_ptr<TRestServer> FServer;
};

struct TCallCase {
  const char* Name;
  const char* Verb;
  const char* Path;
  // nullptr stands for the oversized body built in the test. GET cases do not use it.
  const char* Body;
  int Status;
  // With nullptr only the presence of an "error" key is checked, as for the body that is not JSON.
  const char* ReplyBody;  // exact
};

TEST_F(RestServerTest, RemoteCallsAndMalformedRequests) {
  // The path is split before it is decoded: "a%2Fb%20c%25" is one argument, "a/b c%", while "a/b"
  // is two and is refused. A trailing slash after Echo gives one empty argument, not none. Values
  // that parse but cannot be held are refused rather than adjusted: 30 February is no date, and
  // 1e-400 lies below the smallest positive double, so it must not turn silently into 0.
  const TCallCase cases[] = {
      {"string", "GET", "/datasnap/rest/TProbe/Echo/a%2Fb%20c%25", "", 200, R"({"result":["a/b c%"]})"},
      {"empty string", "GET", "/datasnap/rest/TProbe/Echo/", "", 200, R"({"result":[""]})"},
      {"double", "GET", "/datasnap/rest/TProbe/Half/0.2", "", 200, R"({"result":[0.1]})"},
      {"integer", "GET", "/datasnap/rest/TProbe/Twice/-21", "", 200, R"({"result":[-42]})"},
      {"date-time", "GET", "/datasnap/rest/TProbe/Stamp/3/2024-02-29T13:05:09.120", "", 200,
       R"({"result":["2024-02-29T13:05:09.120"]})"},
      {"JSON object", "GET", "/datasnap/rest/TProbe/Keys/%7B%22a%22%3A1%2C%22b%22%3A2%7D", "", 200,
       R"({"result":[2]})"},
      {"no result", "GET", "/datasnap/rest/TProbe/Nothing", "", 200, R"({"result":[]})"},
      {"no object", "GET", "/datasnap/rest/TProbe/Missing", "", 200, R"({"result":[null]})"},
      {"boolean", "GET", "/datasnap/rest/TProbe/Yes", "", 200, R"({"result":[true]})"},
      {"double without a value", "GET", "/datasnap/rest/TProbe/NotANumber", "", 200, R"({"result":[null]})"},
      {"session value", "GET", "/datasnap/rest/TProbe/User", "", 200, R"({"result":["ana@example.com"]})"},
      {"POST by quoted name", "POST", "/datasnap/rest/TProbe/%22Store%22", R"({"_parameters":[{"k":"245.50"},1.5]})",
       200, R"({"result":[{"k":"245.50"}]})"},
      {"unknown class", "GET", "/datasnap/rest/TNobody/Echo/x", "", 404, R"({"error":"Remote class TNobody not found"})"},
      {"unknown method", "GET", "/datasnap/rest/TProbe/Nope", "", 404,
       R"({"error":"Remote method TProbe.Nope not found"})"},
      {"no method", "GET", "/datasnap/rest/TProbe", "", 404,
       R"({"error":"The path names no remote class and method: /datasnap/rest/TProbe"})"},
      {"unknown context", "GET", "/datasnap/other/TProbe/Echo", "", 404,
       R"({"error":"No REST context at /datasnap/other/TProbe/Echo"})"},
      {"missing argument", "GET", "/datasnap/rest/TProbe/Stamp/3", "", 400,
       R"({"error":"TProbe.Stamp takes 2 argument(s), 1 given"})"},
      {"extra argument", "GET", "/datasnap/rest/TProbe/Echo/a/b", "", 400,
       R"({"error":"TProbe.Echo takes 1 argument(s), 2 given"})"},
      {"double not a number", "GET", "/datasnap/rest/TProbe/Half/1,5", "", 400,
       R"({"error":"Argument 1 of TProbe.Half is not a double"})"},
      {"double not finite", "GET", "/datasnap/rest/TProbe/Half/inf", "", 400,
       R"({"error":"Argument 1 of TProbe.Half is not a double"})"},
      {"integer with fraction", "GET", "/datasnap/rest/TProbe/Twice/2.5", "", 400,
       R"({"error":"Argument 1 of TProbe.Twice is not a integer"})"},
      {"bad date-time", "GET", "/datasnap/rest/TProbe/Stamp/3/2024-02-30T00:00:00.000", "", 400,
       R"({"error":"Argument 2 of TProbe.Stamp is not a date-time"})"},
      {"bad percent-encoding", "GET", "/datasnap/rest/TProbe/Echo/%zz", "", 400,
       R"({"error":"Malformed percent-encoding in the request path"})"},
      {"GET of a POST method", "GET", "/datasnap/rest/TProbe/%22Store%22", "", 405,
       R"({"error":"TProbe.Store is called with POST and its name in double quotes"})"},
      {"POST of a GET method", "POST", "/datasnap/rest/TProbe/Echo/x", "", 405,
       R"({"error":"TProbe.Echo is called with GET"})"},
      {"POST body not JSON", "POST", "/datasnap/rest/TProbe/%22Store%22", "{", 400, nullptr},
      {"POST without _parameters", "POST", "/datasnap/rest/TProbe/%22Store%22", R"({"x":[]})", 400,
       R"({"error":"The request body has no \"_parameters\" array"})"},
      {"POST argument of wrong kind", "POST", "/datasnap/rest/TProbe/%22Store%22", R"({"_parameters":[[],1]})", 400,
       R"({"error":"Argument 1 of TProbe.Store is not a JSON object"})"},
      {"POST double no double holds", "POST", "/datasnap/rest/TProbe/%22Store%22", R"({"_parameters":[{},1e-400]})",
       400, R"({"error":"Argument 2 of TProbe.Store is not a double"})"},
      {"method throws", "GET", "/datasnap/rest/TProbe/Throw", "", 500, R"({"error":"TProbe.Throw: went wrong"})"},
      {"result of the wrong kind", "GET", "/datasnap/rest/TProbe/WrongKind", "", 500,
       R"({"error":"TProbe.WrongKind returned a value that is not a boolean"})"},
      {"integer without a value", "GET", "/datasnap/rest/TProbe/NoCount", "", 500,
       R"({"error":"TProbe.NoCount returned a value that is not a integer"})"},
      {"body too large", "POST", "/datasnap/rest/TProbe/%22Store%22", nullptr, 413,
       R"({"error":"Payload Too Large"})"},
  };
  // Past the limit of a caller let in too: these credentials are known after the first case.
  const std::string oversized = R"({"_parameters":[{"k":")" + std::string(20000, 'x') + R"("},1]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto client = LoopbackClient(FServer->Port());
    client.set_basic_auth("ana@example.com", "secret");
    const std::string body = c.Body ? c.Body : oversized;
    // The client is new for each case but the credentials stay the same, so no case depends on a
    // connection left by another.
    auto result = std::string(c.Verb) == "GET" ? client.Get(c.Path) : client.Post(c.Path, body, "application/json");
    ASSERT_TRUE(result) << TransportError(result);
    EXPECT_EQ(result->status, c.Status);
    if (c.ReplyBody) {
      EXPECT_EQ(result->body, c.ReplyBody);
    }
    // Holds for every refusal, so a case without an exact body still has to answer in the error
    // format.
    if (c.Status >= 400) {
      EXPECT_NE(result->body.find("\"error\""), std::string::npos) << result->body;
    }
  }
}

// A caller the server has let in (its credentials started a session, or its request names a
// live session) may send a larger body than a stranger; the head tells them apart.
TEST_F(RestServerTest, ACallerLetInHasALargerBodyLimit) {
  const std::string path = "/datasnap/rest/TProbe/%22Store%22";
  // The size is that of the padding alone. The JSON around it adds 28 bytes, so 8000 gives a body
  // of 8028.
  const auto body = [](std::size_t size) {
    return R"({"_parameters":[{"k":")" + std::string(size, 'x') + R"("},1]})";
  };
  const auto post = [&](const char* user, std::size_t size, const httplib::Headers& headers = {}) {
    auto client = LoopbackClient(FServer->Port());
    if (user) client.set_basic_auth(user, "secret");
    auto result = client.Post(path, headers, body(size), "application/json");
    return result ? result->status : 0;
  };
  // Must run before the first accepted call, since that call is what makes these credentials
  // known. The 8000 used here lies between the two limits and 20000 lies above both, so the same
  // request changes from 413 to 200 once the caller has been let in.
  EXPECT_EQ(post("ana@example.com", 8000), 413) << "credentials not yet accepted are a stranger's";
  auto first = Call("/datasnap/rest/TProbe/Yes");
  ASSERT_TRUE(first) << TransportError(first);
  ASSERT_EQ(first->status, 200);
  EXPECT_EQ(post("ana@example.com", 8000), 200);
  EXPECT_EQ(post("ana@example.com", 20000), 413) << "beyond the larger limit";
  EXPECT_EQ(post("bruno@example.com", 8000), 413) << "other credentials";
  EXPECT_EQ(post(nullptr, 8000, {{"Pragma", "dssession=" + PragmaSession(first)}}), 200) << "a live session";
  EXPECT_EQ(post(nullptr, 8000, {{"Pragma", "dssession=0123456789ABCDEF0123456789ABCDEF"}}), 403)
      << "an unknown session is refused on its head, its body never read";
}

TEST_F(RestServerTest, MethodErrorUsesTheReplySettingsItLeft) {
  // The escapes are UTF-8 bytes: %C3%A1 becomes the single letter "á". The text comes back exactly
  // as the method left it, with no JSON wrapped around it, although the content type says JSON.
  auto failed = Call("/datasnap/rest/TProbe/Fail/Usu%C3%A1rio%20ou%20senha%20inv%C3%A1lidos!");
  ASSERT_TRUE(failed) << TransportError(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->reason, "Server App Error (Fail)");
  EXPECT_EQ(failed->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(failed->body, "Usuário ou senha inválidos!");

  // With an empty ResponseContent the body falls back to the ordinary encoding of the result, null
  // for a missing JSON object. The status the method set still applies.
  auto empty = Call("/datasnap/rest/TProbe/Fail/");
  ASSERT_TRUE(empty) << TransportError(empty);
  EXPECT_EQ(empty->status, 500);
  EXPECT_EQ(empty->body, R"({"result":[null]})");

  // The settings belong to the failed call only.
  auto next = Call("/datasnap/rest/TProbe/Yes");
  ASSERT_TRUE(next) << TransportError(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->reason, "OK");
}

struct TCredentialCase {
  const char* Name;
  const char* Authorization;  // nullptr: none sent
  int Status;
  // Not the same as status 401: a check that throws gives 401 without a challenge.
  bool Challenge;
  // Left as nullptr, the body is not compared.
  const char* Error = nullptr;  // the refusal's text, as docs/protocol.md quotes it
};

TEST_F(RestServerTest, CredentialsOfANewSession) {
  constexpr const char* Required = "Usuário e senha são obrigatórios";
  constexpr const char* NotBase64 = "The Basic credentials are not base64 of user:password";
  // Credentials that are absent, malformed or without a user name get 401 and a challenge. A named
  // user who is turned down gets 403 without one, and so does a user with an empty password,
  // though the text is the one for missing credentials. When both parts are empty the missing user
  // decides, hence 401.
  const TCredentialCase cases[] = {
      {"none", nullptr, 401, true, Required},
      {"empty user and password", "Basic Og==", 401, true, Required},  // ":"
      {"empty user", "Basic OnNlY3JldA==", 401, true, Required},       // ":secret"
      {"empty password", "Basic YW5hOg==", 403, false, Required},      // "ana:"
      {"not Basic", "Bearer abc", 401, true, "The Authorization header is not HTTP Basic"},
      {"not base64", "Basic ***", 401, true, NotBase64},
      {"no colon", "Basic YW5h", 401, true, NotBase64},  // "ana"
      {"refused by the check", "Basic cmVmdXNlZDp4", 403, false,
       "Usuário ou senha recusados pelo servidor de aplicação"},  // "refused:x"
      {"check fails", "Basic YnJva2VuOng=", 401, false},          // "broken:x"
      {"accepted", "Basic YW5hOnNlY3JldA==", 200, false},         // "ana:secret"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto client = LoopbackClient(FServer->Port());
    httplib::Headers headers;
    if (c.Authorization) headers.emplace("Authorization", c.Authorization);
    auto result = client.Get("/datasnap/rest/TProbe/Yes", headers);
    ASSERT_TRUE(result) << TransportError(result);
    EXPECT_EQ(result->status, c.Status);
    // An absent header reads as an empty string, so this line also checks that no challenge is
    // sent where none is expected.
    EXPECT_EQ(result->get_header_value("WWW-Authenticate"), c.Challenge ? "Basic realm=\"REST\"" : "");
    EXPECT_EQ(result->has_header("Pragma"), c.Status == 200);
    if (c.Error) {
      EXPECT_EQ(result->body, std::string(R"({"error":")") + c.Error + R"("})");
    }
  }
  // The one session belongs to the accepted case. The check that throws must leave none behind
  // either.
  EXPECT_EQ(FServer->Sessions().Count(), 1u) << "a refused caller leaves no session";
}

TEST_F(RestServerTest, SessionContinuesWithItsIdentifier) {
  auto first = Call("/datasnap/rest/TProbe/Count");
  ASSERT_TRUE(first) << TransportError(first);
  EXPECT_EQ(first->body, R"({"result":[1]})");
  const std::string pragma = first->get_header_value("Pragma");
  // The lifetime is in milliseconds: 1200000 is 20 minutes, just as an idle time-out of 40ms is
  // announced as 40 in the expiry test.
  EXPECT_NE(pragma.find(",dssessionexpires=1200000"), std::string::npos) << pragma;
  const std::string id = PragmaSession(first);
  EXPECT_EQ(id.size(), 32u);

  auto client = LoopbackClient(FServer->Port());  // no credentials: the session carries them
  auto second = client.Get("/datasnap/rest/TProbe/Count", {{"Pragma", "dssession=" + id}});
  ASSERT_TRUE(second) << TransportError(second);
  EXPECT_EQ(second->body, R"({"result":[2]})") << "the session's own instance";
  EXPECT_EQ(PragmaSession(second), id);

  // Same user and password, but no session identifier: credentials alone never lead back to the
  // existing session, so the count starts at 1 again.
  auto fresh = Call("/datasnap/rest/TProbe/Count");
  ASSERT_TRUE(fresh) << TransportError(fresh);
  EXPECT_EQ(fresh->body, R"({"result":[1]})") << "a new session gets a new instance";
  EXPECT_NE(PragmaSession(fresh), id);
}

// Valid credentials are sent along with the unknown identifier. The server must not fall back to
// them and quietly open a new session, because the caller would lose its instance's state without
// being told.
TEST_F(RestServerTest, UnknownSessionIsRefusedAsExpired) {
  auto client = LoopbackClient(FServer->Port());
  client.set_basic_auth("ana@example.com", "secret");
  auto result = client.Get("/datasnap/rest/TProbe/Yes", {{"Pragma", "dssession=0123456789ABCDEF"}});
  ASSERT_TRUE(result) << TransportError(result);
  EXPECT_EQ(result->status, 403);
  EXPECT_EQ(result->reason, "Session has expired");
  EXPECT_EQ(result->body, R"({"error":"Session has expired"})");
}

TEST_F(RestServerTest, IdleSessionExpiresAndFreesItsInstance) {
  auto settings = test::LoopbackSettings();
  settings.SessionIdleTimeout = 40ms;  // on the test's clock
  settings.SessionClock = FClock.Function();
  StartWith(settings);
  // Read after the restart, so that instances of the server just stopped cannot distort the
  // comparison.
  const int before = LiveProbes;
  auto first = Call("/datasnap/rest/TProbe/Count");
  ASSERT_TRUE(first) << TransportError(first);
  EXPECT_EQ(LiveProbes, before + 1);
  EXPECT_EQ(first->get_header_value("Pragma"), "dssession=" + PragmaSession(first) + ",dssessionexpires=40");

  // Advances by exactly the idle time-out, so a session counts as expired once the limit is
  // reached, not only beyond it. The clock is the test's, but the reaper works in real time, hence
  // the wait. Waiting before the next request also proves that the instance is freed without a
  // request to trigger it.
  FClock.Advance(40ms);
  EXPECT_TRUE(test::WaitUntil([&] { return LiveProbes == before; })) << "the reaper ends the idle session";
  auto late = LoopbackClient(FServer->Port()).Get("/datasnap/rest/TProbe/Count",
                                                  {{"Pragma", "dssession=" + PragmaSession(first)}});
  ASSERT_TRUE(late) << TransportError(late);
  EXPECT_EQ(late->status, 403);
  EXPECT_EQ(late->reason, "Session has expired");
}

TEST_F(RestServerTest, StopEndsEverySession) {
  const int before = LiveProbes;
  auto first = Call("/datasnap/rest/TProbe/Count");
  ASSERT_TRUE(first) << TransportError(first);
  FServer->Stop();
  EXPECT_FALSE(FServer->Active());
  // Checked at once, without WaitUntil: Stop must have destroyed the instances by the time it
  // returns.
  EXPECT_EQ(LiveProbes, before);
  EXPECT_EQ(FServer->Sessions().Count(), 0u);

  // The same server object can be started again after a stop. The port is asked for anew below,
  // and the old identifier must not have survived the restart.
  FServer->Start();
  auto old = LoopbackClient(FServer->Port()).Get("/datasnap/rest/TProbe/Yes",
                                                 {{"Pragma", "dssession=" + PragmaSession(first)}});
  ASSERT_TRUE(old) << TransportError(old);
  EXPECT_EQ(old->status, 403);
  auto fresh = Call("/datasnap/rest/TProbe/Yes");
  ASSERT_TRUE(fresh) << TransportError(fresh);
  EXPECT_EQ(fresh->status, 200);
}

TEST_F(RestServerTest, OneRequestAtATimeOnASessionsInstance) {
  auto first = Call("/datasnap/rest/TProbe/Count");
  ASSERT_TRUE(first) << TransportError(first);
  // The tasks below capture this by reference. That holds because replies is declared later and so
  // destroyed first, and a future from std::async waits for its task on destruction.
  const httplib::Headers session = {{"Pragma", "dssession=" + PragmaSession(first)}};
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < 4; ++i)
    replies.push_back(std::async(std::launch::async, [&] {
      auto result = LoopbackClient(FServer->Port()).Get("/datasnap/rest/TProbe/Overlap", session);
      return result ? result->body : TransportError(result);
    }));
  // All four replies must be 1: if two calls had met inside the instance, at least the later one
  // would have reported 2.
  for (auto& reply : replies) EXPECT_EQ(reply.get(), R"({"result":[1]})");
}

TEST_F(RestServerTest, ServesACallerWhileManyConnectionsSitIdle) {
  // These connections are opened and never send a byte. A server that tied a worker to each open
  // connection could run out of workers and leave the real caller waiting.
  std::vector<int> idle;
  for (int i = 0; i < 24; ++i) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(FServer->Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    idle.push_back(sock);
  }
  auto client = LoopbackClient(FServer->Port());
  // Turns a starved server into a failure after two seconds without data.
  client.set_read_timeout(2, 0);
  client.set_basic_auth("ana@example.com", "secret");
  auto result = client.Get("/datasnap/rest/TProbe/Yes");
  // Closed before the assertion, which returns from the test when it fails and would leave the
  // sockets open.
  for (const int sock : idle) ::close(sock);
  ASSERT_TRUE(result) << TransportError(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(RestServerTest, ReasonPhraseReachesTheStatusLine) {
  // Written as raw bytes, so the status line is checked as it stands on the wire and not as a
  // client library parsed it.
  const std::string reply = test::RawExchange("127.0.0.1", "127.0.0.1", FServer->Port(),
                                              "GET /datasnap/rest/TProbe/Fail/boom HTTP/1.1\r\nHost: x\r\n"
                                              "Authorization: Basic YW5hOnNlY3JldA==\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(test::StatusLine(reply), "HTTP/1.1 500 Server App Error (Fail)");
  // The method does not exist, so nothing sets a reason phrase and the standard one for 404
  // appears.
  const std::string plain = test::RawExchange("127.0.0.1", "127.0.0.1", FServer->Port(),
                                              "GET /datasnap/rest/TProbe/Nope HTTP/1.1\r\nHost: x\r\n"
                                              "Authorization: Basic YW5hOnNlY3JldA==\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(test::StatusLine(plain), "HTTP/1.1 404 Not Found");
}

TEST(RestServerListenerTest, PortInUseLeavesTheServerInactive) {
  const TRemoteClassRegistry registry;
  TRestServer first(registry, {}, test::LoopbackSettings());
  first.Start();
  auto settings = test::LoopbackSettings();
  // Takes the port the first server really listens on, so the second bind is bound to clash.
  settings.Port = first.Port();
  TRestServer second(registry, {}, settings);
  try {
    second.Start();
    FAIL() << "a second listener bound the same port";
  } catch (const ERestServerError& error) {
    // The message must name the port, so that whoever reads it can tell which address was taken.
    EXPECT_NE(std::string(error.what()).find(std::to_string(first.Port())), std::string::npos) << error.what();
  }
  EXPECT_FALSE(second.Active());
  first.Start();  // a second Start of an active server does nothing
  EXPECT_TRUE(first.Active());
}

TEST(RestServerListenerTest, PeerAddressComesFromTheSocket) {
  const TRemoteClassRegistry registry;
  auto settings = test::LoopbackSettings();
  settings.BindAddress = "";  // every address, dual stack where IPv6 exists
  TRestServer server(registry, {}, settings);
  server.SetPageHandler([](const THttpRequest& request) {
    THttpReply reply;
    reply.ContentType = "text/plain";
    reply.Body = request.PeerAddress;
    return reply;
  });
  server.Start();
  for (const std::string from : {"127.0.0.1", "127.0.0.2"}) {
    const std::string reply = test::RawExchange(from, "127.0.0.1", server.Port(),
                                                "GET /who HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: ::1\r\n"
                                                "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), from);
  }
}

// X-Forwarded-For names the caller only when the peer is a trusted proxy: read from its
// end, trusted hops skipped; anything else leaves the socket's peer.
TEST(RestServerListenerTest, ForwardedForIsBelievedOnlyFromATrustedProxy) {
  const TRemoteClassRegistry registry;
  struct TCase {
    const char* Name;
    std::string Trusted, ForwardedFor, Caller;
  } cases[] = {
      {"no proxy trusted", "", "203.0.113.7", "127.0.0.1"},
      {"the peer is a trusted proxy", "127.0.0.0/8", "203.0.113.7", "203.0.113.7"},
      {"a chain through trusted proxies", "127.0.0.1, 10.0.0.0/8", "203.0.113.7, 10.1.2.3", "203.0.113.7"},
      {"a forged hop before the real client", "127.0.0.1", "198.51.100.1, 203.0.113.7", "203.0.113.7"},
      {"an entry that is no address", "127.0.0.1", "unknown", "127.0.0.1"},
      {"another proxy's address trusted", "10.0.0.1", "203.0.113.7", "127.0.0.1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto settings = test::LoopbackSettings();
    settings.TrustedProxies = TAddressRanges::Parse(c.Trusted);
    TRestServer server(registry, {}, settings);
    std::vector<std::string> logged;
    // The logger runs on the server's side while the test holds the same vector, so both take this
    // lock.
    std::mutex lock;
    server.SetLogger([&](const TRequestLogEntry& entry) {
      std::lock_guard guard(lock);
      // In a log entry PeerAddress holds the resolved caller, unlike the request's field of the
      // same name, which stays the socket's address.
      logged.push_back(entry.PeerAddress);
    });
    server.SetPageHandler([](const THttpRequest& request) {
      THttpReply reply;
      reply.Body = request.ClientAddress + "|" + request.PeerAddress;
      return reply;
    });
    server.Start();
    const std::string reply = test::RawExchange("127.0.0.1", "127.0.0.1", server.Port(),
                                                "GET /who HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + c.ForwardedFor +
                                                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.Caller + "|127.0.0.1") << "the peer stays the socket's";
    // Stopped explicitly for two reasons: the log entry may come after the reply has gone out, and
    // the logger refers to logged and lock, which are destroyed before the server at the end of
    // the scope.
    server.Stop();
    std::lock_guard guard(lock);
    EXPECT_EQ(logged, std::vector<std::string>{c.Caller});
  }
}

// A request logger that fails costs neither the reply nor the connection; the failure is
// written in the server's log.
TEST(RestServerListenerTest, AFailingRequestLoggerLeavesTheReplyAndIsLogged) {
  std::ostringstream text;
  const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  // The sink writes into the local stream through a reference, so it has to leave the process-wide
  // logger before this test returns. The list of sinks has no lock of its own and is therefore
  // changed only while the server is not running.
  spdlog::default_logger()->sinks().push_back(sink);
  const TRemoteClassRegistry registry;
  TRestServer server(registry, {}, test::LoopbackSettings());
  server.SetLogger([](const TRequestLogEntry&) { throw std::runtime_error("the disk is full"); });
  server.SetPageHandler([](const THttpRequest&) {
    THttpReply reply;
    reply.Body = "served";
    return reply;
  });
  server.Start();
  const std::string request = "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string last = "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // Three requests go out on one connection and only the last asks for it to be closed. If the
  // logger's exception ended the connection after the first reply, the later two would be missing
  // from the count.
  const std::string replies = test::RawExchange("127.0.0.1", "127.0.0.1", server.Port(), request + request + last);
  server.Stop();
  auto& sinks = spdlog::default_logger()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  std::size_t served = 0;
  for (std::size_t at = replies.find("served"); at != std::string::npos; at = replies.find("served", at + 1)) ++served;
  EXPECT_EQ(served, 3u) << "every request on the connection answered: " << replies;
  EXPECT_NE(text.str().find("The request log failed: the disk is full"), std::string::npos) << text.str();
}

TEST(RestServerListenerTest, LogShowsNoArgumentsOrCredentials) {
  // Only the class and method are kept, and the arguments are reduced to their number: "ana" and
  // "s3cret" make 2, while the query is dropped and not counted. A path without arguments gets no
  // suffix, and one outside the REST context loses only its query.
  EXPECT_EQ(TRestDispatcher::LoggablePath("/datasnap/rest/TMeridel/LoginMeridel/ana/s3cret?x=1"),
            "/datasnap/rest/TMeridel/LoginMeridel (2 argument(s))");
  EXPECT_EQ(TRestDispatcher::LoggablePath("/datasnap/rest/TProbe/Yes"), "/datasnap/rest/TProbe/Yes");
  EXPECT_EQ(TRestDispatcher::LoggablePath("/css/site.css?v=2"), "/css/site.css");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(RestServerListenerTest, ServesOnIpv6Loopback) {
  const TRemoteClassRegistry registry;
  auto settings = test::LoopbackSettings();
  settings.BindAddress = "::1";
  TRestServer server(registry, {}, settings);
  server.SetPageHandler([](const THttpRequest& request) {
    THttpReply reply;
    reply.Body = request.PeerAddress;
    return reply;
  });
  try {
    server.Start();
  } catch (const ERestServerError& error) {
    // A host without IPv6 cannot bind ::1, so a failed start skips the test. Any other start error
    // the server reports as ERestServerError is skipped in the same way, with its text shown.
    GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
  }
  auto result = test::LoopbackClient(server.Port(), "::1").Get("/who");
  // TransportError is found without its namespace because this unnamed namespace is the one opened
  // above, using-declarations included.
  ASSERT_TRUE(result) << TransportError(result);
  EXPECT_EQ(result->body, "::1");
}

}  // namespace
}  // namespace korvane
