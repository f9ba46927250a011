// The schema classes of the picture upload service, written by hand in the form of the generated Trading classes
// (class_info.h): the request names the local picture file, the response receives the picture's address.
//
//   class                       base                           element                                TypeId
//   TeBayT_EPSPictureFileType   TXWSDLClass                    FileName: TeBayT_string                19999
//   TeBayT_EPSRequestType       TeBayT_AbstractRequestType     Picture: TeBayT_EPSPictureFileType     19998
//   TeBayT_EPSPictureURLType    TXWSDLClass                    URL: TeBayT_string                     19997
//   TeBayT_EPSResponseType      TeBayT_AbstractResponseType    Picture: TeBayT_EPSPictureURLType      19996
//
// The TypeIds lie above the generated classes' range and below kTypeIdLimit. A Trading component whose request is a
// TeBayT_EPSRequestType uploads the picture instead of making a Trading call.
//
// Thread safety: as every schema object; RegisterPictureUploadClasses runs during start-up.
#pragma once

#include "ebay/runtime/class_info.h"
#include "ebay/runtime/xwsdl_class.h"
#include "ebay/schema/trading_in_use.h"

namespace orvelle::ebay {

class TeBayT_EPSPictureFileType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TeBayT_EPSPictureFileType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  // The path of the local JPEG file to upload.
  TeBayT_string* FileName() const;
};

class TeBayT_EPSRequestType : public TeBayT_AbstractRequestType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TeBayT_EPSRequestType(const XWSDLClassInfo& info = kClassInfo) : TeBayT_AbstractRequestType(info) {}
  TeBayT_EPSPictureFileType* Picture() const;
};

class TeBayT_EPSPictureURLType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TeBayT_EPSPictureURLType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  // The address the service gave the uploaded picture.
  TeBayT_string* URL() const;
};

class TeBayT_EPSResponseType : public TeBayT_AbstractResponseType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TeBayT_EPSResponseType(const XWSDLClassInfo& info = kClassInfo) : TeBayT_AbstractResponseType(info) {}
  TeBayT_EPSPictureURLType* Picture() const;
};

// Registers the four classes above, in the order of the table, through TXWSDLClass::RegisterClass. Runs once at
// start-up, right after RegisterTradingSchema(); a second run changes nothing. Raises what RegisterClass raises.
void RegisterPictureUploadClasses();

}  // namespace orvelle::ebay
