// TFieldDef / TFieldDefs: the description of a dataset's columns from which default fields are created.
//
// The collection belongs to a dataset (borrowed). `Updated` tells whether the definitions reflect the dataset's
// storage; Update() re-runs the dataset's field-definition initialisation (InternalInitFieldDefs) when they do not.
// Definitions are items of a collection that owns them; subclasses of the collection create subclass items through
// NewItem().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_type.h"

namespace orvelle::data {

class TDataSet;
class TField;
class TFieldDefs;

using TFieldClass = std::function<std::unique_ptr<TField>()>;

class TFieldDef {
 public:
  explicit TFieldDef(TFieldDefs* collection);
  TFieldDef(const TFieldDef&) = delete;
  TFieldDef& operator=(const TFieldDef&) = delete;
  virtual ~TFieldDef();

  TFieldDefs* Collection() const { return collection_; }
  const std::string& Name() const { return name_; }
  // Raises "Doppelter Feldname '%s'" when another definition of the collection has the name.
  void SetName(std::string name);
  // Position in the collection.
  int Index() const;
  // The engine's or storage's number of the column; the position + 1 when none was given. Subclasses whose
  // storage tells a new column by number 0 answer the stored number (StoredFieldNo).
  virtual int FieldNo() const;
  void SetFieldNo(int value) { field_no_ = value; }
  TFieldType DataType() const { return data_type_; }
  // Stores the type and resets Size to the type's default size (ftString, ftFixedChar, ftWideString 20;
  // ftBytes, ftVarBytes 16; ftBCD 4; ftArray 10; ftGuid 38; others 0) and Precision to 0.
  virtual void SetDataType(TFieldType value);
  int Size() const { return size_; }
  virtual void SetSize(int value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  TFieldAttributes Attributes() const { return attributes_; }
  virtual void SetAttributes(TFieldAttributes value);
  bool Required() const { return attributes_.Contains(faRequired); }
  virtual void SetRequired(bool value);
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value) { internal_calc_field_ = value; }
  // Definitions of the sub-columns of a structured column (created on first use).
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;
  // The factory of the field class for DataType (the dataset's choice); empty when the type has none.
  TFieldClass FieldClass() const;

  // Creates the field for this definition in `dataset` (named field_name, or the definition's name): size,
  // required, read-only, data type and fixed-length flag from the definition. Raises "Typ für Feld '%s' ist
  // unbekannt" when the type has no field class. Returns the field, owned by the dataset.
  virtual TField& CreateField(TDataSet& dataset, std::string_view field_name = {});

  // Copies name, number, type, size, precision, attributes, internal-calc flag and child definitions.
  virtual void Assign(const TFieldDef& source);

  // True when this definition holds exactly what a new definition given only this number (> 0), name, type,
  // size and required flag, in that order, holds: no precision, no other attribute, not computed by the storage,
  // no child definitions. A subclass with more to a definition answers false.
  virtual bool HoldsOnly(int field_no, std::string_view name, TFieldType data_type, int size, bool required) const;

 protected:
  void Changed();
  // The number as set, 0 when none was given.
  int StoredFieldNo() const { return field_no_; }

 private:
  TFieldDefs* collection_;                 // Owning collection (borrowed back-pointer).
  std::string name_;                       // Column name.
  int field_no_ = 0;                       // Storage number; 0: position + 1.
  TFieldType data_type_ = ftUnknown;       // Type.
  int size_ = 0;                           // Length / places.
  int precision_ = 0;                      // Digits of a BCD column.
  TFieldAttributes attributes_;            // Hidden, read-only, required, ...
  bool internal_calc_field_ = false;       // Computed by the storage.
  std::unique_ptr<TFieldDefs> child_defs_; // Sub-columns, created on demand.
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataset);
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;
  virtual ~TFieldDefs();

  TDataSet* DataSet() const { return dataset_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) const { return Items(index); }

  // Adds a definition; raises "Feldname fehlt" for an empty name and "Doppelter Feldname '%s'" for a taken one.
  // FieldNo becomes the new position + 1.
  TFieldDef& Add(std::string name, TFieldType data_type, int size = 0, bool required = false);
  // Adds / inserts an empty definition (NewItem).
  TFieldDef& AddFieldDef();
  TFieldDef& InsertFieldDef(int index);
  // Definition of that name (ASCII case-insensitive): Find raises "Das Feld '%s' wurde nicht gefunden"; FindDef
  // answers null; IndexOf answers -1.
  TFieldDef& Find(std::string_view name) const;
  TFieldDef* FindDef(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  void Delete(int index);
  void Clear();

  // Copies every definition of `source`.
  void Assign(const TFieldDefs& source);

  // True while the definitions are up to date with the storage.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Re-reads the definitions from the dataset when they are not up to date.
  virtual void Update();

  // Grouped changes notify once (OnChange) at the outermost EndUpdate.
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  // Ends a BeginUpdate without the pending notification (used while an exception unwinds).
  void CancelUpdate() {
    if (update_count_ > 0) --update_count_;
  }
  bool Updating() const { return update_count_ > 0; }
  std::function<void(TFieldDefs&)> OnChange;
  // Called by items after a change.
  void Changed();

 protected:
  // Creates an empty item of the collection's item class.
  virtual std::unique_ptr<TFieldDef> NewItem();

 private:
  TDataSet* dataset_;                              // Owning dataset (borrowed).
  std::vector<std::unique_ptr<TFieldDef>> items_;  // Definitions in order.
  bool updated_ = false;                           // Up to date with the storage.
  int update_count_ = 0;                           // BeginUpdate nesting.
  bool changed_while_updating_ = false;            // A change is pending for EndUpdate.
};

// The default size of a definition of that type (see TFieldDef::SetDataType).
int DefaultFieldDefSize(TFieldType type);

}  // namespace orvelle::data
