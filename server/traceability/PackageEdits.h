#pragma once
// Package edits of TKorvane: ApplyChanges, which writes the client's deltas (package row,
// inconsistencies, send log, and the integration identifiers of processed products, boxes
// and shipments) in one transaction, the single-row readers ProcessadosUpd, CaixasUpd
// and MoviPedidoUpd through which the client loads the rows it then changes, and
// RecordIntegrationId, which records the identifier of one element of a per-element stage
// in one call.

#include "platform/json/JsonValue.h"
#include "server/traceability/Catalogue.h"
#include "server/traceability/DeltaApplier.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <string_view>
#include <vector>

namespace korvane {

// A table that ApplyChanges writes: the delta's name is the name of the server query whose
// field list fixes the writable columns.
struct TEditTarget {
  std::string_view Name;  // "tPacotePendente"
  TDeltaTable Table;
  TOwnedBy Owner;  // whose rows it holds, checked against the user's companies
};

// The six targets, in the order the delta names are compared.
const std::vector<TEditTarget>& EditTargets();

// ProcessadosUpd, CaixasUpd and MoviPedidoUpd: one row by key, in the catalogue's frame.
const std::vector<TCatalogueQuery>& RowUpdateQueries();

// Applies every delta of the list in one transaction; any error rolls it back and becomes
// the error reply "Server App Error (ApplyChanges)". A change of a row that is not of the
// user's companies, before or after the change, is such an error, and so is a change of a
// row of a package that a send's claim holds (only that send changes it, with its claim).
void ApplyChanges(TKorvane& korvane, TJsonValue deltaList);

// ApplyChanges for a send that holds the package's claim: the same deltas, written only
// while `claim` is still the package's claim (PackageClaims.h) and only into rows of that
// package; otherwise nothing is written and the reply is "Server App Error
// (ApplyClaimedChanges)" with the reason.
void ApplyClaimedChanges(TKorvane& korvane, double idPackage, const std::string& claim, TJsonValue deltaList);

// The identifier the traceability service gave one element of a per-element stage
// ("processados", "caixas" or "movimentacoes"), written into the element's row (rowId, its
// key) in a transaction of its own that is committed before the call answers, only while
// `claim` is still the claim of the package (idPackage) that the row belongs to. It is the
// write of an ApplyChanges delta of that stage's row (tProcessadosUpd, tCaixasUpd,
// tMoviPedidoUpd) holding that one column: the same company check before it, the same
// write-once guard, the same error lines, with the reply "Server App Error
// (RecordIntegrationId)"; an unknown stage is refused before anything is read.
void RecordIntegrationId(TKorvane& korvane, const std::string& stage, double rowId, const std::string& integrationId,
                         double idPackage, const std::string& claim);

}  // namespace korvane
