#pragma once
// Small helpers of the TKorvane tests: the demo seed's packages and dataset replies.

#include "platform/db/Query.h"
#include "support/server/ServerFixture.h"

#include <string>

namespace korvane::test {

// The key of the demo package of a company and day, as the remote argument text; "" when
// there is none.
inline std::string PackageId(TServerErp& erp, long long company, int year, int month, int day) {
  TQuery query("SELECT id_tb_apuracao FROM talvor_pec.tb_apuracao WHERE codigo_empresa = :empresa"
               " AND data_apuracao = :dia",
               {{"id_tb_apuracao", TFieldType::Decimal, 38}});
  query.SetParam("empresa", static_cast<std::int64_t>(company));
  query.SetParam("dia", TDateTime::FromParts(year, month, day));
  const TDataSet rows = query.Open(*erp.Admin());
  return rows.RowCount() == 0 ? std::string() : std::get<std::string>(rows.Rows().front()[0]);
}

// Makes `company` (created without packages when missing) one of the companies of the
// database user `dbUser`.
inline void GrantCompany(TServerErp& erp, const std::string& dbUser, long long company) {
  const auto admin = erp.Admin();
  const std::int64_t code = company;
  TQuery exists("SELECT COUNT(1) AS n FROM talvor_fis.empresa WHERE codigo_empresa = :empresa", {{"n", TFieldType::Integer}});
  exists.SetParam("empresa", code);
  if (std::get<std::int64_t>(exists.Open(*admin).Rows().front()[0]) == 0) {
    admin->Execute("INSERT INTO talvor_fis.empresa (codigo_empresa, razao_social, nome_fantasia, cnpj)"
                   " VALUES (:empresa, 'Empresa sem pacotes', 'Sem pacotes', '00000000000000')",
                   {{"empresa", code}});
  }
  admin->Execute("INSERT INTO talvor.usuario_empresa (usuario, codigo_empresa) VALUES (:usuario, :empresa)",
                 {{"usuario", dbUser}, {"empresa", code}});
}

// The one dataset of a dataset-list reply, by key.
inline TJsonValue DataSetOf(const TServerReply& reply, const std::string& key) { return reply.Result().Get(key); }

// Column `index` of every row of a dataset-list reply.
inline std::vector<TJsonValue> Column(const TJsonValue& dataSet, std::size_t index) {
  std::vector<TJsonValue> values;
  for (const TJsonValue& row : dataSet.Get("rows").Items()) values.push_back(row.Items().at(index));
  return values;
}

}  // namespace korvane::test
