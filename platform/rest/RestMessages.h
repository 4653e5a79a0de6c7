#pragma once
// The protocol layer's own texts: what the REST dispatcher and the listener answer a caller
// whose request they refuse. The texts a caller's user reads (credentials, sessions, load)
// are Portuguese, as the client shows them; the protocol errors name the protocol's parts.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::rest_messages {

// ---------------------------------------------------------------------------------------
// Logins and sessions

inline constexpr std::string_view SessionExpired = "Session has expired";
inline constexpr std::string_view CredentialsRequired = "Usuário e senha são obrigatórios";
inline constexpr std::string_view CredentialsRefused = "Usuário ou senha recusados pelo servidor de aplicação";
inline constexpr std::string_view NoRoomForSession =
    "O servidor de aplicação atingiu o limite de sessões; tente de novo em instantes";
inline constexpr std::string_view ServerBusy = "O servidor de aplicação está ocupado; tente de novo em instantes";
inline constexpr std::string_view BodiesFull = "The server holds as many request bodies as it may; try again";
inline constexpr std::string_view NotBasic = "The Authorization header is not HTTP Basic";
inline constexpr std::string_view NotUserColonPassword = "The Basic credentials are not base64 of user:password";

// ---------------------------------------------------------------------------------------
// Requests the dispatcher cannot read

std::string NotUtf8(std::string_view part);  // part: "path", "body", "Basic credentials"
inline constexpr std::string_view MalformedPercentEncoding = "Malformed percent-encoding in the request path";
std::string NoRestContext(std::string_view path);
std::string NoClassAndMethod(std::string_view path);
std::string ClassNotFound(std::string_view remoteClass);
// method: "TKorvane.PacotesPendentes".
std::string MethodNotFound(std::string_view method);
std::string CalledWith(std::string_view method, std::string_view verb, bool quotedName);
std::string NotAuthorized(std::string_view method);
std::string ArgumentLabel(std::size_t number, std::string_view method);  // "Argument 2 of TKorvane.X"
std::string ArgumentNotOfKind(std::string_view label, std::string_view kind);
std::string ArgumentNotJson(std::string_view label, std::string_view error);
std::string ArgumentCount(std::string_view method, std::size_t takes, std::size_t given);
std::string ArgumentsNotInPath(std::string_view method);
std::string BodyNotJson(std::string_view error);
inline constexpr std::string_view BodyWithoutParameters = "The request body has no \"_parameters\" array";

// The listener: framing it refuses, paths it does not serve, its certificate and its socket.
inline constexpr std::string_view TwoContentLengths = "The request has more than one Content-Length";
inline constexpr std::string_view LengthAndEncoding = "The request has both Content-Length and Transfer-Encoding";
inline constexpr std::string_view OnlyChunked = "The only Transfer-Encoding accepted is chunked";
std::string NotFound(std::string_view path);  // "Not found: " + path
inline constexpr std::string_view UnexpectedError = "Unexpected error";
inline constexpr std::string_view PlainHttpOnly = "The listener speaks plain HTTP; HTTPS needs a restart";
inline constexpr std::string_view CertificateAndKey = "HTTPS needs both a certificate and its key";
std::string CertificateNotLoaded(std::string_view certificate, std::string_view key, std::string_view reason);
std::string BindFailed(std::string_view address, int port, std::string_view reason);
inline constexpr std::string_view LogRequestLogFailed = "The request log failed: {}";  // why
inline constexpr std::string_view LogRequestLogFailedUnknown = "The request log failed";
inline constexpr std::string_view LogListenerLimit = "The listener {}";  // the open-file limit's problem

// ---------------------------------------------------------------------------------------
// The client's side

std::string ReplyNotEnvelope(std::string_view method, std::string_view excerpt);  // method: "TKorvane.X"
std::string UnusableAddress(std::string_view origin);
inline constexpr std::string_view NoServerSet = "No application server is set (the connection has no host)";

// ---------------------------------------------------------------------------------------
// Calls that failed

std::string MethodFailed(std::string_view method, std::string_view error);  // method + ": " + error
std::string ResultNotOfKind(std::string_view method, std::string_view kind);

}  // namespace korvane::rest_messages
