/*
 * Turns one HTTP request under /datasnap into a call of a registered remote method, and the
 * method's result into the reply. Dispatch decodes the path, resumes a session or opens one from
 * Basic credentials, and hands over to DispatchInSession, which finds class and method, builds the
 * arguments and calls Invoke. The helpers report a bad request by throwing EProtocolReply, which
 * Dispatch and RefusalOnHead catch and turn into a JSON error reply. Once a request has begun in a
 * session, its reply must pass through the finish step, which closes the request there and offers
 * the session id to the client again.
 */
#include "platform/rest/RestDispatcher.h"

#include "platform/common/Text.h"
#include "platform/data/Base64.h"
#include "platform/rest/HttpText.h"
#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestMessages.h"

#include <exception>
#include <optional>

namespace korvane {

namespace {

constexpr std::string_view JsonContentType = "application/json";

// A protocol error found while reading the request; Dispatch turns it into the reply.
struct EProtocolReply {
  // The type does not derive from std::exception, so the handlers for std::exception around hooks
  // and methods do not take it.
  int Status;
  std::string Message;
  // Extra fields for the reply, such as Allow with a 405 or Retry-After with a 503. The default
  // lets a throw name only status and message.
  std::vector<std::pair<std::string, std::string>> Headers = {};
};

// Both texts are empty when the request has no Authorization header. Callers test them in turn: an
// empty user gives 401 with a challenge, an empty password 403 without one.
struct TBasicCredentials {
  std::string User;
  std::string Password;
};

// Text of the request that reaches a method, a session or a reply must be UTF-8.
void RequireUtf8(std::string_view text, std::string_view part) {
  if (!IsValidUtf8(text)) throw EProtocolReply{400, rest_messages::NotUtf8(part)};
}

// The caller's address as the request names it (ClientAddress, set by the listener).
std::string CallerAddress(const THttpRequest& request) {
  return request.ClientAddress.empty() ? request.PeerAddress : request.ClientAddress;
}

std::pair<std::string, std::string> BasicChallenge() { return {"WWW-Authenticate", "Basic realm=\"REST\""}; }

// No header gives empty credentials; a header that is not valid Basic is a protocol error.
TBasicCredentials ParseBasicAuthorization(std::string_view header) {
  if (header.empty()) return {};
  constexpr std::string_view Scheme = "Basic ";
  // The scheme is matched without regard to case, as HTTP asks. The space belongs to the match, so
  // "Basicabc" is refused.
  if (!StartsWithNoCase(header, Scheme))
    throw EProtocolReply{401, std::string(rest_messages::NotBasic), {BasicChallenge()}};
  const auto decoded = Base64Decode(Trim(header.substr(Scheme.size())));
  // Text that does not decode gets the same npos as text without a colon, so both end in the one
  // error below.
  const auto colon = decoded ? decoded->find(':') : std::string::npos;
  if (colon == std::string::npos)
    throw EProtocolReply{401, std::string(rest_messages::NotUserColonPassword), {BasicChallenge()}};
  RequireUtf8(*decoded, "Basic credentials");
  // Splits at the first colon, so a password may hold colons: "ann:a:b" gives user "ann" and
  // password "a:b". With "ann:" the second substr starts at the end of the text, which is allowed
  // and gives an empty password.
  return {decoded->substr(0, colon), decoded->substr(colon + 1)};
}

// The path is split before it is decoded, so an encoded slash stays inside its segment: "a%2Fb"
// becomes the single argument "a/b". UTF-8 is checked after decoding, because escapes can spell
// out bytes that the raw text does not show.
std::vector<std::string> DecodeSegments(std::string_view target) {
  std::vector<std::string> segments;
  for (const std::string_view raw : SplitPath(target)) {
    auto decoded = PercentDecode(raw);
    if (!decoded) throw EProtocolReply{400, std::string(rest_messages::MalformedPercentEncoding)};
    RequireUtf8(*decoded, "path");
    segments.push_back(std::move(*decoded));
  }
  return segments;
}

std::string QualifiedName(const TRemoteClass& remoteClass, std::string_view method) {
  return remoteClass.Name() + "." + std::string(method);
}

// DataSnap names a method literally when it is quoted, and otherwise by a verb prefix for
// verbs other than GET.
std::string MethodNameForVerb(std::string_view segment, std::string_view verb) {
  // The length test keeps a lone quote from counting as both the opening and the closing one. A
  // quoted segment skips the prefixes below, whatever the verb.
  if (segment.size() >= 2 && segment.front() == '"' && segment.back() == '"')
    return std::string(segment.substr(1, segment.size() - 2));
  static constexpr std::pair<std::string_view, std::string_view> Prefixes[] = {
      {"POST", "update"}, {"PUT", "accept"}, {"DELETE", "cancel"}};
  // POST on Items looks for updateItems, PUT for acceptItems and DELETE for cancelItems; GET and
  // verbs not in the table leave the name as it is.
  for (const auto& [prefixVerb, prefix] : Prefixes)
    if (verb == prefixVerb) return std::string(prefix) + std::string(segment);
  return std::string(segment);
}

const TRemoteMethod& ResolveMethod(const TRemoteClass& remoteClass, std::string_view segment,
                                   std::string_view verb) {
  const std::string name = MethodNameForVerb(segment, verb);
  const TRemoteMethod* method = remoteClass.FindMethod(name);
  // This second lookup takes the segment as written. It makes a wrong verb answer 405 instead of
  // 404, and it also lets POST reach updateItems under its full name, where the first lookup tried
  // updateupdateItems.
  if (!method) method = remoteClass.FindMethod(segment);  // known, but addressed with another verb
  if (!method) throw EProtocolReply{404, rest_messages::MethodNotFound(QualifiedName(remoteClass, name))};
  const std::string_view expected = VerbName(method->Verb);
  // Finding the name is not enough: after either lookup the request's verb must be the one the
  // method declares. Later code relies on this when it picks body or path by method.Verb.
  if (verb != expected)
    throw EProtocolReply{
        405,
        rest_messages::CalledWith(QualifiedName(remoteClass, method->Name), expected, method->Verb == TVerb::Post),
        {{"Allow", std::string(expected)}}};
  return *method;
}

std::string ArgumentLabel(const TRemoteClass& remoteClass, const TRemoteMethod& method, std::size_t index) {
  // Indexes count from 0 and messages from 1, so index 0 is reported as argument 1.
  return rest_messages::ArgumentLabel(index + 1, QualifiedName(remoteClass, method.Name));
}

// Being noreturn, it can close the argument switches below: a case that cannot convert its input
// breaks out and ends here.
[[noreturn]] void ThrowBadArgument(const std::string& label, TParamKind kind) {
  throw EProtocolReply{400, rest_messages::ArgumentNotOfKind(label, ParamKindName(kind))};
}

TJsonValue ParseJsonArgument(std::string_view text, const std::string& label) {
  std::string error;
  auto parsed = TJsonValue::TryParse(text, &error);
  if (!parsed) throw EProtocolReply{400, rest_messages::ArgumentNotJson(label, error)};
  return std::move(*parsed);
}

void RequireJsonKind(const TJsonValue& value, TParamKind kind, const std::string& label) {
  // Kinds other than JsonArray must be objects, so a DeltaList is checked as an object, just like
  // JsonObject.
  const bool matches = kind == TParamKind::JsonArray ? value.IsArray() : value.IsObject();
  if (!matches) ThrowBadArgument(label, kind);
}

// An argument written as a path segment.
TRemoteArguments::TValue ArgumentFromText(const std::string& text, TParamKind kind, const std::string& label) {
  switch (kind) {
    // Text is taken unchanged, so an empty segment is a valid empty string argument.
    case TParamKind::String: return text;
    case TParamKind::Double:
      if (auto value = ParseDouble(text)) return *value;
      break;
    case TParamKind::Integer:
      if (auto value = ParseInteger(text)) return *value;
      break;
    case TParamKind::DateTime:
      if (auto value = TDateTime::ParseWireText(text)) return *value;
      break;
    case TParamKind::JsonObject:
    case TParamKind::JsonArray:
    case TParamKind::DeltaList: {
      TJsonValue value = ParseJsonArgument(text, label);
      RequireJsonKind(value, kind, label);
      return value;
    }
  }
  ThrowBadArgument(label, kind);
}

// An argument written as an element of "_parameters"; a JSON argument is moved out of it.
TRemoteArguments::TValue ArgumentFromJson(TJsonValue&& value, TParamKind kind, const std::string& label) {
  // Numbers and dates may also come as JSON strings, which then follow the rules of a path
  // segment: 12 and "12" both go through ParseInteger. A String parameter takes only a JSON
  // string, so 12 is refused there, and null matches no kind.
  switch (kind) {
    case TParamKind::String:
      if (value.IsString()) return value.AsString();
      break;
    case TParamKind::Double:
      // Read as the path's form is: a number no double holds (1e-400) is not a double.
      if (value.IsNumber()) {
        if (auto real = ParseDouble(value.NumberText())) return *real;
        break;
      }
      if (value.IsString()) return ArgumentFromText(value.AsString(), kind, label);
      break;
    case TParamKind::Integer:
      if (value.IsNumber()) {
        // A number that ParseInteger refuses is not a string either, so it falls through to the
        // break and the error.
        if (auto integer = ParseInteger(value.NumberText())) return *integer;
      }
      if (value.IsString()) return ArgumentFromText(value.AsString(), kind, label);
      break;
    case TParamKind::DateTime:
      if (value.IsString()) return ArgumentFromText(value.AsString(), kind, label);
      break;
    case TParamKind::JsonObject:
    case TParamKind::JsonArray:
    case TParamKind::DeltaList:
      RequireJsonKind(value, kind, label);
      // The JSON tree moves into the argument; the emptied element stays behind in the parsed body
      // and is not read again.
      return std::move(value);
  }
  ThrowBadArgument(label, kind);
}

void RequireArgumentCount(const TRemoteClass& remoteClass, const TRemoteMethod& method, std::size_t given) {
  // The count must match exactly; no parameter is optional. The conversion loops index
  // method.Params by argument position and depend on this check having run first.
  if (given == method.Params.size()) return;
  throw EProtocolReply{
      400, rest_messages::ArgumentCount(QualifiedName(remoteClass, method.Name), method.Params.size(), given)};
}

TRemoteArguments ArgumentsFromPath(const TRemoteClass& remoteClass, const TRemoteMethod& method,
                                   std::vector<std::string> texts) {
  // "…/Method/" (a trailing slash) adds no argument.
  if (texts.size() == method.Params.size() + 1 && texts.back().empty()) texts.pop_back();
  RequireArgumentCount(remoteClass, method, texts.size());
  std::vector<TRemoteArguments::TValue> values;
  for (std::size_t i = 0; i < texts.size(); ++i)
    values.push_back(ArgumentFromText(texts[i], method.Params[i], ArgumentLabel(remoteClass, method, i)));
  return TRemoteArguments(std::move(values));
}

// The body is consumed: a long text in it becomes its argument's text without a copy.
TRemoteArguments ArgumentsFromBody(const TRemoteClass& remoteClass, const TRemoteMethod& method,
                                   const std::vector<std::string>& pathArguments, std::string&& body) {
  // One empty path argument is let through, because that is what a trailing slash after the method
  // name leaves.
  if (!pathArguments.empty() && !(pathArguments.size() == 1 && pathArguments[0].empty()))
    throw EProtocolReply{400, rest_messages::ArgumentsNotInPath(QualifiedName(remoteClass, method.Name))};
  // An empty body stands for no arguments and is accepted only for a method without parameters;
  // otherwise the count check reports 0 given.
  if (body.empty()) {
    RequireArgumentCount(remoteClass, method, 0);
    return {};
  }
  std::string error;
  auto document = TJsonValue::TryParseTaking(std::move(body), &error);
  if (!document) throw EProtocolReply{400, rest_messages::BodyNotJson(error)};
  // A body that is valid JSON but not an object leaves the pointer null and shares the error
  // below. The pointer refers into document, which therefore has to live until the loop has moved
  // the elements out.
  TJsonValue* parameters = document->IsObject() ? document->Find("_parameters") : nullptr;
  if (!parameters || !parameters->IsArray())
    throw EProtocolReply{400, std::string(rest_messages::BodyWithoutParameters)};
  RequireArgumentCount(remoteClass, method, parameters->Size());
  std::vector<TRemoteArguments::TValue> values;
  for (std::size_t i = 0; i < parameters->Size(); ++i)
    values.push_back(ArgumentFromJson(std::move(parameters->Items()[i]), method.Params[i],
                                      ArgumentLabel(remoteClass, method, i)));
  return TRemoteArguments(std::move(values));
}

// {"result":[value]} around the value's compact text, or {"result":[]} around none.
constexpr std::string_view EnvelopeHead = R"({"result":[)";
constexpr std::string_view EnvelopeTail = "]}";

std::string ResultEnvelope(std::string_view valueText) {
  return std::string(EnvelopeHead).append(valueText).append(EnvelopeTail);
}

// The reply's body in its envelope. A text the method wrote in blocks goes out in them
// behind the envelope's head, never moved again; any other result is written behind it.
void PutResultEnvelope(THttpReply& reply, TRemoteResult& result, TResultKind kind) {
  // A method without a result answers {"result":[]}, which differs from {"result":[null]}.
  if (kind == TResultKind::None) {
    reply.Body = ResultEnvelope(std::string_view());
    return;
  }
  // Asked first, since a text written in blocks must not be joined into one string. The reply is
  // sent as Body followed by BodyBlocks, so the envelope's head goes into Body and its tail
  // becomes the last block.
  if (std::optional<TTextBlocks> text = result.TakeWrittenText()) {
    reply.Body = EnvelopeHead;
    reply.BodyBlocks = std::move(*text).TakeBlocks();
    reply.BodyBlocks.emplace_back(EnvelopeTail);
    return;
  }
  reply.Body = result.TakeText(EnvelopeHead, EnvelopeTail);
}

// The method's message goes as plain text even where the content type says JSON (the
// error-reply convention); it may quote what the caller sent, so it is made inert.
THttpReply MetadataReply(const TInvocationMetadata& metadata) {
  THttpReply reply;
  reply.Status = metadata.ResponseCode;
  reply.Reason = metadata.ResponseMessage;
  // Without content the client still gets an envelope, {"result":[null]}, under the status the
  // method chose. Content of its own goes out bare, outside the envelope.
  if (metadata.ResponseContent.empty()) {
    reply.ContentType = JsonContentType;
    reply.Body = ResultEnvelope("null");
  } else {
    reply.ContentType = metadata.ResponseContentType.empty() ? "text/plain" : metadata.ResponseContentType;
    reply.Body = InertMessageText(metadata.ResponseContent);
  }
  return reply;
}

THttpReply ReplyOf(const EProtocolReply& error) {
  THttpReply reply = ProtocolErrorReply(error.Status, error.Message);
  for (const auto& [name, value] : error.Headers) reply.SetHeader(name, value);
  return reply;
}

}  // namespace

THttpReply ProtocolErrorReply(int status, const std::string& message) {
  TJsonValue body = TJsonValue::Object();
  // JSON text has to be UTF-8, while a message may come from an exception and hold other bytes. A
  // valid message is kept as it is; only an invalid one is passed through InertMessageText.
  body.Append("error", TJsonValue::String(IsValidUtf8(message) ? message : InertMessageText(message)));
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = JsonContentType;
  reply.Body = body.ToString();
  return reply;
}

// Either hook may be left unset. Without Authenticate a non-empty user and password are enough to
// open a session, and without Authorize a session may call every registered method.
TRestDispatcher::TRestDispatcher(const TRemoteClassRegistry& registry, TSessionManager& sessions,
                                 TRestSecurityHooks hooks)
    : FRegistry(registry), FSessions(sessions), FHooks(std::move(hooks)) {}

bool TRestDispatcher::Handles(std::string_view path) { return path.starts_with("/datasnap"); }

std::string TRestDispatcher::LoggablePath(std::string_view target) {
  const auto segments = SplitPath(target);
  // Up to four segments hold no arguments, so the target is returned up to its query; without a
  // '?' find gives npos and substr takes it all. With more, "/datasnap/rest/TItems/Find/7/red"
  // becomes "/datasnap/rest/TItems/Find (2 argument(s))", which leaves the argument values out.
  if (segments.size() <= 4 || segments[0] != "datasnap") return std::string(target.substr(0, target.find('?')));
  std::string path = "/" + std::string(segments[0]);
  for (std::size_t i = 1; i < 4; ++i) path += "/" + std::string(segments[i]);
  return path + " (" + std::to_string(segments.size() - 4) + " argument(s))";
}

// Needs only the head's fields, not the body; nullopt means the request may go on. It neither
// begins a session nor calls the Authenticate hook, so Dispatch repeats these checks and can still
// refuse what passed here.
std::optional<THttpReply> TRestDispatcher::RefusalOnHead(const THttpRequest& head) const {
  if (!Handles(head.Path)) return std::nullopt;
  try {
    // A session id takes precedence, and the Authorization header is then not looked at. Dispatch
    // and KnowsCaller keep the same order.
    if (const auto id = SessionIdFromPragma(head.Pragma)) {
      if (FSessions.Find(*id)) return std::nullopt;
      THttpReply reply = ProtocolErrorReply(403, std::string(rest_messages::SessionExpired));
      reply.Reason = rest_messages::SessionExpired;
      return reply;
    }
    const TBasicCredentials credentials = ParseBasicAuthorization(head.Authorization);
    if (credentials.User.empty())
      throw EProtocolReply{401, std::string(rest_messages::CredentialsRequired), {BasicChallenge()}};
    if (credentials.Password.empty()) throw EProtocolReply{403, std::string(rest_messages::CredentialsRequired)};
    return std::nullopt;
  } catch (const EProtocolReply& error) {
    return ReplyOf(error);
  }
}

THttpReply TRestDispatcher::Dispatch(THttpRequest& request) const {
  // Empty until the request has begun in a session. The handler at the end uses this to decide
  // whether an error reply must go through finish, which may run only when a session is set.
  std::optional<TSessionManager::TRequest> inSession;
  const auto finish = [&](THttpReply reply) {
    const auto outcome = reply.Status >= 200 && reply.Status < 300 ? TSessionManager::TOutcome::Succeeded
                                                                   : TSessionManager::TOutcome::Failed;
    // The id is copied before Finish, after which the session may be over.
    const std::string id = inSession->Session().Id();
    // A session that ended during the call (log-off) is not offered again.
    if (const std::int64_t remaining = inSession->Finish(outcome); remaining > 0)
      reply.SetHeader("Pragma", SessionPragma(id, remaining));
    return reply;
  };
  try {
    const std::vector<std::string> segments = DecodeSegments(request.Target);
    // Class and method are looked up only after the session is settled, so a caller without
    // credentials gets 401 here even for a class that does not exist.
    if (segments.size() < 2 || segments[1] != "rest")
      throw EProtocolReply{404, rest_messages::NoRestContext(request.Path)};
    RequireUtf8(request.Body, "body");

    if (const auto id = SessionIdFromPragma(request.Pragma)) {
      inSession = FSessions.Begin(*id);
      if (!inSession) {
        THttpReply reply = ProtocolErrorReply(403, std::string(rest_messages::SessionExpired));
        reply.Reason = rest_messages::SessionExpired;
        return reply;
      }
    } else {
      const TBasicCredentials credentials = ParseBasicAuthorization(request.Authorization);
      if (credentials.User.empty())
        throw EProtocolReply{401, std::string(rest_messages::CredentialsRequired), {BasicChallenge()}};
      if (credentials.Password.empty()) throw EProtocolReply{403, std::string(rest_messages::CredentialsRequired)};
      auto fresh = FSessions.NewSession();
      // Makes the new session the current one while the Authenticate hook runs. It ends with this
      // block, before Invoke sets up its own scope.
      TCurrentSessionScope scope(fresh.get(), CallerAddress(request));
      bool accepted = true;
      try {
        accepted = !FHooks.Authenticate || FHooks.Authenticate(credentials.User, credentials.Password, *fresh);
      } catch (const std::exception& error) {
        // Each way out that does not keep the new session ends it first: a hook that throws, a
        // refusal and a lack of room. A throwing hook answers 401 with its message, while one that
        // returns false answers 403.
        fresh->End();
        THttpReply reply;
        reply.Status = 401;
        reply.Reason = "Unauthorized";
        reply.ContentType = "application/json; charset=utf-8";
        reply.Body = InertMessageText(error.what());
        return reply;
      }
      if (!accepted) {
        fresh->End();
        throw EProtocolReply{403, std::string(rest_messages::CredentialsRefused)};
      }
      inSession = FSessions.BeginNew(fresh);
      if (!inSession) {
        fresh->End();
        throw EProtocolReply{503, std::string(rest_messages::NoRoomForSession), {{"Retry-After", "1"}}};
      }
      // Reached only after the hook has accepted the credentials and the session has begun, so
      // refused credentials are not remembered for KnowsCaller.
      FSessions.RememberCredentials(request.Authorization);
    }

    return finish(DispatchInSession(request, segments, inSession->Session()));
  } catch (const EProtocolReply& error) {
    THttpReply reply = ReplyOf(error);
    return inSession ? finish(std::move(reply)) : reply;
  }
}

bool TRestDispatcher::KnowsCaller(std::string_view authorization, std::string_view pragma) const {
  if (const auto id = SessionIdFromPragma(pragma)) return FSessions.RemainingMs(*id) > 0;
  return FSessions.KnowsCredentials(authorization);
}

THttpReply TRestDispatcher::DispatchInSession(THttpRequest& request, const std::vector<std::string>& segments,
                                              TRestSession& session) const {
  // Segment 2 is the class, 3 the method and the rest are arguments. The size check also makes
  // begin() + 4 below a valid position.
  if (segments.size() < 4 || segments[2].empty() || segments[3].empty())
    throw EProtocolReply{404, rest_messages::NoClassAndMethod(request.Path)};
  const TRemoteClass* remoteClass = FRegistry.Find(segments[2]);
  if (!remoteClass) throw EProtocolReply{404, rest_messages::ClassNotFound(segments[2])};
  const TRemoteMethod& method = ResolveMethod(*remoteClass, segments[3], request.Method);

  std::vector<std::string> pathArguments(segments.begin() + 4, segments.end());
  // Only POST methods read the body; PUT and DELETE methods take their arguments from the path as
  // GET does. The body is used up here, so the same request cannot be dispatched twice.
  TRemoteArguments args = method.Verb == TVerb::Post
                              ? ArgumentsFromBody(*remoteClass, method, pathArguments, std::move(request.Body))
                              : ArgumentsFromPath(*remoteClass, method, std::move(pathArguments));
  // The arguments hold what the body said: a large body is not kept beside them.
  std::string().swap(request.Body);

  // Asked before Invoke, so a refused call creates no instance and waits for no instance lock.
  if (FHooks.Authorize && !FHooks.Authorize(session, *remoteClass, method))
    throw EProtocolReply{403, rest_messages::NotAuthorized(QualifiedName(*remoteClass, method.Name))};
  return Invoke(*remoteClass, method, args, session, CallerAddress(request));
}

THttpReply TRestDispatcher::Invoke(const TRemoteClass& remoteClass, const TRemoteMethod& method,
                                   TRemoteArguments& args, TRestSession& session,
                                   std::string_view peerAddress) const {
  const std::string name = QualifiedName(remoteClass, method.Name);
  TCurrentSessionScope scope(&session, std::string(peerAddress));
  TInvocationMetadata& metadata = InvocationMetadata();
  // The metadata lives outside this call, so what an earlier call left there must be cleared
  // before the method can set its own.
  metadata = {};

  const auto slot = session.InstanceSlot(remoteClass.Name());
  // Held until the reply is built. Calls that share this slot run one after the other, so a remote
  // class need not guard its instance against them.
  std::lock_guard instanceLock(slot->Lock);
  TRemoteResult result;
  try {
    // Created on first use and kept in the slot for later calls. If creation throws, the slot
    // stays empty and the next call tries again.
    if (!slot->Instance) slot->Instance = remoteClass.CreateInstance();
    result = method.Invoke(slot->Instance.get(), args);
  } catch (const std::exception& error) {
    // Drops whatever the method set before it threw, so that the 500 reply is not mixed with a
    // half-made override.
    metadata = {};
    return ProtocolErrorReply(500, rest_messages::MethodFailed(name, error.what()));
  }
  // Checked before the result's kind, because a method that writes its own reply need not deliver
  // the declared result.
  if (metadata.OverridesReply()) {
    THttpReply reply = MetadataReply(metadata);
    metadata = {};
    return reply;
  }
  // The declared kind decides how the envelope is written, so a result of another kind is answered
  // with 500 instead of being sent in the wrong shape.
  if (!ResultMatchesKind(result.Kind(), method.Result))
    return ProtocolErrorReply(500, rest_messages::ResultNotOfKind(name, ResultKindName(method.Result)));
  THttpReply reply;
  reply.ContentType = JsonContentType;
  PutResultEnvelope(reply, result, method.Result);
  return reply;
}

}  // namespace korvane
