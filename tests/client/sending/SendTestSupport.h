#pragma once
// The send tests' view of the ERP: what a send wrote, read back through the real server of
// the fixture (and through a new one after the fixture restarted it).

#include "client/shell/ClientModule.Korvane.h"
#include "platform/data/MemTable.h"
#include "support/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <memory>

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

private:
  std::unique_ptr<TClientModuleKorvane> FCheck;
  int FCheckPort = 0;
};

}  // namespace korvane::test
