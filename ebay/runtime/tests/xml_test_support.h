// Support of the XML mapping's tests: Python's XML modules as independent reference, and the message of a failure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/tests/python_oracle.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay::test {

// The message of the rtl::Exception `f` raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "";
}

// The request envelope of `api` around `request` for a session holding `token` and `oauth`.
inline std::string EnvelopeOf(TeBayApi api, const TXWSDLClass& request, std::string_view request_type,
                              std::string_view token, std::string_view oauth) {
  TeBaySession session;
  session.SetToken(token);
  session.SetOAuth(oauth);
  rtl::MemoryStream out;
  TQuvoXml().RequestObjectToXMLRequestStream(api, session, request, request_type, out, nullptr, nullptr);
  return std::string(out.Bytes());
}

// For each document (bytes in any encoding it declares), "ok" when Python's xml.dom.minidom parses it, else the
// parser's message. One python3 run for all of them.
inline std::vector<std::string> MinidomVerdicts(const std::vector<std::string>& documents) {
  static const char kScript[] = R"(import base64, sys, xml.dom.minidom
for line in sys.stdin.read().split():
    try:
        xml.dom.minidom.parseString(base64.b64decode(line))
        print("ok")
    except Exception as e:
        print(type(e).__name__ + ": " + str(e))
)";
  std::string input;
  for (const std::string& d : documents) input += rtl::Base64Encode(d) + "\n";
  return Lines(RunPython(kScript, input));
}

}  // namespace orvelle::ebay::test
