// A request of the remote-call protocol through TRestDispatcher::Dispatch: the path's
// percent-decoding, the method's resolution, the arguments of the path or of the body's
// "_parameters" converted to their declared kinds, and the replies of methods that fail
// (the invocation metadata's plain-text convention, an exception). Input: "VERB TARGET",
// a line break, optional "Authorization: …" and "Pragma: …" lines (HTTP Basic credentials
// of a fixed account otherwise), then the body ("GET /datasnap/rest/TFuzz/Int/12\n").
// - Every reply of a protocol error is {"error":"…"} and parses; a method's own message
//   goes inert (no markup), as docs/protocol.md promises.
// - The forms of docs/protocol.md round trip: the arguments a method received, sent again
//   the way the client sends them (TRestClient::CallPath, ParametersBody), reach it equal.

#include "fuzz/FuzzSupport.h"
#include "platform/data/Base64.h"
#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestClient.h"
#include "platform/rest/RestDispatcher.h"

#include <optional>
#include <stdexcept>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

constexpr std::string_view ClassName = "TFuzz";

struct TEcho {};

// What the last method that ran received.
struct TReceived {
  std::string Method;
  TVerb Verb = TVerb::Get;
  TRemoteArguments Arguments;
};
std::optional<TReceived> Received;
// Whether the method that leaves its own reply code and message ran.
bool RefuseRan = false;

struct TKindMethod {
  std::string_view Suffix;
  std::vector<TParamKind> Params;
};

const std::vector<TKindMethod>& KindMethods() {
  using enum TParamKind;
  static const std::vector<TKindMethod> methods = {
      {"Str", {String}},       {"Dbl", {Double}},       {"Int", {Integer}},
      {"Dt", {DateTime}},      {"Obj", {JsonObject}},   {"Arr", {JsonArray}},
      {"Delta", {DeltaList}},  {"All", {String, Double, Integer, DateTime, JsonObject, JsonArray, DeltaList}},
  };
  return methods;
}

TRemoteClass BuildClass() {
  TRemoteClassOf<TEcho> builder{std::string(ClassName)};
  for (const TKindMethod& kind : KindMethods()) {
    for (const TVerb verb : {TVerb::Get, TVerb::Post}) {
      std::string name = (verb == TVerb::Post ? "Post" : "") + std::string(kind.Suffix);
      builder.Method(name, verb, kind.Params, TResultKind::None,
                     [name, verb](TEcho&, const TRemoteArguments& args) {
                       Received = TReceived{name, verb, args};
                       return TRemoteResult();
                     });
    }
  }
  // A method's own failures: the reply code and message it leaves, or what it throws.
  builder.Method("Refuse", TVerb::Get, {TParamKind::String}, TResultKind::None,
                 [](TEcho&, const TRemoteArguments& args) {
                   RefuseRan = true;
                   TInvocationMetadata& metadata = InvocationMetadata();
                   metadata.ResponseCode = 500;
                   metadata.ResponseMessage = "Server App Error";
                   metadata.ResponseContent = args.String(0);
                   return TRemoteResult();
                 });
  builder.Method("Throw", TVerb::Get, {TParamKind::String}, TResultKind::None,
                 [](TEcho&, const TRemoteArguments& args) -> TRemoteResult { throw std::runtime_error(args.String(0)); });
  return std::move(builder).Build();
}

struct TServerSide {
  TRemoteClassRegistry Registry;
  TSessionManager Sessions{std::chrono::minutes(20)};
  std::optional<TRestDispatcher> Dispatcher;

  TServerSide() {
    Registry.Add(BuildClass());
    // Every request starts a session; a few live ones are enough.
    TSessionLimits limits;
    limits.MaxSessions = 8;
    Sessions.SetLimits(limits);
    Dispatcher.emplace(Registry, Sessions);
  }
};

TServerSide& Server() {
  static TServerSide server;
  return server;
}

const std::string FixedAccount = "Basic " + Base64Encode("fuzz@example.com:secret");

struct THeaders {
  std::string Authorization = FixedAccount;
  std::string Pragma;
};

// Takes the header lines off the front of text.
THeaders TakeHeaders(std::string_view& text) {
  constexpr std::string_view AuthorizationLine = "Authorization: ";
  constexpr std::string_view PragmaLine = "Pragma: ";
  THeaders headers;
  while (text.starts_with(AuthorizationLine) || text.starts_with(PragmaLine)) {
    const bool authorization = text.starts_with(AuthorizationLine);
    text.remove_prefix(authorization ? AuthorizationLine.size() : PragmaLine.size());
    (authorization ? headers.Authorization : headers.Pragma) = std::string(fuzz::TakeUntil(text, '\n'));
  }
  return headers;
}

THttpReply Dispatch(std::string verb, std::string target, std::string body, const THeaders& headers = {}) {
  THttpRequest request;
  request.Method = std::move(verb);
  request.Path = target.substr(0, target.find('?'));
  request.Target = std::move(target);
  request.PeerAddress = "127.0.0.1";
  request.Authorization = headers.Authorization;
  request.Pragma = headers.Pragma;
  request.Body = std::move(body);
  return Server().Dispatcher->Dispatch(request);
}

void CheckReply(const THttpReply& reply, bool methodMessage) {
  if (reply.Status == 200) return;
  if (methodMessage) {
    if (reply.Body.find_first_of("<>&") != std::string::npos) Mismatch("a method's message went out with markup", reply.Body);
    return;
  }
  const auto body = TJsonValue::TryParse(reply.Body);
  const TJsonValue* error = body && body->IsObject() ? body->Find("error") : nullptr;
  if (!error || !error->IsString()) Mismatch("a protocol error's reply is not {\"error\":…}", reply.Body);
}

std::vector<TRestArgument> ArgumentList(const TRemoteArguments& arguments, const std::vector<TParamKind>& kinds) {
  std::vector<TRestArgument> list;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    switch (kinds[i]) {
      case TParamKind::String: list.emplace_back(arguments.String(i)); break;
      case TParamKind::Double: list.emplace_back(arguments.Double(i)); break;
      case TParamKind::Integer: list.emplace_back(arguments.Integer(i)); break;
      case TParamKind::DateTime: list.emplace_back(arguments.DateTime(i)); break;
      default: list.emplace_back(arguments.Json(i)); break;
    }
  }
  return list;
}

std::string Shown(const std::vector<TRestArgument>& list) { return TRestClient::ParametersBody(list); }

// Sends what the method received again, as the client writes it, and compares.
void CheckRoundTrip(const TReceived& first) {
  const TRemoteMethod* method = Server().Registry.Find(ClassName)->FindMethod(first.Method);
  const std::vector<TRestArgument> sent = ArgumentList(first.Arguments, method->Params);
  const TRestClient client;
  const std::string path = client.CallPath(ClassName, first.Method, first.Verb, sent);
  const std::string body = first.Verb == TVerb::Post ? TRestClient::ParametersBody(sent) : std::string();
  Received.reset();
  const THttpReply reply = Dispatch(std::string(VerbName(first.Verb)), path, body);
  if (!Received) Mismatch("the client's form of the arguments is refused: " + reply.Body, path, body);
  const std::vector<TRestArgument> again = ArgumentList(Received->Arguments, method->Params);
  if (!(again == sent)) Mismatch("the arguments sent again arrive otherwise", Shown(sent), Shown(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  const std::string_view line = fuzz::TakeUntil(text, '\n');
  std::string_view target = line;
  const std::string verb(fuzz::TakeUntil(target, ' '));
  const THeaders headers = TakeHeaders(text);
  Received.reset();
  RefuseRan = false;
  const THttpReply reply = Dispatch(verb, std::string(target), std::string(text), headers);
  CheckReply(reply, RefuseRan);
  if (Received) CheckRoundTrip(*Received);
  return 0;
}
