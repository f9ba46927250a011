/*
 * Turns a field type into a new field object through one switch from type to maker function. Both
 * public functions ask that switch, so the yes/no answer and the object that gets made rest on the
 * same table. A class that serves several types is built with its own default type, which is then
 * replaced by the requested one.
 */
#include "platform/data/field_factory.h"

#include "platform/data/fields/bcd_fields.h"
#include "platform/data/fields/binary_fields.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/fields/boolean_field.h"
#include "platform/data/fields/date_time_fields.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"

namespace orvelle::data {

namespace {

// Makes a field of class T.
template <class T>
std::unique_ptr<TField> Make() {
  return std::make_unique<T>();
}

// Fixed-length text shares TStringField with ftString, so the flag has to be set here;
// Make<TStringField> alone would leave it at the constructor's value.
std::unique_ptr<TField> MakeFixedChar() {
  auto field = std::make_unique<TStringField>();
  field->SetFixedChar(true);
  return field;
}

using FieldMaker = std::unique_ptr<TField> (*)();

// The maker of the default class of `type`; null for types without a field class.
FieldMaker DefaultFieldMaker(TFieldType type) {
  switch (type) {
    case ftString: return &Make<TStringField>;
    case ftFixedChar: return &MakeFixedChar;
    case ftWideString: return &Make<TWideStringField>;
    case ftGuid: return &Make<TGuidField>;
    case ftSmallint: return &Make<TSmallintField>;
    case ftInteger: return &Make<TIntegerField>;
    case ftWord: return &Make<TWordField>;
    case ftAutoInc: return &Make<TAutoIncField>;
    case ftLongWord: return &Make<TLongWordField>;
    case ftShortint: return &Make<TShortintField>;
    case ftByte: return &Make<TByteField>;
    case ftLargeint: return &Make<TLargeintField>;
    case ftBoolean: return &Make<TBooleanField>;
    case ftFloat: return &Make<TFloatField>;
    case ftCurrency: return &Make<TCurrencyField>;
    case ftSingle: return &Make<TSingleField>;
    case ftBCD: return &Make<TBCDField>;
    case ftFMTBcd: return &Make<TFMTBCDField>;
    case ftDate: return &Make<TDateField>;
    case ftTime: return &Make<TTimeField>;
    case ftDateTime: return &Make<TDateTimeField>;
    case ftTimeStamp: return &Make<TSQLTimeStampField>;
    case ftBytes: return &Make<TBytesField>;
    case ftVarBytes: return &Make<TVarBytesField>;
    // Five types share one class whose default constructor starts as ftBlob; DefaultFieldClass
    // puts the requested type in afterwards.
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: return &Make<TBlobField>;
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo: return &Make<TMemoField>;
    case ftGraphic: return &Make<TGraphicField>;
    // Listed types without a case, such as ftArray or ftFixedWideChar, end here together with
    // ordinals outside the enumeration.
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<TField> DefaultFieldClass(TFieldType type) {
  const FieldMaker make = DefaultFieldMaker(type);
  if (make == nullptr) return nullptr;
  std::unique_ptr<TField> f = make();
  // For ftOraClob the maker gives a TMemoField that starts as ftMemo, so the type is replaced; for
  // ftMemo it already matches and the setter is not called.
  if (f->DataType() != type) f->SetDataType(type);
  return f;
}

bool HasDefaultFieldClass(TFieldType type) { return DefaultFieldMaker(type) != nullptr; }

}  // namespace orvelle::data
