/*
 * Turns typed calls on the server class into requests, driven by one table that gives a method's
 * name, verb, parameter kinds and result kind. A typed method packs its arguments and goes through
 * Call, directly or by CallDataSetList or CallJson; Call finds the table row, checks the
 * arguments, sends the request inside CallServer and checks the result's kind. CallServer rewords
 * connection failures for the user. JsonArrayReply takes a path of its own, with the same checks,
 * that can hand over a large array as text without parsing it into a value.
 */
#include "client/shell/ClientClasses.Korvane.h"

#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/json/JsonWriter.h"

#include <limits>
#include <string>

namespace korvane {

namespace {

using K = TParamKind;
using R = TResultKind;
using M = TKorvaneMethod;

// The table's rows hold spans over these lists, not copies, so the lists need static storage.
// Their order is the order in which a call must give its arguments.
constexpr TParamKind OneString[] = {K::String};
constexpr TParamKind OneDouble[] = {K::Double};
constexpr TParamKind DeltaList[] = {K::DeltaList};
constexpr TParamKind DoubleAndDate[] = {K::Double, K::DateTime};
constexpr TParamKind DoubleAndString[] = {K::Double, K::String};
constexpr TParamKind ClaimArguments[] = {K::Double, K::String, K::String, K::String, K::Double, K::Double};
constexpr TParamKind RecordArguments[] = {K::String, K::Double, K::String, K::Double, K::String};
constexpr TParamKind ClaimedDeltaList[] = {K::Double, K::String, K::DeltaList};

constexpr std::span<const TParamKind> None{};

// Rows are found by their Method value, not by position, so their order need not follow the
// enumeration. A new remote method needs a row here: without one KorvaneProxyMethod throws before
// anything is sent.
const TProxyMethod Methods[] = {
    {M::GetServerVersion, "GetServerVersion", TVerb::Get, None, R::String},
    {M::GetEmpresaDefault, "GetEmpresaDefault", TVerb::Get, OneString, R::Integer},
    {M::GetSequence, "GetSequence", TVerb::Get, OneString, R::DataSetList},
    {M::Logoff, "Logoff", TVerb::Get, None, R::Boolean},
    {M::ApplyChanges, "ApplyChanges", TVerb::Post, DeltaList, R::None},
    {M::PacotesPendentes, "PacotesPendentes", TVerb::Get, OneDouble, R::DataSetList},
    {M::PacotePendente, "PacotePendente", TVerb::Get, OneDouble, R::DataSetList},
    {M::Inconsistencias, "Inconsistencias", TVerb::Get, OneDouble, R::DataSetList},
    {M::LogEnvio, "LogEnvio", TVerb::Get, OneDouble, R::DataSetList},
    {M::PacotesEnviados, "PacotesEnviados", TVerb::Get, OneDouble, R::DataSetList},
    {M::PacotesIndicadores, "PacotesIndicadores", TVerb::Get, OneDouble, R::DataSetList},
    {M::PendenteDetalhes, "PendenteDetalhes", TVerb::Get, OneDouble, R::DataSetList},
    {M::EnviadoDetalhes, "EnviadoDetalhes", TVerb::Get, OneDouble, R::DataSetList},
    {M::EscalaAbate, "EscalaAbate", TVerb::Get, OneDouble, R::JsonArray},
    {M::AnimaisAbate, "AnimaisAbate", TVerb::Get, OneDouble, R::JsonArray},
    {M::Desossas, "Desossas", TVerb::Get, OneDouble, R::JsonArray},
    {M::Processados, "Processados", TVerb::Get, OneDouble, R::JsonArray},
    {M::Caixas, "Caixas", TVerb::Get, OneDouble, R::JsonArray},
    {M::Movimentacoes, "Movimentacoes", TVerb::Get, OneDouble, R::JsonArray},
    {M::ProcessadosUpd, "ProcessadosUpd", TVerb::Get, OneDouble, R::DataSetList},
    {M::CaixasUpd, "CaixasUpd", TVerb::Get, OneDouble, R::DataSetList},
    {M::MoviPedidoUpd, "MoviPedidoUpd", TVerb::Get, OneDouble, R::DataSetList},
    {M::ProcessarData, "ProcessarData", TVerb::Get, DoubleAndDate, R::JsonObject},
    {M::ReprocessarData, "ReprocessarData", TVerb::Get, DoubleAndDate, R::JsonObject},
    {M::ClaimPackage, "ClaimPackage", TVerb::Get, ClaimArguments, R::JsonObject},
    {M::ReleasePackage, "ReleasePackage", TVerb::Get, DoubleAndString, R::Boolean},
    {M::RecordIntegrationId, "RecordIntegrationId", TVerb::Post, RecordArguments, R::None},
    {M::ApplyClaimedChanges, "ApplyClaimedChanges", TVerb::Post, ClaimedDeltaList, R::None},
};

std::string QualifiedName(const TProxyMethod& entry) {
  return std::string(KorvaneClassName) + "." + std::string(entry.Name);
}

// The match is on the exact type held, with no conversion: a std::int64_t 5 given for a Double
// parameter is refused. A delta list is checked as a JSON object and no further.
bool ArgumentMatches(const TRestArgument& arg, TParamKind kind) {
  switch (kind) {
    case K::String: return std::holds_alternative<std::string>(arg);
    case K::Double: return std::holds_alternative<double>(arg);
    case K::Integer: return std::holds_alternative<std::int64_t>(arg);
    case K::DateTime: return std::holds_alternative<TDateTime>(arg);
    case K::JsonObject:
    case K::DeltaList: return std::holds_alternative<TJsonValue>(arg) && std::get<TJsonValue>(arg).IsObject();
    case K::JsonArray: return std::holds_alternative<TJsonValue>(arg) && std::get<TJsonValue>(arg).IsArray();
  }
  // A kind that no case handles matches no argument, so the call is refused.
  return false;
}

// The count is compared first, which keeps the loop's index within both lists; the loop stops at
// the first mismatch. With two arguments for OneDouble it never starts and the error is thrown.
void RequireArguments(const TProxyMethod& entry, const std::vector<TRestArgument>& args) {
  bool matches = args.size() == entry.Params.size();
  for (std::size_t i = 0; matches && i < args.size(); ++i) matches = ArgumentMatches(args[i], entry.Params[i]);
  if (!matches) throw ERestClientError(MsgArgumentosErrados(QualifiedName(entry)));
}

constexpr std::size_t AnswerExcerptBytes = 200;

// The arguments, each moved into the list: a braced list would copy them (a delta list
// may carry a send log of a hundred megabytes).
template <class... TValue>
std::vector<TRestArgument> MovedArguments(TValue&&... values) {
  std::vector<TRestArgument> args;
  // Room for the whole list is taken at once, so adding an argument does not move the earlier
  // ones. The fold below runs from left to right, which keeps the parameter order; a named value
  // such as a claim is copied, a temporary or moved one is moved.
  args.reserve(sizeof...(values));
  (args.emplace_back(std::forward<TValue>(values)), ...);
  return args;
}

bool IsRedirection(int status) { return status >= 300 && status < 400; }



// A call to the application server, its failures told in the user's words: no answer, a
// redirection (the server answers under another path: the developer mode is wrong), an
// answer of something that is no application server, and a call after logoff.
template <class TCall>
auto CallServer(TRestClient& connection, const TProxyMethod& entry, TCall call) -> decltype(call()) {
  // A reworded error is thrown again under the type it was caught as, with its URL and error, its
  // status, reason and response text, or its response text, so callers can still tell failures
  // apart by type and data. The call is made once and not repeated.
  try {
    return call();
  } catch (const ERestNoAnswerError& e) {
    throw ERestNoAnswerError(e.Url(), e.Error(), MsgSemRespostaDe(TPeer::ApplicationServer, e.Url(), e.Error()));
  } catch (const ERestError& e) {
    // The message depends on whether the settings carry a URL path, because that is what decides
    // where the request went.
    if (IsRedirection(e.Status()))
      throw ERestError(e.Status(), e.Reason(), e.ResponseText(),
                       MsgRedirecionado(e.Status(), !connection.Settings().UrlPath.empty()));
    if (IsForeignNotFound(e))
      throw ERestError(e.Status(), e.Reason(), e.ResponseText(), MsgCaminhoSemServidor(e.Status(), e.Reason()));
    // Other statuses, and a 404 with the server's own JSON error, pass on unchanged.
    throw;
  } catch (const ERestReplyError& e) {
    throw ERestReplyError(MsgNaoEhServidorDeAplicacao(QualifiedName(entry), Excerpt(e.ResponseText(), AnswerExcerptBytes)),
                          e.ResponseText());
  } catch (const ERestClientError&) {
    // The empty host is looked at after the call has failed, and then replaces whatever the client
    // error said. With a host set the error passes on as it was.
    if (connection.Settings().Host.empty()) throw ERestClientError(std::string(MsgSemServidorDefinido));
    throw;
  }
}

}  // namespace

std::span<const TProxyMethod> KorvaneProxyMethods() { return Methods; }

// The body decides: an HTML page does not parse and gives true, {"message":"x"} has no "error" and
// gives true, {"error":"x"} gives false. A status other than 404 gives false whatever its body.
bool IsForeignNotFound(const ERestError& e) {
  if (e.Status() != 404) return false;
  const auto json = TJsonValue::TryParse(e.ResponseText());
  return !(json && json->IsObject() && json->Find("error"));
}

// The reference points into the static table, so callers may keep it. The error at the end has no
// row to take a name from, hence the "?".
const TProxyMethod& KorvaneProxyMethod(TKorvaneMethod method) {
  for (const auto& entry : Methods)
    if (entry.Method == method) return entry;
  throw ERestClientError(MsgArgumentosErrados("?"));
}

namespace {

// The message quotes at most the first 200 bytes of the result, so an unexpected large answer does
// not fill it.
void RequireResultKind(const TProxyMethod& entry, const TJsonValue& result) {
  if (!ResultMatchesKind(result, entry.Result))
    throw ERestClientError(
        MsgResultadoInesperado(QualifiedName(entry), ResultKindName(entry.Result), result.ToString().substr(0, 200)));
}

}  // namespace

// The arguments are checked before the request, so a wrong call costs no round trip. The result's
// kind is checked after it, so the typed methods can convert without testing the kind again.
TJsonValue TKorvaneClient::Call(TKorvaneMethod method, std::vector<TRestArgument> args) {
  const TProxyMethod& entry = KorvaneProxyMethod(method);
  RequireArguments(entry, args);
  TJsonValue result = CallServer(FConnection, entry, [&] {
    // The arguments are moved out here, which works because CallServer runs this function once; a
    // repeated call would send emptied values.
    return FConnection.Call(KorvaneClassName, entry.Name, entry.Verb, std::move(args));
  });
  RequireResultKind(entry, result);
  return result;
}

// Tries to cut the array out of the raw reply and falls back to parsing that same reply; the
// server is asked once either way.
TJsonArrayReply TKorvaneClient::JsonArrayReply(TKorvaneMethod method, double IdTbApuracao) {
  const TProxyMethod& entry = KorvaneProxyMethod(method);
  std::vector<TRestArgument> args{IdTbApuracao};
  RequireArguments(entry, args);
  // A method whose row promises something else, such as PacotesPendentes with its dataset list, is
  // refused before the request.
  if (entry.Result != R::JsonArray) throw ERestClientError(MsgArgumentosErrados(QualifiedName(entry)));
  std::string reply = CallServer(FConnection, entry, [&] {
    return FConnection.CallForReply(KorvaneClassName, entry.Name, entry.Verb, std::move(args));
  });
  constexpr std::string_view Head = R"({"result":[)";
  constexpr std::string_view Tail = "]}";
  // The length test keeps the subtraction below from wrapping when a short reply lets head and
  // tail overlap. For {"result":[[1,2]]}, 18 bytes long, the head takes 11 and the tail 2, which
  // leaves the 5 bytes [1,2].
  if (reply.size() >= Head.size() + Tail.size() && reply.starts_with(Head) && reply.ends_with(Tail)) {
    const std::string_view array = std::string_view(reply).substr(Head.size(), reply.size() - Head.size() - Tail.size());
    if (const std::optional<std::size_t> items = WrittenFormArrayItems(array)) {
      // The envelope is cut off within the reply's own buffer, so a large payload is not copied
      // into a second string. The array view looks into that buffer and must not be read from here
      // on; the item count was taken before.
      reply.resize(reply.size() - Tail.size());
      reply.erase(0, Head.size());
      return {std::move(reply), *items, TJsonValue()};
    }
  }
  // Reading the reply goes through CallServer too, so an answer that came from no application
  // server gets the same wording as in Call.
  TJsonValue result =
      CallServer(FConnection, entry, [&] { return TRestClient::ResultOfReply(reply, KorvaneClassName, entry.Name); });
  RequireResultKind(entry, result);
  // The size is read before the result is moved into the return value.
  const std::size_t items = result.Size();
  return {std::nullopt, items, std::move(result)};
}

std::string TKorvaneClient::GetServerVersion() { return Call(M::GetServerVersion, {}).AsString(); }

std::int32_t TKorvaneClient::GetEmpresaDefault(const std::string& username) {
  const TJsonValue result = Call(M::GetEmpresaDefault, {username});
  const std::int64_t value = result.AsInt64();
  // A value outside 32 bits is refused instead of wrapped: 2147483648 would otherwise become the
  // company -2147483648.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ERestClientError(
        MsgResultadoInesperado("TKorvane.GetEmpresaDefault", MsgInteiroDe32Bits, result.NumberText()));
  return static_cast<std::int32_t>(value);
}

TDataSetList TKorvaneClient::GetSequence(const std::string& sequence) {
  const TJsonValue result = Call(M::GetSequence, {sequence});
  // A null result becomes an empty list, as in CallDataSetList, so callers need no null test.
  return result.IsNull() ? TDataSetList() : TDataSetList::FromJson(result);
}

bool TKorvaneClient::Logoff() { return Call(M::Logoff, {}).AsBoolean(); }

// The delta list is given up twice, to its JSON form and then to the argument list, so its texts
// are not duplicated. The result is dropped here, but Call has still checked it against the kind
// None.
void TKorvaneClient::ApplyChanges(TDeltaList ADeltaList) {
  Call(M::ApplyChanges, MovedArguments(std::move(ADeltaList).ToJson()));
}

// Shared by the dataset methods that take one number; a method whose row wants other arguments is
// refused by Call.
TDataSetList TKorvaneClient::CallDataSetList(TKorvaneMethod method, double key) {
  const TJsonValue result = Call(method, {key});
  return result.IsNull() ? TDataSetList() : TDataSetList::FromJson(result);
}

TJsonValue TKorvaneClient::CallJson(TKorvaneMethod method, double key) { return Call(method, {key}); }

// Some of these methods take a company and others a package or a row key, but all of them are
// plain doubles. A mixed-up key passes the argument check and reaches the server.
TDataSetList TKorvaneClient::PacotesPendentes(double EmpresaID) { return CallDataSetList(M::PacotesPendentes, EmpresaID); }
TDataSetList TKorvaneClient::PacotePendente(double IdTbApuracao) { return CallDataSetList(M::PacotePendente, IdTbApuracao); }
TDataSetList TKorvaneClient::Inconsistencias(double IdTbApuracao) { return CallDataSetList(M::Inconsistencias, IdTbApuracao); }
TDataSetList TKorvaneClient::LogEnvio(double IdTbApuracao) { return CallDataSetList(M::LogEnvio, IdTbApuracao); }
TDataSetList TKorvaneClient::PacotesEnviados(double EmpresaID) { return CallDataSetList(M::PacotesEnviados, EmpresaID); }
TDataSetList TKorvaneClient::PacotesIndicadores(double EmpresaID) {
  return CallDataSetList(M::PacotesIndicadores, EmpresaID);
}
TDataSetList TKorvaneClient::PendenteDetalhes(double IdTbApuracao) {
  return CallDataSetList(M::PendenteDetalhes, IdTbApuracao);
}
TDataSetList TKorvaneClient::EnviadoDetalhes(double IdTbApuracao) { return CallDataSetList(M::EnviadoDetalhes, IdTbApuracao); }
TDataSetList TKorvaneClient::ProcessadosUpd(double IdTbProdProces) {
  return CallDataSetList(M::ProcessadosUpd, IdTbProdProces);
}
TDataSetList TKorvaneClient::CaixasUpd(double IdTbApProdCaixas) { return CallDataSetList(M::CaixasUpd, IdTbApProdCaixas); }
TDataSetList TKorvaneClient::MoviPedidoUpd(double IdTbApMoviPedido) {
  return CallDataSetList(M::MoviPedidoUpd, IdTbApMoviPedido);
}

// These parse the whole payload into a value; JsonArrayReply serves the same six methods where the
// text is enough.
TJsonValue TKorvaneClient::EscalaAbate(double IdTbApuracao) { return CallJson(M::EscalaAbate, IdTbApuracao); }
TJsonValue TKorvaneClient::AnimaisAbate(double IdTbApuracao) { return CallJson(M::AnimaisAbate, IdTbApuracao); }
TJsonValue TKorvaneClient::Desossas(double IdTbApuracao) { return CallJson(M::Desossas, IdTbApuracao); }
TJsonValue TKorvaneClient::Processados(double IdTbApuracao) { return CallJson(M::Processados, IdTbApuracao); }
TJsonValue TKorvaneClient::Caixas(double IdTbApuracao) { return CallJson(M::Caixas, IdTbApuracao); }
TJsonValue TKorvaneClient::Movimentacoes(double IdTbApuracao) { return CallJson(M::Movimentacoes, IdTbApuracao); }

// The date has to stay a TDateTime: a double or a string in its place would fail the DateTime
// kind.
TJsonValue TKorvaneClient::ProcessarData(double EmpresaID, const TDateTime& DataApuracao) {
  return Call(M::ProcessarData, {EmpresaID, DataApuracao});
}

TJsonValue TKorvaneClient::ReprocessarData(double EmpresaID, const TDateTime& DataApuracao) {
  return Call(M::ReprocessarData, {EmpresaID, DataApuracao});
}

// The order must follow ClaimArguments. Owner, claim and host are all strings, and the two process
// numbers both doubles, so the kind check would not notice a swap among them.
TJsonValue TKorvaneClient::ClaimPackage(double IdTbApuracao, const std::string& owner, const std::string& claim,
                                        const std::string& host, double process, double goneProcess) {
  return Call(M::ClaimPackage, {IdTbApuracao, owner, claim, host, process, goneProcess});
}

bool TKorvaneClient::ReleasePackage(double IdTbApuracao, const std::string& claim) {
  return Call(M::ReleasePackage, {IdTbApuracao, claim}).AsBoolean();
}

// The package comes after the row and its identifier, as RecordArguments lists them; swapping the
// two doubles would pass the check.
void TKorvaneClient::RecordIntegrationId(const std::string& stage, double rowId, const std::string& integrationId,
                                         double IdTbApuracao, const std::string& claim) {
  Call(M::RecordIntegrationId, {stage, rowId, integrationId, IdTbApuracao, claim});
}

// The package and claim are copied into the list, while the delta list, which can be very large,
// is moved.
void TKorvaneClient::ApplyClaimedChanges(double IdTbApuracao, const std::string& claim, TDeltaList ADeltaList) {
  Call(M::ApplyClaimedChanges, MovedArguments(IdTbApuracao, claim, std::move(ADeltaList).ToJson()));
}

}  // namespace korvane
