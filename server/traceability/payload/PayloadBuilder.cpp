#include "server/traceability/payload/PayloadBuilder.h"

#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"
#include "server/common/Messages.h"

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

namespace {

// ---- the description resolved against the field lists -----------------------------------

// Whether each field of a query comes from a numeric column, known once the query runs.
using TColumnSources = std::vector<TColumnSource>;

struct TCompiledEntry {
  std::string Key;  // in its written form, "\"key\":", for a member
  TEntryShape Shape = TEntryShape::Value;
  TValueKind Kind = TValueKind::Text;
  std::size_t Column = 0;  // index of the value in the row of the query it comes from
  std::string_view ColumnName;
  int Child = -1;
  TListElement Element = TListElement::Values;
  std::vector<TCompiledEntry> Sub;
  std::shared_ptr<const TColumnSources> Sources;  // of the query the value comes from
};

struct TCompiledQuery {
  const TStageQuery* Source = nullptr;
  std::vector<TFieldDef> Fields;  // only the columns the layout reads
  std::size_t Link = 0;
  std::optional<std::size_t> OwnKey;  // the field of the rows' own key (their id_pk), when read
  std::shared_ptr<TColumnSources> Sources = std::make_shared<TColumnSources>();
};

// Must stay in place while the layout is compiled, because ChildQuery recognises the master level
// by the address of Master.
struct TCompiledStage {
  TCompiledQuery Master;
  std::vector<TCompiledQuery> Children;
  std::vector<TCompiledEntry> Layout;
};

// The index of a column in the query's field list, added with the type its kind reads.
// A column that two kinds read as different types is read as text, which every kind takes.
std::size_t FieldFor(TCompiledQuery& query, std::string_view column, TValueKind kind) {
  const TFieldType type = FieldTypeForKind(kind);
  if (const auto index = FindField(query.Fields, column)) {
    // Only the type changes; the index stays, so entries compiled earlier remain valid.
    if (query.Fields[*index].Type != type) query.Fields[*index].Type = TFieldType::String;
    return *index;
  }
  query.Fields.push_back(TFieldDef{std::string(column), type});
  return query.Fields.size() - 1;
}

[[noreturn]] void FailLayout(const TCompiledQuery& query, const std::string& fault) {
  throw std::logic_error("Payload layout of " + std::string(query.Source->Name) + ": " + fault);
}

std::vector<TCompiledEntry> CompileLayout(TLayout layout, TCompiledStage& stage, TCompiledQuery& current,
                                          TCompiledQuery* parent);

TCompiledQuery& ChildQuery(TCompiledStage& stage, const TCompiledQuery& current, int child) {
  // Rows of a child list are written without child rows of their own, so a nested list would have
  // nothing to read.
  if (&current != &stage.Master) FailLayout(current, "child lists are read only at the master level");
  if (child < 0 || static_cast<std::size_t>(child) >= stage.Children.size()) FailLayout(current, "no such child query");
  return stage.Children[static_cast<std::size_t>(child)];
}

TCompiledEntry CompileEntry(const TLayoutEntry& entry, TCompiledStage& stage, TCompiledQuery& current,
                            TCompiledQuery* parent) {
  TCompiledEntry compiled{TJsonStreamWriter::KeyText(entry.Key), entry.Shape, entry.Kind, 0, entry.Column, entry.Child, entry.Element, {}, current.Sources};
  switch (entry.Shape) {
    case TEntryShape::IdBlock:
      compiled.Column = FieldFor(current, entry.Column, entry.Kind);
      if (!current.OwnKey) current.OwnKey = compiled.Column;
      break;
    case TEntryShape::Value: compiled.Column = FieldFor(current, entry.Column, entry.Kind); break;
    case TEntryShape::ParentValue:
      if (parent == nullptr) FailLayout(current, "a parent value outside a child list");
      compiled.Column = FieldFor(*parent, entry.Column, entry.Kind);
      compiled.Sources = parent->Sources;
      break;
    case TEntryShape::Object:
    case TEntryShape::RowList: compiled.Sub = CompileLayout(entry.Sub, stage, current, parent); break;
    case TEntryShape::ChildList:
      compiled.Sub = CompileLayout(entry.Sub, stage, ChildQuery(stage, current, entry.Child), &current);
      break;
    case TEntryShape::FirstChildValue: {
      TCompiledQuery& child = ChildQuery(stage, current, entry.Child);
      compiled.Column = FieldFor(child, entry.Column, entry.Kind);
      compiled.Sources = child.Sources;
      break;
    }
    case TEntryShape::EmptyList: break;
  }
  return compiled;
}

std::vector<TCompiledEntry> CompileLayout(TLayout layout, TCompiledStage& stage, TCompiledQuery& current,
                                          TCompiledQuery* parent) {
  std::vector<TCompiledEntry> compiled;
  compiled.reserve(layout.size());
  for (const TLayoutEntry& entry : layout) compiled.push_back(CompileEntry(entry, stage, current, parent));
  return compiled;
}

TCompiledStage Compile(const TStageDefinition& stage) {
  TCompiledStage compiled;
  compiled.Master.Source = &stage.Master;
  for (const TStageQuery& child : stage.Children) {
    TCompiledQuery query;
    query.Source = &child;
    compiled.Children.push_back(std::move(query));
  }
  compiled.Layout = CompileLayout(stage.Layout, compiled, compiled.Master, nullptr);
  compiled.Master.Link = FieldFor(compiled.Master, stage.Master.LinkColumn, TValueKind::Integer);
  for (TCompiledQuery& child : compiled.Children) {
    child.Link = FieldFor(child, child.Source->LinkColumn, TValueKind::Integer);
  }
  return compiled;
}

// ---- statements ---------------------------------------------------------------------------

std::string StatementFor(const TStageQuery& query, TSqlDialect dialect) {
  std::string sql(query.Sql);
  if (dialect == TSqlDialect::Oracle) return sql;
  for (const TSqlVariant& variant : query.Variants) {
    const std::size_t at = sql.find(variant.Oracle);
    if (at == std::string::npos) {
      throw std::logic_error("Statement " + std::string(query.Name) + " lacks \"" + std::string(variant.Oracle) + "\"");
    }
    sql.replace(at, variant.Oracle.size(), variant.Portable);
  }
  return sql;
}

TQuery MakeQuery(const TCompiledQuery& query, TSqlDialect dialect, double idTbApuracao) {
  TQuery statement(StatementFor(*query.Source, dialect), query.Fields);
  statement.SetParam("idtbapuracao", idTbApuracao);
  return statement;
}

bool IsNumericType(TFieldType type) {
  return type == TFieldType::Decimal || type == TFieldType::Integer || type == TFieldType::Float;
}

// Runs the query and notes which of its fields come from numeric columns.
TCursor OpenQuery(TCompiledQuery& query, TDbConnection& connection, double idTbApuracao) {
  TCursor cursor = MakeQuery(query, connection.SqlDialect(), idTbApuracao).OpenCursor(connection);
  query.Sources->clear();
  for (std::size_t field = 0; field < query.Fields.size(); ++field) {
    query.Sources->push_back(IsNumericType(cursor.SourceType(field)) ? TColumnSource::Number : TColumnSource::Text);
  }
  return cursor;
}

// ---- naming the row of a value that fails ---------------------------------------------------

// "the row with id_pk 42" of a master row, or of a child row with its own key.
std::string RowWithKey(const TFieldValue& key) {
  try {
    return server_messages::PayloadRowWithKey(ValueToText(key));
  } catch (const std::exception&) {
    return std::string(server_messages::PayloadRowKeyUnreadable);
  }
}

// Runs `write`; a value of the row that its kind cannot take fails with the row named in
// front ("the row with id_pk 42: Field 'X': …"). The name is made only then.
template <typename TName, typename TWrite>
void NamingTheRow(TName&& row, TWrite&& write) {
  try {
    write();
  } catch (const EPayloadValueError& error) {
    throw EPayloadValueError(server_messages::PayloadInRow(row(), error.what()));
  }
}

// The next row of a cursor; a value that does not fit its field's type fails naming the row.
bool NextRow(TCursor& cursor, TRow& row, const TCompiledQuery& query) {
  try {
    return cursor.Next(row);
  } catch (const EFieldTypeError& error) {
    const std::string name(query.Source->Name);
    const std::string where =
        query.OwnKey ? server_messages::PayloadRowOfQuery(RowWithKey(cursor.SourceValue(*query.OwnKey)), name)
                     : server_messages::PayloadRowLinked(name, query.Source->LinkColumn,
                                                         ValueToText(cursor.SourceValue(query.Link)));
    throw EPayloadValueError(server_messages::PayloadInRow(where, error.what()));
  }
}

// The key that links a child row to its master row; NULL links to nothing.
std::optional<std::int64_t> LinkKey(const TFieldValue& value, const TCompiledQuery& query) {
  if (IsNull(value)) return std::nullopt;
  try {
    return ValueToInt64(value);
  } catch (const std::exception& error) {
    throw EPayloadValueError(
        server_messages::PayloadLinkField(query.Source->Name, query.Source->LinkColumn, error.what()));
  }
}

// ---- child rows ---------------------------------------------------------------------------

// The rows of one child query for the whole package, handed out master row by master row.
// Both come in ascending key order, so one forward pass pairs them.
class TChildRows {
public:
  // Reads one row ahead, so until FAtEnd is set FNext and FNextKey describe the next unassigned
  // row.
  TChildRows(TCursor cursor, const TCompiledQuery& query) : FCursor(std::move(cursor)), FQuery(query) { ReadNext(); }

  // The child rows of the master row with this key, in their own key order. The rows of
  // one master row take the places of the last one's, so that their room is used again.
  std::span<const TRow> RowsOf(std::int64_t key) {
    if (FRowsKey == key) return {FRows.data(), FCount};
    if (FRowsKey && key < *FRowsKey) Fail("master rows are not in ascending key order");
    FCount = 0;
    FRowsKey = key;
    while (!FAtEnd && *FNextKey < key) ReadNext();
    while (!FAtEnd && *FNextKey == key) {
      if (FCount == FRows.size()) FRows.emplace_back();
      std::swap(FRows[FCount++], FNext);
      ReadNext();
    }
    return {FRows.data(), FCount};
  }

private:
  void ReadNext() {
    while (NextRow(FCursor, FNext, FQuery)) {
      const std::optional<std::int64_t> key = LinkKey(FNext[FQuery.Link], FQuery);
      if (!key) continue;
      if (FNextKey && *key < *FNextKey) Fail("rows are not in ascending order of their master key");
      FNextKey = key;
      return;
    }
    FAtEnd = true;
  }
  [[noreturn]] void Fail(const std::string& fault) const {
    throw std::logic_error("Query " + std::string(FQuery.Source->Name) + ": " + fault);
  }

  TCursor FCursor;
  const TCompiledQuery& FQuery;
  TRow FNext;
  std::optional<std::int64_t> FNextKey;
  bool FAtEnd = false;
  std::vector<TRow> FRows;  // the first FCount are the current master row's
  std::size_t FCount = 0;
  std::optional<std::int64_t> FRowsKey;
};

// ---- writing objects ----------------------------------------------------------------------

// The payload is written as text while the rows are read, never held as a value tree: the
// largest stage of a busy day runs to tens of megabytes of text.

struct TScope {
  const TRow& Row;
  const TRow* Parent = nullptr;
  const std::vector<std::span<const TRow>>* Children = nullptr;  // per child query, master rows only
};

void WriteValue(TJsonStreamWriter& out, const TCompiledEntry& entry, const TFieldValue& value) {
  try {
    WritePayloadValue(out, entry.Kind, value, (*entry.Sources)[entry.Column]);
  } catch (const EPayloadValueError& error) {
    throw EPayloadValueError(server_messages::PayloadField(entry.ColumnName, error.what()));
  } catch (const EJsonError& error) {  // text that is not UTF-8
    throw EPayloadValueError(server_messages::PayloadField(entry.ColumnName, error.what()));
  }
}

void Produce(TJsonStreamWriter& out, const TCompiledEntry& entry, const TScope& scope);

void WriteObject(TJsonStreamWriter& out, const std::vector<TCompiledEntry>& layout, const TScope& scope) {
  out.BeginObject();
  for (const TCompiledEntry& entry : layout) {
    out.WrittenKey(entry.Key);
    Produce(out, entry, scope);
  }
  out.EndObject();
}

// An Object list wraps all entries in one object; otherwise they are written bare, as in a
// latitude and longitude pair giving two array elements.
void WriteElements(TJsonStreamWriter& out, const TCompiledEntry& entry, const TScope& scope) {
  if (entry.Element == TListElement::Object) {
    WriteObject(out, entry.Sub, scope);
    return;
  }
  for (const TCompiledEntry& element : entry.Sub) Produce(out, element, scope);
}

std::span<const TRow> ChildRowsOf(const TCompiledEntry& entry, const TScope& scope) {
  return (*scope.Children)[static_cast<std::size_t>(entry.Child)];
}

// A child row in a message: by its own key when its objects carry one, else by its place.
std::string ChildRowName(const TCompiledEntry& list, std::span<const TRow> rows, std::size_t index) {
  const std::string key = list.Key.substr(1, list.Key.size() - 3);  // the written "\"key\":" without its marks
  const bool keyed = !list.Sub.empty() && list.Sub.front().Shape == TEntryShape::IdBlock;
  if (keyed) return "in its list " + key + " " + RowWithKey(rows[index][list.Sub.front().Column]);
  return "in its list " + key + " element " + std::to_string(index + 1);
}

void Produce(TJsonStreamWriter& out, const TCompiledEntry& entry, const TScope& scope) {
  switch (entry.Shape) {
    case TEntryShape::IdBlock:
      out.BeginObject();
      out.WrittenKey(R"("id_pk":)");
      WriteValue(out, entry, scope.Row[entry.Column]);
      out.EndObject();
      return;
    case TEntryShape::Value: WriteValue(out, entry, scope.Row[entry.Column]); return;
    case TEntryShape::ParentValue: WriteValue(out, entry, (*scope.Parent)[entry.Column]); return;
    case TEntryShape::Object: WriteObject(out, entry.Sub, scope); return;
    case TEntryShape::RowList:
      out.BeginArray();
      WriteElements(out, entry, scope);
      out.EndArray();
      return;
    case TEntryShape::ChildList: {
      out.BeginArray();
      const std::span<const TRow> rows = ChildRowsOf(entry, scope);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        NamingTheRow([&] { return ChildRowName(entry, rows, i); },
                     [&] { WriteElements(out, entry, TScope{rows[i], &scope.Row}); });
      }
      out.EndArray();
      return;
    }
    case TEntryShape::FirstChildValue: {
      const std::span<const TRow> rows = ChildRowsOf(entry, scope);
      WriteValue(out, entry, rows.empty() ? TFieldValue{} : rows.front()[entry.Column]);
      return;
    }
    case TEntryShape::EmptyList:
      out.BeginArray();
      out.EndArray();
      return;
  }
}

void WritePayload(TJsonStreamWriter& out, TDbConnection& connection, const TStageDefinition& stage,
                  double idTbApuracao) {
  TCompiledStage compiled = Compile(stage);
  TCursor master = OpenQuery(compiled.Master, connection, idTbApuracao);

  // Child queries run only once the package has a master row.
  std::vector<std::optional<TChildRows>> children(compiled.Children.size());
  std::vector<std::span<const TRow>> childRows(compiled.Children.size());

  out.BeginArray();
  TRow row;
  while (NextRow(master, row, compiled.Master)) {
    const std::optional<std::int64_t> key = LinkKey(row[compiled.Master.Link], compiled.Master);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!children[i]) children[i].emplace(OpenQuery(compiled.Children[i], connection, idTbApuracao), compiled.Children[i]);
      childRows[i] = key ? children[i]->RowsOf(*key) : std::span<const TRow>();
    }
    NamingTheRow([&] { return RowWithKey(row[compiled.Master.Link]); },
                 [&] { WriteObject(out, compiled.Layout, TScope{row, nullptr, &childRows}); });
  }
  out.EndArray();
}

}  // namespace

TTextBlocks PayloadBlocks(TDbConnection& connection, const TStageDefinition& stage, double idTbApuracao) {
  TTextBlocks text;
  try {
    TJsonStreamWriter out(text);
    WritePayload(out, connection, stage, idTbApuracao);
  } catch (const EPayloadValueError& error) {
    throw EPayloadValueError(server_messages::PayloadOfStage(stage.Method, error.what()));
  }
  return text;
}

std::string PayloadText(TDbConnection& connection, const TStageDefinition& stage, double idTbApuracao) {
  return PayloadBlocks(connection, stage, idTbApuracao).Joined();
}

std::vector<TQuery> PayloadQueries(const TStageDefinition& stage, TSqlDialect dialect, double idTbApuracao) {
  const TCompiledStage compiled = Compile(stage);
  std::vector<TQuery> queries{MakeQuery(compiled.Master, dialect, idTbApuracao)};
  for (const TCompiledQuery& child : compiled.Children) queries.push_back(MakeQuery(child, dialect, idTbApuracao));
  return queries;
}

}  // namespace korvane
