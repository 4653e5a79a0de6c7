#pragma once
// The send tests' view of the ERP: what a send wrote, read back through the real server of
// the fixture (and through a new one after the fixture restarted it).

#include "client/shell/ClientModule.Korvane.h"
#include "platform/data/MemTable.h"
#include "support/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace korvane::test {

class TSendTest : public TServerTest {
protected:
  // The proxy of the fixture's server, logged in as the seed's login.
  TKorvaneClient& Check() {
    if (!FCheck || FCheckPort != Server().Port()) {
      FCheck = std::make_unique<TClientModuleKorvane>();
      FCheckPort = Server().Port();
      FCheck->SetLogonSettings({"127.0.0.1", FCheckPort, Erp().Login().Email, Erp().Login().Password, false, true});
    }
    return FCheck->CRMClient();
  }

  TMemTable Load(const TDataSetList& list) {
    TMemTable table;
    Check();
    FCheck->LoadTable(table, list);
    return table;
  }

  // ID_TB_APURACAO of the login's company's pending package of that day.
  double PendingPackageOn(const TDateTime& day) {
    const double empresa = Check().GetEmpresaDefault(Erp().Login().Email);
    TMemTable list = Load(Check().PacotesPendentes(empresa));
    EXPECT_TRUE(list.Locate("DATA_APURACAO", TFieldValue(day))) << day.ToDateText();
    return list.FieldByName("ID_TB_APURACAO").AsFloat();
  }

  TMemTable PackageRow(double id) { return Load(Check().PacotePendente(id)); }

  // The integration id recorded in the row of a per-element stage's element ("" when none).
  std::string RecordedElementId(const std::string& stage, std::int64_t idPk) {
    struct TRowReader {
      const char* Stage;
      TDataSetList (TKorvaneClient::*Read)(double);
      const char* Column;
    };
    static constexpr TRowReader Readers[] = {
        {"processados", &TKorvaneClient::ProcessadosUpd, "ID_INTEGRACAO_PROCESSO"},
        {"caixas", &TKorvaneClient::CaixasUpd, "ID_INTEGRACAO_CAIXAS"},
        {"movimentacoes", &TKorvaneClient::MoviPedidoUpd, "ID_INTEGRACAO_MOVIMENTACAO"}};
    for (const TRowReader& reader : Readers) {
      if (stage != reader.Stage) continue;
      TMemTable row = Load((Check().*reader.Read)(static_cast<double>(idPk)));
      return row.FieldByName(reader.Column).AsString();
    }
    ADD_FAILURE() << stage << " is no per-element stage";
    return {};
  }

private:
  std::unique_ptr<TClientModuleKorvane> FCheck;
  int FCheckPort = 0;
};

}  // namespace korvane::test
