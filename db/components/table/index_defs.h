// TZODAVEIndexDef / TZODAVEIndexDefs: the index definitions a table component creates, alters and adds indexes from.
//
// They are the dataset framework's index definitions plus the engine's key compression and the switch that keeps
// the upper index pages free of key statistics. Fields and DescFields are field names separated by ";".
//
// Setter rules (each notifies the collection only when something changed):
//   Fields      a different list, or any list on an expression index: ixExpression removed, the list stored
//   DescFields  a different list: stored; a non-empty one adds ixDescending (an empty one removes nothing)
//   Options     a different set: stored; with ixDescending and no DescFields, DescFields becomes Fields
//
// The collection's dataset is the owning table (borrowed); its Update asks the table to refresh the definitions
// from the open indexes unless they are Updated, and its errors name that dataset.
//
// Not thread-safe: a definition belongs to its table and is used on that table's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/field_type.h"
#include "platform/data/index_defs.h"

namespace orvelle::db {

class TZODAVEIndexDefs;

// Key compression of an index's leaf pages (the engine's KeyCompressionType byte is the ordinal).
enum class TIndexCompression : uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TZODAVEIndexDef : public data::TIndexDef {
 public:
  // An empty definition of `collection` (what the collection's NewItem creates).
  explicit TZODAVEIndexDef(TZODAVEIndexDefs* collection);

  // Appends a definition to `owner` with every value stored as given (no setter rules). Raises "Doppelter
  // Indexname '%s'" when `owner` has the name and then adds nothing.
  static TZODAVEIndexDef& Create(TZODAVEIndexDefs& owner, std::string name, std::string fields,
                                 data::TIndexOptions options, std::string desc_fields, TIndexCompression compression,
                                 bool no_key_statistics);

  // The stored key list: the field names, or the key expression of an expression index.
  const std::string& FieldExpression() const;
  void SetFields(std::string value) override;
  void SetDescFields(std::string value) override;
  void SetOptions(data::TIndexOptions value) override;
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value) { compression_ = value; }
  bool NoKeyStatistics() const { return no_key_statistics_; }
  void SetNoKeyStatistics(bool value) { no_key_statistics_ = value; }

  // Inside one update of the collection: name, fields, DescFields and Options of `source` (and what else the
  // framework's definition carries); Compression and NoKeyStatistics from another TZODAVEIndexDef, else icNone and
  // false.
  void Assign(const data::TIndexDef& source) override;
  // Copies this definition to `dest` inside one update of its collection: name, fields, DescFields and Options, and
  // to a TZODAVEIndexDef also Compression and NoKeyStatistics.
  void AssignTo(data::TIndexDef& dest) const;

 private:
  TIndexCompression compression_ = TIndexCompression::icNone;  // Leaf-page key compression.
  bool no_key_statistics_ = false;                             // Upper pages keep no lower-key counts.
};

class TZODAVEIndexDefs : public data::TIndexDefs {
 public:
  // `dataset` is the owning table (borrowed; may be null in a detached collection).
  explicit TZODAVEIndexDefs(data::TDataSet* dataset);

  TZODAVEIndexDef& Items(int index) const;
  TZODAVEIndexDef& operator[](int index) const { return Items(index); }
  TZODAVEIndexDef& GetIndexDef(int index) const { return Items(index); }
  // Items(index).Assign(value).
  void SetIndexDef(int index, const data::TIndexDef& value);

  TZODAVEIndexDef& AddIndexDef();
  // Raises "Doppelter Indexname '%s'" when the collection has the name (an empty name included). Otherwise a new
  // item takes name, Fields, DescFields (which may add ixDescending), then `options` united with that
  // ixDescending, Compression and NoKeyStatistics, all inside one update.
  TZODAVEIndexDef& Add(std::string name, std::string fields, data::TIndexOptions options,
                       std::string desc_fields = {}, TIndexCompression compression = TIndexCompression::icNone,
                       bool no_key_statistics = false);

  // Raises "Index '%s' wurde nicht gefunden".
  TZODAVEIndexDef& Find(std::string_view name) const;
  TZODAVEIndexDef* FindDef(std::string_view name) const;
  // After Update: the first non-expression definition (with ixCaseInsensitive when asked) whose field list equals
  // `fields` without regard to case; else the first whose list begins with `fields` followed by ";" or its end
  // ("Account" finds "Account;Id", never "AccountName"); null when none does.
  TZODAVEIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive);
  // GetIndexForFields(fields, false), or raises "Kein Index für die Felder '%s' vorhanden".
  TZODAVEIndexDef& FindIndexForFields(std::string_view fields);

 protected:
  std::unique_ptr<data::TIndexDef> NewItem() override;
};

}  // namespace orvelle::db
