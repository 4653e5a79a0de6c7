#include "client/sending/TraceabilityApi.h"

#include "client/shell/TextDecoding.h"
#include "platform/rest/HttpText.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace korvane {

namespace {

constexpr const char* JsonContentType = "application/json";
constexpr std::string_view AuthResource = "autenticacao";

constexpr TStage StageTable[] = {
    {"escalas", "EscalaAbate", TStagePosting::WholeArray},
    {"animais", "AnimaisAbate", TStagePosting::WholeArray},
    {"desossas", "Desossas", TStagePosting::WholeArray},
    {"processados", "Processados", TStagePosting::PerElement},
    {"caixas", "Caixas", TStagePosting::PerElement},
    {"movimentacoes", "Movimentacoes", TStagePosting::PerElement},
};

std::optional<std::size_t> StageIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(StageTable); ++i)
    if (StageTable[i].Resource == name) return i;
  return std::nullopt;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The content as UTF-8: a Latin-1 family charset is converted; anything else is taken as
// UTF-8, falling back to Windows-1252 for bytes that are not.
std::string DecodeContent(const std::string& body, const std::string& contentType) {
  const std::string type = Lower(contentType);
  const auto charset = type.find("charset=");
  const std::string name = charset == std::string::npos ? std::string() : type.substr(charset + 8);
  static constexpr std::string_view Latin[] = {"iso-8859-1", "latin1", "windows-1252", "cp1252"};
  for (const auto latin : Latin)
    if (name.starts_with(latin)) return Windows1252ToUtf8(body);
  return Utf8OrWindows1252(body);
}

std::string ReasonOf(const httplib::Response& response) {
  return response.reason.empty() ? std::string(StandardReasonPhrase(response.status)) : response.reason;
}

std::string IdText(const TJsonValue& value) {
  if (value.IsString()) return value.AsString();
  if (value.IsNumber()) return value.NumberText();
  return value.ToString();
}

}  // namespace

std::span<const TStage> Stages() { return StageTable; }

const TStage* FindStageByResource(std::string_view name) {
  const auto index = StageIndex(name);
  return index ? &StageTable[*index] : nullptr;
}

bool IsArrayStage(std::string_view name) {
  const TStage* stage = FindStageByResource(name);
  return stage && stage->Posting == TStagePosting::WholeArray;
}

std::string EncodeRequestBody(const TJsonValue& payload) { return payload.ToAsciiString(); }

TTraceabilityApi::TTraceabilityApi(TTraceabilitySettings settings, TSendReporter& reporter)
    : FSettings(std::move(settings)), FReporter(reporter) {}

TTraceabilityApi::~TTraceabilityApi() = default;

std::string TTraceabilityApi::IdIntegracao(std::string_view stage) const {
  const auto index = StageIndex(stage);
  return index ? FIdIntegracao[*index] : std::string();
}

void TTraceabilityApi::SetIdIntegracao(std::string_view stage, std::string id) {
  if (const auto index = StageIndex(stage)) FIdIntegracao[*index] = std::move(id);
}

std::string TTraceabilityApi::StageUrl(std::string_view stage) const {
  return FSettings.Origin() + FSettings.BasePath() + "/" + std::string(stage);
}

httplib::Client& TTraceabilityApi::Connection() {
  if (!FHttpClient) FHttpClient = NewHttpClient(FSettings.Origin(), FSettings.Http);
  return *FHttpClient;
}

TServiceAnswer TTraceabilityApi::Post(const std::string& path, const std::string& body,
                                      const std::string& authorization) {
  if (FDoNotSend) throw ETraceabilityError("Dry run: nothing is sent to the traceability service");
  httplib::Headers headers{{"Accept", JsonContentType}};
  if (!authorization.empty()) headers.emplace("Authorization", authorization);
  httplib::Result result = Connection().Post(path.c_str(), headers, body, JsonContentType);
  if (!result) {
    const httplib::Error error = result.error();
    FHttpClient.reset();  // a broken connection is not reused
    throw ERestNoAnswerError(FSettings.Origin() + path, error);
  }
  return {result->status, ReasonOf(*result), DecodeContent(result->body, result->get_header_value("Content-Type"))};
}

std::string TTraceabilityApi::GetToken(const std::string& user, const std::string& password) {
  if (FDoNotSend) return std::string(DryRunToken);
  TJsonValue credentials = TJsonValue::Object();
  credentials.Append("username", TJsonValue::String(user));
  credentials.Append("password", TJsonValue::String(password));
  const TServiceAnswer answer =
      Post(FSettings.BasePath() + "/" + std::string(AuthResource), credentials.ToString(), std::string());
  if (answer.Status != 200)
    throw ETraceabilityError("Erro ao autenticar: " + std::to_string(answer.Status) + " - " + answer.Reason);
  const auto json = TJsonValue::TryParse(answer.Content);
  if (!json) return {};
  // The content is left out of the message: a token answer may hold a token in any shape.
  if (!json->IsObject()) throw EJsonError("The authentication answer is not a JSON object");
  json->Get("refresh_token").AsString();
  return json->Get("access_token").AsString();
}

std::string TTraceabilityApi::GetToken() {
  if (FDoNotSend) return std::string(DryRunToken);
  FSettings.Validate();
  return GetToken(FSettings.User, FSettings.Password);
}

std::optional<TJsonValue> TTraceabilityApi::PostJson(std::string_view stage, const std::string& body) {
  if (FContemErros) {
    if (IsArrayStage(stage)) FReporter.ChangeLastMsg("[Cancelado]", TMsgTypes::mtWarning);
    return std::nullopt;
  }
  const TServiceAnswer answer = Post(FSettings.BasePath() + "/" + std::string(stage), body, "Bearer " + FToken);
  // Parsed once: the integration id, the error messages and the result all read it.
  std::optional<TJsonValue> json = TJsonValue::TryParse(answer.Content);
  if (json && !json->IsObject()) json.reset();
  const TJsonValue* answerObject = json ? &*json : nullptr;
  if (answer.Status == 200) {
    ReadRequestId(stage, answerObject);
    if (IsArrayStage(stage)) FReporter.ChangeLastMsg("[Ok]", TMsgTypes::mtSuccess);
  } else {
    FReporter.ChangeLastMsg("[Erro: " + std::to_string(answer.Status) + "]", TMsgTypes::mtError);
    ReportErrorMessages(answer, answerObject, stage);
    FContemErros = true;
  }
  return json;
}

void TTraceabilityApi::ReadRequestId(std::string_view stage, const TJsonValue* answerObject) {
  const TJsonValue* id = answerObject ? answerObject->Find("request_id") : nullptr;
  if (id) SetIdIntegracao(stage, IdText(*id));
}

void TTraceabilityApi::ReportErrorMessages(const TServiceAnswer& answer, const TJsonValue* answerObject,
                                           std::string_view stage) {
  const std::string process(stage);
  const auto report = [&](const std::string& text) {
    FReporter.AddMsg("[Erro] " + text, TMsgTypes::mtError);
    FReporter.LogEnvio(FPackageId, process, answer.Status, "Erro", text);
  };
  const TJsonValue* messages = answerObject ? answerObject->Find("message") : nullptr;
  if (messages && messages->IsArray() && messages->Size() > 0) {
    for (const TJsonValue& message : messages->Items()) report(message.ToString());
    return;
  }
  report(answer.Content);
}

}  // namespace korvane
