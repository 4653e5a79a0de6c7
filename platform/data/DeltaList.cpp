/*
 * Turns a list of named deltas into JSON and back, and checks on reading that each change has the
 * parts its kind requires. Each delta carries its own field definitions; the values in a change
 * are looked up in them by name, both to convert the value and to refuse unknown fields. Long
 * texts are moved and not copied where the source may be given up, so the rvalue overloads use up
 * their list or JSON while the const ones leave it whole. Errors gather context on the way out:
 * "Delta 'Orders': change 2: 'old' lacks the key field 'Id'".
 */
#include "platform/data/DeltaList.h"

#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/data/FieldJson.h"

#include <string>

namespace korvane {

namespace {

std::string DeltaContext(const std::string& name) { return data_messages::DeltaContext(name); }
// Index 0 is reported as "change 1".
std::string ChangeContext(std::size_t index) { return data_messages::ChangeContext(index + 1); }

// The reference points into fields, so that vector must outlive it and stay unchanged.
const TFieldDef& FieldOrThrow(const std::vector<TFieldDef>& fields, std::string_view name) {
  if (auto index = FindField(fields, name)) return fields[*index];
  throw EDataError(data_messages::FieldNotInDelta(name));
}

// Writing a delta that is given up moves its texts into the JSON value (a package row's
// send log may hold a hundred megabytes); one that is kept is copied first.
TJsonValue ValuesToJson(const std::vector<TFieldDef>& fields, std::vector<TNamedValue> values) {
  TJsonValue json = TJsonValue::Object();
  for (TNamedValue& value : values) {
    const TFieldDef& field = FieldOrThrow(fields, value.Field);
    // The name is written as the definition spells it, whatever letter case the change used.
    json.Append(field.Name, ValueToJson(field, std::move(value.Value)));
  }
  return json;
}

// Reading a delta consumes its JSON: a long text moves into its value rather than being
// copied (a package row's send log may hold a hundred megabytes).
std::vector<TNamedValue> ValuesFromJson(const std::vector<TFieldDef>& fields, TJsonValue& json,
                                        std::string_view member) {
  if (!json.IsObject()) throw EDataError(data_messages::MemberMustBeObject(member));
  std::vector<TNamedValue> values;
  for (auto& [name, value] : json.Members()) {
    const TFieldDef& field = FieldOrThrow(fields, name);
    // Names match without regard to case, so "Id" and "ID" in one object are the same field given
    // twice, although they are different JSON keys. The search is linear over the values read so
    // far.
    for (const TNamedValue& earlier : values) {
      if (SameFieldName(earlier.Field, name)) throw EDataError(data_messages::FieldGivenTwice(name, member));
    }
    // Takes the value out of json, so the member must not be read again afterwards.
    values.push_back({field.Name, ValueFromJson(field, std::move(value))});
  }
  return values;
}

// Leaves out the part a kind does not carry instead of writing it empty, because PartFromJson
// refuses a part that should not be there.
TJsonValue ChangeToJson(const std::vector<TFieldDef>& fields, TChange change) {
  TJsonValue json = TJsonValue::Object();
  json.Append("kind", TJsonValue::String(std::string(ChangeKindName(change.Kind))));
  if (change.Kind != TChangeKind::Insert) json.Append("old", ValuesToJson(fields, std::move(change.Old)));
  if (change.Kind != TChangeKind::Delete) json.Append("new", ValuesToJson(fields, std::move(change.New)));
  return json;
}

// What each kind of change must and must not carry.
struct TChangeShape {
  bool HasOld;
  bool HasNew;
};

// Insert yields {false, true}: "old" must be absent and "new" present.
TChangeShape ShapeOf(TChangeKind kind) {
  switch (kind) {
    case TChangeKind::Insert: return {false, true};
    case TChangeKind::Update: return {true, true};
    case TChangeKind::Delete: return {true, false};
  }
  // Reached just for a value outside the three enumerators, each of which returns above.
  return {true, true};
}

std::vector<TNamedValue> PartFromJson(const std::vector<TFieldDef>& fields, TJsonValue& json,
                                      std::string_view member, bool expected, std::string_view kindName) {
  // Presence is what counts and not content: an insert with "old": {} is refused even though the
  // object is empty.
  TJsonValue* part = json.Find(member);
  if (expected && !part) throw EDataError(data_messages::KindNeeds(kindName, member));
  if (!expected && part) throw EDataError(data_messages::KindCarriesNo(kindName, member));
  return part ? ValuesFromJson(fields, *part, member) : std::vector<TNamedValue>();
}

// Without the full old key the row meant by an update or delete could not be told. With the key
// fields Id and Line, a delete whose "old" holds just Id fails and names Line.
void CheckOldKey(const std::vector<TFieldDef>& fields, const TChange& change) {
  if (change.Kind == TChangeKind::Insert) return;
  for (const TFieldDef& field : fields) {
    if (field.Key && !change.OldValue(field.Name)) {
      throw EDataError(data_messages::OldLacksKey(field.Name));
    }
  }
}

TChange ChangeFromJson(const std::vector<TFieldDef>& fields, TJsonValue& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::MustBeObject));
  const TJsonValue& kindJson = RequiredMember(json, "kind");
  // A kind that is not a string takes the same path as an unknown name, so the number 5 ends as
  // "unknown kind 5".
  const auto kind = kindJson.IsString() ? ChangeKindFromName(kindJson.AsString()) : std::nullopt;
  if (!kind) throw EDataError(data_messages::UnknownKind(kindJson.ToString()));
  const std::string_view kindName = ChangeKindName(*kind);
  const TChangeShape shape = ShapeOf(*kind);
  TChange change;
  change.Kind = *kind;
  change.Old = PartFromJson(fields, json, "old", shape.HasOld, kindName);
  change.New = PartFromJson(fields, json, "new", shape.HasNew, kindName);
  // "new" may be present and still hold no field, which PartFromJson lets through; for an update
  // that means there is nothing to do.
  if (change.Kind == TChangeKind::Update && change.New.empty())
    throw EDataError(std::string(data_messages::UpdateChangesNothing));
  // Has to come after Kind and Old are filled in, as it looks at both.
  CheckOldKey(fields, change);
  return change;
}

TJsonValue DeltaToJson(TDelta delta) {
  TJsonValue changes = TJsonValue::Array();
  for (std::size_t i = 0; i < delta.Changes.size(); ++i) {
    // Moves out the changes one by one but hands over the fields by reference, so delta.Fields is
    // still whole when it is written below.
    changes.Add(WithContext([&] { return ChangeContext(i); },
                            [&] { return ChangeToJson(delta.Fields, std::move(delta.Changes[i])); }));
  }
  TJsonValue json = TJsonValue::Object();
  json.Append("fields", FieldDefsToJson(delta.Fields));
  json.Append("changes", std::move(changes));
  return json;
}

TDelta DeltaFromJson(TJsonValue& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::MustBeObject));
  TDelta delta;
  // Read before the changes, which are checked and converted against these definitions.
  delta.Fields = FieldDefsFromJson(RequiredMember(json, "fields"));
  TJsonValue& changes = RequiredMember(json, "changes");
  if (!changes.IsArray()) throw EDataError(data_messages::MemberMustBeArray("changes"));
  for (std::size_t i = 0; i < changes.Size(); ++i) {
    // The change is read from a non-const item so that its values can be moved out of the JSON.
    delta.Changes.push_back(WithContext([&] { return ChangeContext(i); },
                                        [&] { return ChangeFromJson(delta.Fields, changes.Items()[i]); }));
  }
  return delta;
}

}  // namespace

const TDelta& TDeltaList::FindOrThrow(std::string_view name) const {
  if (const TDelta* delta = Find(name)) return *delta;
  throw EDataError(data_messages::DeltaNotFound(name));
}

TJsonValue TDeltaList::ToJson() const& {
  TJsonValue json = TJsonValue::Object();
  for (const TNamedDelta& item : FItems) {
    json.Append(item.Name, WithContext([&] { return DeltaContext(item.Name); },
                                       [&] { return DeltaToJson(item.Value); }));
  }
  return json;
}

TJsonValue TDeltaList::ToJson() && {
  TJsonValue json = TJsonValue::Object();
  for (TNamedDelta& item : FItems) {
    json.Append(item.Name, WithContext([&] { return DeltaContext(item.Name); },
                                       [&] { return DeltaToJson(std::move(item.Value)); }));
  }
  // The items have given up their contents by now, so the list is left empty rather than full of
  // hollow deltas. An error thrown above skips this step, and the list then keeps its items with
  // some already moved out.
  FItems.clear();
  return json;
}

TDeltaList TDeltaList::FromJson(const TJsonValue& json) {
  TJsonValue copy = json;
  // std::move selects the overload that uses up its argument; without it this function would call
  // itself without end. The caller's JSON stays untouched because the copy is used up instead.
  return FromJson(std::move(copy));
}

// Leaves the passed JSON with its values moved out, so the caller must not read it afterwards,
// even if this throws halfway.
TDeltaList TDeltaList::FromJson(TJsonValue&& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::DeltaListNotObject));
  TDeltaList list;
  // A member, not a structured binding: clang before 16 cannot capture one in a lambda.
  for (TJsonValue::TMember& member : json.Members()) {
    list.Add(member.first, WithContext([&] { return DeltaContext(member.first); },
                                       [&] { return DeltaFromJson(member.second); }));
  }
  return list;
}

}  // namespace korvane
