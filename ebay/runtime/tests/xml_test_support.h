// Support of the XML mapping's tests: Python's XML modules as independent reference, and the message of a failure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ebay/runtime/tests/python_oracle.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/exceptions.h"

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
