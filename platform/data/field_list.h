// TFields: the ordered list of a dataset's fields. The list owns its fields; a field's Index() is its position.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace orvelle::data {

class TDataSet;
class TField;

class TFields {
 public:
  explicit TFields(TDataSet* dataset);
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;
  ~TFields();

  int Count() const { return static_cast<int>(fields_.size()); }
  // REQUIRES: 0 <= index < Count(); else raises "Feldindex außerhalb des gültigen Bereichs".
  TField& operator[](int index) const;
  TField& Fields(int index) const { return (*this)[index]; }
  // Field of that name (ASCII case-insensitive), or null.
  TField* FindField(std::string_view name) const;
  // Raises "Das Feld '%s' wurde nicht gefunden".
  TField& FieldByName(std::string_view name) const;
  // Position of the field, -1 when it is not in the list.
  int IndexOf(const TField* field) const;

  // Adds the field at the end and binds it to the dataset; raises "Doppelter Feldname '%s'" for a name that is
  // already there (an empty name is allowed). Returns the field (borrowed).
  TField& Add(std::unique_ptr<TField> field);
  // Creates a field of class F, names it and adds it. F's constructor takes no arguments.
  template <class F>
  F& Add(std::string field_name, int size = 0);
  // Takes the field out of the list; the caller owns it then.
  std::unique_ptr<TField> Remove(TField* field);
  // Moves a field to another position.
  void Move(int cur_index, int new_index);
  // Destroys every field.
  void Clear();

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  TDataSet* dataset_;                             // Owner of the list (borrowed).
  std::vector<std::unique_ptr<TField>> fields_;   // The fields in order.
};

}  // namespace orvelle::data
