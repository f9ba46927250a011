#include "platform/data/field_factory.h"

#include "platform/data/fields/bcd_fields.h"
#include "platform/data/fields/binary_fields.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/fields/boolean_field.h"
#include "platform/data/fields/date_time_fields.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"

namespace orvelle::data {

std::unique_ptr<TField> DefaultFieldClass(TFieldType type) {
  std::unique_ptr<TField> f;
  switch (type) {
    case ftString: f = std::make_unique<TStringField>(); break;
    case ftFixedChar: {
      auto s = std::make_unique<TStringField>();
      s->SetFixedChar(true);
      f = std::move(s);
      break;
    }
    case ftWideString: f = std::make_unique<TWideStringField>(); break;
    case ftGuid: f = std::make_unique<TGuidField>(); break;
    case ftSmallint: f = std::make_unique<TSmallintField>(); break;
    case ftInteger: f = std::make_unique<TIntegerField>(); break;
    case ftWord: f = std::make_unique<TWordField>(); break;
    case ftAutoInc: f = std::make_unique<TAutoIncField>(); break;
    case ftLongWord: f = std::make_unique<TLongWordField>(); break;
    case ftShortint: f = std::make_unique<TShortintField>(); break;
    case ftByte: f = std::make_unique<TByteField>(); break;
    case ftLargeint: f = std::make_unique<TLargeintField>(); break;
    case ftBoolean: f = std::make_unique<TBooleanField>(); break;
    case ftFloat: f = std::make_unique<TFloatField>(); break;
    case ftCurrency: f = std::make_unique<TCurrencyField>(); break;
    case ftSingle: f = std::make_unique<TSingleField>(); break;
    case ftBCD: f = std::make_unique<TBCDField>(); break;
    case ftFMTBcd: f = std::make_unique<TFMTBCDField>(); break;
    case ftDate: f = std::make_unique<TDateField>(); break;
    case ftTime: f = std::make_unique<TTimeField>(); break;
    case ftDateTime: f = std::make_unique<TDateTimeField>(); break;
    case ftTimeStamp: f = std::make_unique<TSQLTimeStampField>(); break;
    case ftBytes: f = std::make_unique<TBytesField>(); break;
    case ftVarBytes: f = std::make_unique<TVarBytesField>(); break;
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      f = std::make_unique<TBlobField>();
      break;
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo: f = std::make_unique<TMemoField>(); break;
    case ftGraphic: f = std::make_unique<TGraphicField>(); break;
    default: return nullptr;
  }
  if (f->DataType() != type) f->SetDataType(type);
  return f;
}

}  // namespace orvelle::data
