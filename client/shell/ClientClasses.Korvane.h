#pragma once
// The client proxy of the server class TKorvane: one typed call per remote method the
// client uses. Every call is one request on the module's connection (which serves one call
// at a time); results are values the caller owns.

#include "platform/data/DataSetList.h"
#include "platform/data/DeltaList.h"
#include "platform/json/JsonValue.h"
#include "platform/rest/RemoteClass.h"
#include "platform/rest/RestClient.h"
#include "platform/time/DateTime.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view KorvaneClassName = "TKorvane";

enum class TKorvaneMethod {
  GetServerVersion,
  GetEmpresaDefault,
  GetSequence,
  Logoff,
  ApplyChanges,
  PacotesPendentes,
  PacotePendente,
  Inconsistencias,
  LogEnvio,
  PacotesEnviados,
  PacotesIndicadores,
  PendenteDetalhes,
  EnviadoDetalhes,
  EscalaAbate,
  AnimaisAbate,
  Desossas,
  Processados,
  Caixas,
  Movimentacoes,
  ProcessadosUpd,
  CaixasUpd,
  MoviPedidoUpd,
  ProcessarData,
  ReprocessarData,
  ClaimPackage,
  ReleasePackage,
  RecordIntegrationId,
  ApplyClaimedChanges,
};

// How a remote method is called: its name, verb, parameter kinds and result kind.
struct TProxyMethod {
  TKorvaneMethod Method;
  std::string_view Name;
  TVerb Verb;
  std::span<const TParamKind> Params;
  TResultKind Result;
};

// Every method of the table above, in its order.
std::span<const TProxyMethod> KorvaneProxyMethods();
const TProxyMethod& KorvaneProxyMethod(TKorvaneMethod method);

// A 404 that no application server gives: a page of whatever answers at that address,
// not the protocol's JSON error ("Remote method … not found").
bool IsForeignNotFound(const ERestError& e);

// A stage payload as the server sent it. When the reply is the result envelope around one
// array in the writer's own form ({"result":[<array>]}, see WrittenFormArrayItems), Text is
// that array's text and Items its items, and the text is never read into a value; otherwise
// Value is the result as Call reads it (null when the method returned no object).
struct TJsonArrayReply {
  std::optional<std::string> Text;
  std::size_t Items = 0;
  TJsonValue Value;
};

class TKorvaneClient {
public:
  explicit TKorvaneClient(TRestClient& connection) : FConnection(connection) {}

  // The one call routine: checks the arguments against the method's parameters, calls it
  // and checks the result's kind. Returns the result as it came (null for no result, or
  // for a method that returned no object).
  // The arguments are given up to the request (a delta list's texts are not copied).
  TJsonValue Call(TKorvaneMethod method, std::vector<TRestArgument> args);

  std::string GetServerVersion();
  std::int32_t GetEmpresaDefault(const std::string& username);
  TDataSetList GetSequence(const std::string& sequence);
  bool Logoff();
  void ApplyChanges(TDeltaList ADeltaList);

  // Dataset lists; a method that returned no object gives an empty list.
  TDataSetList PacotesPendentes(double EmpresaID);
  TDataSetList PacotePendente(double IdTbApuracao);
  TDataSetList Inconsistencias(double IdTbApuracao);
  TDataSetList LogEnvio(double IdTbApuracao);
  TDataSetList PacotesEnviados(double EmpresaID);
  TDataSetList PacotesIndicadores(double EmpresaID);
  TDataSetList PendenteDetalhes(double IdTbApuracao);
  TDataSetList EnviadoDetalhes(double IdTbApuracao);
  TDataSetList ProcessadosUpd(double IdTbProdProces);
  TDataSetList CaixasUpd(double IdTbApProdCaixas);
  TDataSetList MoviPedidoUpd(double IdTbApMoviPedido);

  // Stage payloads: a JSON array, or null when the method returned no object.
  TJsonValue EscalaAbate(double IdTbApuracao);
  TJsonValue AnimaisAbate(double IdTbApuracao);
  TJsonValue Desossas(double IdTbApuracao);
  TJsonValue Processados(double IdTbApuracao);
  TJsonValue Caixas(double IdTbApuracao);
  TJsonValue Movimentacoes(double IdTbApuracao);
  // A stage payload's method (EscalaAbate … Movimentacoes), its text kept where it can be.
  TJsonArrayReply JsonArrayReply(TKorvaneMethod method, double IdTbApuracao);

  // The server's answer object ("status", "mensagem"), or null.
  TJsonValue ProcessarData(double EmpresaID, const TDateTime& DataApuracao);
  TJsonValue ReprocessarData(double EmpresaID, const TDateTime& DataApuracao);

  // The send's claim on a package: a new claim (claim empty) or the renewal of one held.
  // The answer object: {"claim":id,"seconds":n} when held, n the seconds it lasts unless
  // renewed; {"claim":"","message":…,"host":…,"process":…} when another live claim holds the
  // package (a take only). goneProcess (0: none) is a process of this host found gone,
  // whose claim is taken over. The server refuses a renewal of a claim no longer held.
  TJsonValue ClaimPackage(double IdTbApuracao, const std::string& owner, const std::string& claim,
                          const std::string& host, double process, double goneProcess);
  // True when the claim was held and is now released.
  bool ReleasePackage(double IdTbApuracao, const std::string& claim);

  // Records the identifier the traceability service gave one element of a per-element
  // stage ("processados", "caixas", "movimentacoes") in the element's row, while the claim
  // on its package holds; the server has committed it when the call returns.
  void RecordIntegrationId(const std::string& stage, double rowId, const std::string& integrationId,
                           double IdTbApuracao, const std::string& claim);
  // ApplyChanges of a send that holds the package's claim: written only while it holds.
  void ApplyClaimedChanges(double IdTbApuracao, const std::string& claim, TDeltaList ADeltaList);

private:
  TDataSetList CallDataSetList(TKorvaneMethod method, double key);
  TJsonValue CallJson(TKorvaneMethod method, double key);

  TRestClient& FConnection;
};

}  // namespace korvane
