// TZODAVEFieldDef / TZODAVEFieldDefs: the field definitions a table component creates and alters its table from.
//
// They are the dataset framework's field definitions plus the engine's column attributes: the default, minimum and
// maximum texts, the description, the character case and the compression level. The table turns each one into an
// engine field definition record; reading a table's structure fills them back from its records.
//
//   attribute      meaning                                              engine record field
//   FieldNo        engine field number; 0 for a definition not yet in  FieldNum
//                  the table (unlike the framework's, never position+1)
//   Size           bytes of a string or byte field, places of ftBCD,    Length / Decimals
//                  0 for every other type
//   DefaultValue,  texts the engine checks against the data type        Default, Minimum, Maximum
//   MinValue,
//   MaxValue
//   Description    free text                                            Description
//   CharCase       fcNoChange 0, fcLowerCase 1, fcUpperCase 2           CharCase
//   Compression    the engine's compression level of the field          Compression
//
// Sizes: setting DataType resets Size to the type's default (DefaultFieldDefSize: ftString, ftFixedChar,
// ftWideString 20, ftBytes, ftVarBytes 16, ftBCD 4, ftArray 10, ftGuid 38, others 0). Setting Size stores first and
// then checks a nonzero size of a known type (1 to 512 bytes for strings, GUIDs and bytes; 0 to 32 places for
// ftBCD; 0 otherwise), so an invalid size raises "Ungültige Feldgröße" after it was stored; a size of 0 is never
// checked. The collection's dataset is the owning table (borrowed); its errors name that dataset.
//
// Not thread-safe: a definition belongs to its table and is used on that table's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/field_defs.h"
#include "platform/data/field_type.h"

namespace orvelle::db {

class TZODAVEFieldDefs;

// How the engine changes the case of a string value when it is stored (the CharCase byte).
enum class TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// The engine attributes of a field definition beyond the framework's, with their defaults.
struct TZODAVEFieldAttributes {
  std::string DefaultValue{};
  std::string MinValue{};
  std::string MaxValue{};
  std::string Description{};
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  uint8_t Compression = 0;
};

class TZODAVEFieldDef : public data::TFieldDef {
 public:
  // An empty definition of `collection` (what the collection's NewItem creates).
  explicit TZODAVEFieldDef(TZODAVEFieldDefs* collection);

  // Appends a definition to `owner` with every value stored as given (DataType sets no default size). The size is
  // checked first: an invalid one raises "Ungültige Feldgröße" and adds nothing. `required` sets faRequired.
  static TZODAVEFieldDef& Create(TZODAVEFieldDefs& owner, std::string name, data::TFieldType data_type, int size,
                                 bool required, const TZODAVEFieldAttributes& attributes, int field_no);

  // The engine field number as stored; 0 for a new definition.
  int FieldNo() const override;
  // Stores, then checks (see the file comment); raises "Ungültige Feldgröße" with the new size kept.
  void SetSize(int value) override;

  const std::string& DefaultValue() const { return engine_.DefaultValue; }
  void SetDefaultValue(std::string value) { engine_.DefaultValue = std::move(value); }
  const std::string& MinValue() const { return engine_.MinValue; }
  void SetMinValue(std::string value) { engine_.MinValue = std::move(value); }
  const std::string& MaxValue() const { return engine_.MaxValue; }
  void SetMaxValue(std::string value) { engine_.MaxValue = std::move(value); }
  const std::string& Description() const { return engine_.Description; }
  void SetDescription(std::string value) { engine_.Description = std::move(value); }
  TFieldCharCase CharCase() const { return engine_.CharCase; }
  void SetCharCase(TFieldCharCase value) { engine_.CharCase = value; }
  uint8_t Compression() const { return engine_.Compression; }
  void SetCompression(uint8_t value) { engine_.Compression = value; }
  // All engine attributes at once.
  const TZODAVEFieldAttributes& EngineAttributes() const { return engine_; }

  // Inside one update of the collection. From another TZODAVEFieldDef: every value. From a framework definition:
  // FieldNo, name, DataType, Size and Attributes; the engine attributes stay as they are. Values are stored as they
  // stand (no default size, no size check). Raises "Doppelter Feldname '%s'" when another definition of the
  // collection has the name.
  void Assign(const data::TFieldDef& source) override;
  // Copies this definition to `dest`, inside one update of its collection: to a TZODAVEFieldDef as its Assign does;
  // to a framework definition FieldNo, name, DataType, Size, precision 0, Attributes, not internally calculated and
  // no child definitions.
  void AssignTo(data::TFieldDef& dest) const;
  // False: the engine attributes are more than a framework definition holds.
  bool HoldsOnly(int, std::string_view, data::TFieldType, int, bool) const override { return false; }

 private:
  friend class TZODAVEFieldDefs;
  // Stores type and size without the default size or the size check.
  void StoreTypeAndSize(data::TFieldType data_type, int size);

  TZODAVEFieldAttributes engine_;  // Default, minimum, maximum, description, case and compression.
};

class TZODAVEFieldDefs : public data::TFieldDefs {
 public:
  // `dataset` is the owning table (borrowed; may be null in a detached collection).
  explicit TZODAVEFieldDefs(data::TDataSet* dataset);

  TZODAVEFieldDef& Items(int index) const;
  TZODAVEFieldDef& operator[](int index) const { return Items(index); }
  TZODAVEFieldDef& GetFieldDef(int index) const { return Items(index); }
  // Items(index).Assign(value).
  void SetFieldDef(int index, const data::TFieldDef& value);

  // A new empty definition at the end / at insert_pos (clamped to the collection).
  TZODAVEFieldDef& AddFieldDef();
  TZODAVEFieldDef& InsertFieldDef(int insert_pos);

  // Adds a definition: an empty name raises "Feldname fehlt" and adds nothing. Inside one update a new item gets
  // field_no (0 for the forms without one), then name, DataType (its default size), Size (with the size check),
  // Required and the engine attributes; when any of these raises, the new item is removed and the error passes on
  // ("Doppelter Feldname '%s'", "Ungültige Feldgröße").
  TZODAVEFieldDef& Add(std::string name, data::TFieldType data_type, int size, bool required = false,
                       const TZODAVEFieldAttributes& attributes = {});
  TZODAVEFieldDef& Add(int field_no, std::string name, data::TFieldType data_type, int size, bool required = false,
                       const TZODAVEFieldAttributes& attributes = {});
  // As Add, at insert_pos.
  TZODAVEFieldDef& Insert(int insert_pos, std::string name, data::TFieldType data_type, int size,
                          bool required = false, const TZODAVEFieldAttributes& attributes = {});
  TZODAVEFieldDef& Insert(int insert_pos, int field_no, std::string name, data::TFieldType data_type, int size,
                          bool required = false, const TZODAVEFieldAttributes& attributes = {});

  // The definition of that name (ASCII case-insensitive); raises "Das Feld '%s' wurde nicht gefunden".
  TZODAVEFieldDef& Find(std::string_view name) const;
  TZODAVEFieldDef* FindDef(std::string_view name) const;

  // Brings the owning dataset's own field definitions up to date, handing them this collection's Updated mark
  // before and taking theirs back after: the table fills this collection while it reads its field definitions.
  void Update() override;

 protected:
  std::unique_ptr<data::TFieldDef> NewItem() override;

 private:
  TZODAVEFieldDef& AddAt(int insert_pos, int field_no, std::string name, data::TFieldType data_type, int size,
                         bool required, const TZODAVEFieldAttributes& attributes);
};

}  // namespace orvelle::db
