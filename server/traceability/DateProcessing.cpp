#include "server/traceability/DateProcessing.h"

#include "platform/data/FieldValue.h"
#include "platform/db/Query.h"
#include "server/traceability/CompanyRights.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvane {

namespace {

constexpr std::string_view ApuracaoProcedure = "talvor_pec.pkg_korvane_apuracao.apuracao";

// What each method does with a package that exists or not.
struct TOutcome {
  bool RunProcedure;
  int Status;
  std::string_view Mensagem;
};

struct TProcessingRule {
  std::string_view Method;
  TOutcome WhenExists;
  TOutcome WhenMissing;
};

constexpr TProcessingRule Processar = {"ProcessarData",
                                       {false, 406, "Apuração já realizada para essa data."},
                                       {true, 200, "Apuração realizada com sucesso."}};
constexpr TProcessingRule Reprocessar = {"ReprocessarData",
                                         {true, 200, "Apuração reprocessada com sucesso."},
                                         {false, 400, "Data não encontrada."}};

// The lookup matches the day's midnight: the date goes as DD/MM/YYYY text that the
// session turns into a date (Oracle: by its date format, set after the login).
std::string LookupSql(const TDialect& dialect) {
  return "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.CODIGO_EMPRESA = :empresa "
         "AND A.DATA_APURACAO = " +
         dialect.DateFromText("dataapuracao");
}

// One mutex per key while anyone holds or waits for it.
class TKeyedLocks {
public:
  class TGuard {
  public:
    TGuard(TKeyedLocks& owner, std::string key, std::shared_ptr<std::mutex> mutex)
        : FOwner(owner), FKey(std::move(key)), FMutex(std::move(mutex)) {
      FMutex->lock();
    }
    ~TGuard() {
      FMutex->unlock();
      FOwner.Forget(FKey, std::move(FMutex));
    }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

  private:
    TKeyedLocks& FOwner;
    std::string FKey;
    std::shared_ptr<std::mutex> FMutex;
  };

  std::unique_ptr<TGuard> Lock(const std::string& key) {
    std::shared_ptr<std::mutex> mutex;
    {
      std::lock_guard lock(FLock);
      std::shared_ptr<std::mutex>& slot = FMutexes[key];
      if (!slot) slot = std::make_shared<std::mutex>();
      mutex = slot;
    }
    return std::make_unique<TGuard>(*this, key, std::move(mutex));
  }

private:
  void Forget(const std::string& key, std::shared_ptr<std::mutex> mutex) {
    std::lock_guard lock(FLock);
    mutex.reset();
    auto found = FMutexes.find(key);
    if (found != FMutexes.end() && found->second.use_count() == 1) FMutexes.erase(found);
  }

  std::mutex FLock;
  std::map<std::string, std::shared_ptr<std::mutex>> FMutexes;
};

TKeyedLocks& ProcessingLocks() {
  static TKeyedLocks locks;
  return locks;
}

std::string ProcessingKey(const TDbConnection& connection, double empresaId, const TDateTime& day) {
  return std::string(DbEngineName(connection.Engine())) + "|" + connection.Alias().Connection + "|" +
         FormatDouble(empresaId) + "|" + day.ToIsoDate();
}

bool PackageExists(TDbConnection& connection, double empresaId, const TDateTime& day) {
  TQuery lookup(LookupSql(connection.Dialect()));
  lookup.SetParam("empresa", empresaId);
  lookup.SetParam("dataapuracao", day.ToDateText());
  return lookup.Open(connection).RowCount() > 0;
}

std::optional<TJsonValue> RunRule(TKorvane& korvane, const TProcessingRule& rule, double empresaId,
                                  const TDateTime& dataApuracao) {
  return korvane.Trap(rule.Method, std::optional<TJsonValue>{}, [&] {
    korvane.Rights().RequireCompany(rule.Method, empresaId);
    korvane.Rights().RequireExistingCompany(rule.Method, empresaId);
    TDbConnection& connection = korvane.Connection();
    const TDateTime day = dataApuracao.DateOnly();
    const auto guard = ProcessingLocks().Lock(ProcessingKey(connection, empresaId, day));
    const TOutcome& outcome = PackageExists(connection, empresaId, day) ? rule.WhenExists : rule.WhenMissing;
    if (outcome.RunProcedure) {
      connection.CallProcedure(ApuracaoProcedure, {{"p_codigo_empresa", empresaId}, {"p_data", day}});
    }
    TJsonValue result = TJsonValue::Object();
    result.Append("status", TJsonValue::Integer(outcome.Status));
    result.Append("mensagem", TJsonValue::String(std::string(outcome.Mensagem)));
    return std::optional<TJsonValue>(std::move(result));
  });
}

}  // namespace

std::optional<TJsonValue> ProcessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao) {
  return RunRule(korvane, Processar, empresaId, dataApuracao);
}

std::optional<TJsonValue> ReprocessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao) {
  return RunRule(korvane, Reprocessar, empresaId, dataApuracao);
}

void RegisterDateProcessingMethods(TKorvaneClass& korvane) {
  korvane
      .Method("ProcessarData", TVerb::Get, {TParamKind::Double, TParamKind::DateTime}, TResultKind::JsonObject,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ProcessarData(k, a.Double(0), a.DateTime(1)));
              })
      .Method("ReprocessarData", TVerb::Get, {TParamKind::Double, TParamKind::DateTime}, TResultKind::JsonObject,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ReprocessarData(k, a.Double(0), a.DateTime(1)));
              });
}

}  // namespace korvane
