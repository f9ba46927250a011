/*
 * Describes the picture upload classes to the runtime and gives typed access to their elements.
 * Each descriptor joins a class's name, parent descriptor, factory, TypeId and the table of
 * elements the class adds itself. The getters turn a position in the object's element list into a
 * typed pointer, so they depend on the order of those tables.
 */
#include "ebay/runtime/picture_upload_types.h"

#include <memory>

namespace orvelle::ebay {
namespace {

// The factory stored in a descriptor. new T takes the constructor's default argument, T's own
// kClassInfo, so the object starts out with the descriptor that made it.
template <class T>
std::unique_ptr<rtl::Object> New() {
  return std::unique_ptr<rtl::Object>(new T);
}

constexpr XWSDLElementInfo kPictureFileElements[] = {
    {"FileName", &TeBayT_string::kClassInfo, false, false},
};
constexpr XWSDLElementInfo kRequestElements[] = {
    {"Picture", &TeBayT_EPSPictureFileType::kClassInfo, false, false},
};
constexpr XWSDLElementInfo kPictureURLElements[] = {
    {"URL", &TeBayT_string::kClassInfo, false, false},
};
constexpr XWSDLElementInfo kResponseElements[] = {
    {"Picture", &TeBayT_EPSPictureURLType::kClassInfo, false, false},
};

}  // namespace

// constinit forces initialisation before any dynamic initialiser runs, so code in other
// translation units can use the descriptors during start-up.
constinit const XWSDLClassInfo TeBayT_EPSPictureFileType::kClassInfo{
    {"TeBayT_EPSPictureFileType", &TXWSDLClass::kClassInfo, &New<TeBayT_EPSPictureFileType>,
     &TeBayT_EPSPictureFileType::kClassInfo},
    19999,
    kPictureFileElements};

constinit const XWSDLClassInfo TeBayT_EPSRequestType::kClassInfo{
    {"TeBayT_EPSRequestType", &TeBayT_AbstractRequestType::kClassInfo, &New<TeBayT_EPSRequestType>,
     &TeBayT_EPSRequestType::kClassInfo},
    19998,
    kRequestElements};

constinit const XWSDLClassInfo TeBayT_EPSPictureURLType::kClassInfo{
    {"TeBayT_EPSPictureURLType", &TXWSDLClass::kClassInfo, &New<TeBayT_EPSPictureURLType>,
     &TeBayT_EPSPictureURLType::kClassInfo},
    19997,
    kPictureURLElements};

constinit const XWSDLClassInfo TeBayT_EPSResponseType::kClassInfo{
    {"TeBayT_EPSResponseType", &TeBayT_AbstractResponseType::kClassInfo, &New<TeBayT_EPSResponseType>,
     &TeBayT_EPSResponseType::kClassInfo},
    19996,
    kResponseElements};

TeBayT_string* TeBayT_EPSPictureFileType::FileName() const { return ElementAs<TeBayT_string>(0); }

TeBayT_EPSPictureFileType* TeBayT_EPSRequestType::Picture() const {
  // Inherited elements come first, so the class's own element sits at the base's element count:
  // with 4 inherited ones at 0 to 3, Picture is 4.
  return ElementAs<TeBayT_EPSPictureFileType>(TeBayT_AbstractRequestType::kClassInfo.ElementCount());
}

TeBayT_string* TeBayT_EPSPictureURLType::URL() const { return ElementAs<TeBayT_string>(0); }

TeBayT_EPSPictureURLType* TeBayT_EPSResponseType::Picture() const {
  return ElementAs<TeBayT_EPSPictureURLType>(TeBayT_AbstractResponseType::kClassInfo.ElementCount());
}

void RegisterPictureUploadClasses() {
  TXWSDLClass::RegisterClass(TeBayT_EPSPictureFileType::kClassInfo);
  TXWSDLClass::RegisterClass(TeBayT_EPSRequestType::kClassInfo);
  TXWSDLClass::RegisterClass(TeBayT_EPSPictureURLType::kClassInfo);
  TXWSDLClass::RegisterClass(TeBayT_EPSResponseType::kClassInfo);
}

}  // namespace orvelle::ebay
