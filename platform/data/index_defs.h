// TIndexDef / TIndexDefs: the description of a dataset's indexes.
//
// Fields, DescFields and CaseInsFields are field names separated by ";". The collection belongs to a dataset
// (borrowed); Update() re-runs the dataset's index-definition refresh (TDataSet::UpdateIndexDefs) when the
// definitions are not `Updated`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_type.h"

namespace orvelle::data {

class TDataSet;
class TIndexDefs;

class TIndexDef {
 public:
  explicit TIndexDef(TIndexDefs* collection);
  TIndexDef(const TIndexDef&) = delete;
  TIndexDef& operator=(const TIndexDef&) = delete;
  virtual ~TIndexDef();

  TIndexDefs* Collection() const { return collection_; }
  const std::string& Name() const { return name_; }
  // Raises "Doppelter Indexname '%s'" when another definition has the name.
  void SetName(std::string name);
  int Index() const;
  // Key fields; empty for an expression index.
  const std::string& Fields() const { return fields_; }
  virtual void SetFields(std::string value);
  const std::string& DescFields() const { return desc_fields_; }
  virtual void SetDescFields(std::string value);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(std::string value);
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string value);
  TIndexOptions Options() const { return options_; }
  virtual void SetOptions(TIndexOptions value);
  const std::string& Source() const { return source_; }
  void SetSource(std::string value) { source_ = std::move(value); }
  // The name, or "<Primary>" for an unnamed primary index.
  std::string DisplayName() const;

  virtual void Assign(const TIndexDef& source);

 protected:
  void Changed();
  // Direct stores for subclasses that keep their own setter rules.
  void StoreFields(std::string value) { fields_ = std::move(value); }
  void StoreDescFields(std::string value) { desc_fields_ = std::move(value); }
  void StoreOptions(TIndexOptions value) { options_ = value; }

 private:
  TIndexDefs* collection_;       // Owning collection (borrowed back-pointer).
  std::string name_;             // Index name.
  std::string fields_;           // Key fields.
  std::string desc_fields_;      // Fields sorted descending.
  std::string case_ins_fields_;  // Fields compared without case.
  std::string expression_;       // Key expression (ixExpression).
  TIndexOptions options_;        // Options.
  std::string source_;           // Source of a linked index.
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataset);
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;
  virtual ~TIndexDefs();

  TDataSet* DataSet() const { return dataset_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) const { return Items(index); }

  // Adds a definition; raises "Doppelter Indexname '%s'" for a name the collection has.
  TIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
  TIndexDef& AddIndexDef();
  // Raises "Index '%s' wurde nicht gefunden".
  TIndexDef& Find(std::string_view name) const;
  TIndexDef* FindDef(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  // GetIndexForFields(fields, false), or raises "Kein Index für die Felder '%s' vorhanden".
  TIndexDef& FindIndexForFields(std::string_view fields);
  // After Update: the first non-expression definition (case-insensitive when asked) whose field list equals
  // `fields` without regard to case; else the first whose list begins with `fields` followed by ";" or its end.
  TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive);
  void Delete(int index);
  void Clear();
  void Assign(const TIndexDefs& source);

  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  virtual void Update();

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  // Ends a BeginUpdate without the pending notification (used while an exception unwinds).
  void CancelUpdate() {
    if (update_count_ > 0) --update_count_;
  }
  std::function<void(TIndexDefs&)> OnChange;
  void Changed();

 protected:
  virtual std::unique_ptr<TIndexDef> NewItem();

 private:
  TDataSet* dataset_;                              // Owning dataset (borrowed).
  std::vector<std::unique_ptr<TIndexDef>> items_;  // Definitions in order.
  bool updated_ = false;                           // Up to date with the storage.
  int update_count_ = 0;                           // BeginUpdate nesting.
  bool changed_while_updating_ = false;            // A change is pending for EndUpdate.
};

}  // namespace orvelle::data
