// A Trading component wired to a fake Trading server on 127.0.0.1, for the call tests, and small helpers to read
// what the server received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "ebay/schema/trading_registry.h"
#include "ebay/schema/trading_schema.h"

namespace orvelle::ebay::test {

// The envelope's start as the component writes it with the session's token.
inline constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr char kToken[] = "AgAAAA**AQAAAA**token";

inline std::string EnvelopeStart(std::string_view call) {
  return std::string(kDeclaration) + "<" + std::string(call) +
         R"(Request xmlns="urn:ebay:apis:eBLBaseComponents"><RequesterCredentials><eBayAuthToken>)" + kToken +
         "</eBayAuthToken></RequesterCredentials>";
}

// The lines of `lines` that start with one of `names` followed by ":" (ignoring case), in their order.
inline std::vector<std::string> LinesNamed(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = rtl::LowerCaseAscii(line.substr(0, colon));
    for (const std::string& n : names) {
      if (rtl::LowerCaseAscii(n) == name) found.push_back(line);
    }
  }
  return found;
}

class TradingServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeHttpTransport();
    RegisterTradingSchema();
    RegisterPictureUploadClasses();
  }

  void SetUp() override {
    session_.SetDevID("dev-1");
    session_.SetAppID("app-2");
    session_.SetCertID("cert-3");
    session_.SetSiteID(77);
    session_.SetTradingUrl(server_.TradingUrl());
    session_.SetEPSURL(server_.PictureUrl());
    session_.SetToken(kToken);
    trading_.SetSession(&session_);
    trading_.HTTP()->SetRetries(1);
  }

  // The only request the server received.
  testing::RecordedRequest OnlyRequest() const {
    const std::vector<testing::RecordedRequest> requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? testing::RecordedRequest{} : requests.front();
  }

  testing::FakeTradingServer server_;
  TeBaySession session_;
  TeBayTrading trading_;
};

}  // namespace orvelle::ebay::test
