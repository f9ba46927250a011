#include "ebay/runtime/session_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/http_transport.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "transport_python.h"

namespace orvelle::ebay {
namespace {

// Reads and writes one text property of a session.
struct TextProperty {
  const char* key;                                          // INI key.
  std::string (TeBaySession::*get)() const;                 // Its getter.
  void (TeBaySession::*set)(std::string_view);              // Its setter.
};

// The 24 text keys in the order they are written after "SiteID", with their properties.
const std::vector<TextProperty>& TextProperties() {
  using S = TeBaySession;
  static const std::vector<TextProperty> properties = {
      {"Token", &S::Token, &S::SetToken},
      {"GlobalID", &S::GlobalID, &S::SetGlobalID},
      {"AppID", &S::AppID, &S::SetAppID},
      {"DevID", &S::DevID, &S::SetDevID},
      {"CertID", &S::CertID, &S::SetCertID},
      {"EPSURL", &S::EPSURL, &S::SetEPSURL},
      {"BestMatchUrl", &S::BestMatchUrl, &S::SetBestMatchUrl},
      {"ProductUrl", &S::ProductUrl, &S::SetProductUrl},
      {"ProductMetaUrl", &S::ProductMetaUrl, &S::SetProductMetaUrl},
      {"FindingUrl", &S::FindingUrl, &S::SetFindingUrl},
      {"ShoppingUrl", &S::ShoppingUrl, &S::SetShoppingUrl},
      {"TradingUrl", &S::TradingUrl, &S::SetTradingUrl},
      {"MerchandisingUrl", &S::MerchandisingUrl, &S::SetMerchandisingUrl},
      {"FeedbackUrl", &S::FeedbackUrl, &S::SetFeedbackUrl},
      {"ClientAlertUrl", &S::ClientAlertUrl, &S::SetClientAlertUrl},
      {"MerchantDataUrl", &S::MerchantDataUrl, &S::SetMerchantDataUrl},
      {"FileTransferUrl", &S::FileTransferUrl, &S::SetFileTransferUrl},
      {"BulkDataUrl", &S::BulkDataUrl, &S::SetBulkDataUrl},
      {"AdminUsername", &S::AdminUsername, &S::SetAdminUsername},
      {"AdminPassword", &S::AdminPassword, &S::SetAdminPassword},
      {"ResoCaseMgtUrl", &S::RCMUrl, &S::SetRCMUrl},
      {"ReturnMgtUrl", &S::ReturnMgtUrl, &S::SetReturnMgtUrl},
      {"BPMgtUrl", &S::BPUrl, &S::SetBPUrl},
      {"RelatedItemsMgtUrl", &S::RIMgtUrl, &S::SetRIMgtUrl},
  };
  return properties;
}

// A distinct value per key, with German text to show the file keeps UTF-8.
std::string ValueFor(std::string_view key) {
  if (key == "Token") return "AgAAAA**AQAAAA**aAAAAA**Zöllner+/=";
  if (key == "AdminPassword") return "Geheim äöü ß";
  if (key == "TradingUrl") return "https://api.ebay.com/ws/api.dll";
  return "value-of-" + std::string(key);
}

// A file name in a private temporary folder; the folder goes, with all written there, at the end of the test.
class TempFile {
 public:
  const std::string& Path() const { return path_; }

 private:
  test_support::TempDir dir_{"orvelle-session"};  // The private folder.
  std::string path_ = dir_ / "settings.ini";        // The file in it (not created).
};

using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// The section text in the order a session writes it, and in the order it reads it (Token, GlobalID, SiteID, ...).
std::string SectionInSaveOrder() {
  std::string text = "[eBay]\r\nSiteID=77\r\n";
  for (const TextProperty& p : TextProperties()) text += std::string(p.key) + "=" + ValueFor(p.key) + "\r\n";
  return text + "\r\n";
}
std::string SectionInLoadOrder() {
  std::string text = "[eBay]\r\n";
  for (const TextProperty& p : TextProperties()) {
    text += std::string(p.key) + "=" + ValueFor(p.key) + "\r\n";
    if (std::string_view(p.key) == "GlobalID") text += "SiteID=77\r\n";
  }
  return text;
}

void ExpectAllValues(const TeBaySession& session) {
  EXPECT_EQ(session.SiteID(), 77);
  for (const TextProperty& p : TextProperties()) {
    EXPECT_EQ((session.*p.get)(), ValueFor(p.key)) << p.key;
  }
}

TEST(SessionSettings, NewComponentsHoldTheirDefaults) {
  TeBaySession session;
  EXPECT_EQ(session.SiteID(), 0);
  EXPECT_EQ(session.OAuth(), "");
  for (const TextProperty& p : TextProperties()) EXPECT_EQ((session.*p.get)(), "") << p.key;

  TeBayHTTP http;
  EXPECT_EQ(http.TimeOut(), 180);
  EXPECT_EQ(http.Retries(), 3);
  EXPECT_TRUE(http.Compression());
  EXPECT_EQ(http.LayerClassName(), "TeBayWinInetHTTPLayer");
}

// Both key orders load the same values; saving writes the save order; a saved file loads back whole.
TEST(SessionSettings, IniRoundTripInBothKeyOrders) {
  for (const std::string& text : {SectionInSaveOrder(), SectionInLoadOrder()}) {
    TempFile file;
    WriteFileBytes(file.Path(), "[Other]\r\nKeep=this\r\n\r\n" + text);
    TeBaySession loaded;
    loaded.SetOAuth("oauth-before");
    EXPECT_TRUE(loaded.LoadFromINI(file.Path(), "eBay"));
    ExpectAllValues(loaded);
    EXPECT_EQ(loaded.OAuth(), "oauth-before");

    TempFile saved;
    loaded.SaveToINI(saved.Path(), "eBay");
    EXPECT_EQ(ReadFileBytes(saved.Path()), SectionInSaveOrder());
    TeBaySession again;
    EXPECT_TRUE(again.LoadFromINI(saved.Path(), "eBay"));
    ExpectAllValues(again);
    EXPECT_EQ(again.OAuth(), "");

    // Saving into the first file keeps its other section.
    loaded.SaveToINI(file.Path(), "eBay");
    const std::string rewritten = ReadFileBytes(file.Path());
    EXPECT_EQ(rewritten.rfind("[Other]\r\nKeep=this\r\n", 0), 0u) << rewritten;
  }
}

// Python's configparser reads the saved section with the same 25 keys and values, in the same order.
TEST(SessionSettings, SavedFileReadsBackInPython) {
  TeBaySession session;
  session.SetSiteID(77);
  for (const TextProperty& p : TextProperties()) (session.*p.set)(ValueFor(p.key));
  TempFile file;
  session.SaveToINI(file.Path(), "eBay");
  const std::string listed = testing::RunPython(
      "import configparser, sys; c = configparser.ConfigParser(interpolation=None); c.optionxform = str; "
      "c.read(\"" + file.Path() + "\", encoding=\"utf-8\"); "
      "sys.stdout.buffer.write(\"\".join(k + \"=\" + v + \"\\n\" for k, v in c[\"eBay\"].items()).encode())");
  std::string expected = "SiteID=77\n";
  for (const TextProperty& p : TextProperties()) expected += std::string(p.key) + "=" + ValueFor(p.key) + "\n";
  EXPECT_EQ(listed, expected);
}

struct LoadCase {
  const char* name;
  const char* section;  // Lines of the [eBay] section.
  bool result;
  const char* token;
  const char* trading_url;
  std::int32_t site_id;
};

// Missing keys empty their fields; the result needs Token, AppID, DevID and CertID.
TEST(SessionSettings, LoadResultAndMissingKeys) {
  const LoadCase cases[] = {
      {"complete", "Token=t\nAppID=a\nDevID=d\nCertID=c\nTradingUrl=u\nSiteID=77\n", true, "t", "u", 77},
      {"no token", "AppID=a\nDevID=d\nCertID=c\nTradingUrl=u\nSiteID=77\n", false, "", "u", 77},
      {"empty cert", "Token=t\nAppID=a\nDevID=d\nCertID=\nSiteID=3\n", false, "t", "", 3},
      {"no trading url", "Token=t\nAppID=a\nDevID=d\nCertID=c\n", true, "t", "", 0},
      {"site not a number", "Token=t\nAppID=a\nDevID=d\nCertID=c\nSiteID=abc\n", true, "t", "", 0},
      {"no section", nullptr, false, "", "", 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file;
    WriteFileBytes(file.Path(), c.section != nullptr ? std::string("[eBay]\n") + c.section : "[Else]\nToken=x\n");
    TeBaySession session;
    session.SetTradingUrl("https://old.example/ws");
    session.SetSiteID(99);
    session.SetToken("old");
    EXPECT_EQ(session.LoadFromINI(file.Path(), "ebay"), c.result);
    EXPECT_EQ(session.Token(), c.token);
    EXPECT_EQ(session.TradingUrl(), c.trading_url);
    EXPECT_EQ(session.SiteID(), c.site_id);
  }
}

// The file holds the token: it is written for its owner only, also when it existed with wider rights.
TEST(SessionSettings, SavedFileIsPrivate) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    TempFile file;
    if (existed) {
      WriteFileBytes(file.Path(), "[eBay]\nToken=old\n");
      chmod(file.Path().c_str(), 0644);
    }
    TeBaySession session;
    session.SetToken("secret");
    session.SaveToINI(file.Path(), "eBay");
    struct stat st {};
    ASSERT_EQ(stat(file.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A transport class of a test, registered beside the program's own.
class TestLayer : public TeBayHTTPLayer {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TTestHTTPLayer", &TeBayHTTPLayer::kClassInfo,
                                             &rtl::CreateInstance<TestLayer>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }
  rtl::MemoryStream& RequestStream() override { return stream_; }
  rtl::MemoryStream& ResponseStream() override { return stream_; }
  rtl::StringList& RequestHeaderList() override { return headers_; }
  bool Call(std::string_view, std::string_view, bool, std::uint16_t, std::uint16_t, TQuvoError&,
            const std::atomic<bool>*) override {
    return false;
  }
  void Abort() override {}

 private:
  rtl::MemoryStream stream_;
  rtl::StringList headers_;
};

TEST(SessionSettings, LayerClassNameMustNameATransport) {
  InitializeHttpTransport();  // Registers the program's transport.
  rtl::RegisterClasses({&TestLayer::kClassInfo, &TeBayHTTP::kClassInfo});
  struct NameCase {
    const char* name;
    bool accepted;
  };
  const NameCase cases[] = {
      {"TTestHTTPLayer", true},
      {"TeBayWinInetHTTPLayer", true},
      {"tebaywininethttplayer", true},  // Class names compare without case.
      {"TeBayHTTP", false},             // Registered, but no transport.
      {"TeBayHTTPLayer", false},        // The abstract interface.
      {"TComponent", false},
      {"NoSuchLayer", false},
      {"", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TeBayHTTP http;
    http.SetLayerClassName("TTestHTTPLayer");
    if (c.accepted) {
      http.SetLayerClassName(c.name);
      EXPECT_EQ(http.LayerClassName(), c.name);
    } else {
      try {
        http.SetLayerClassName(c.name);
        ADD_FAILURE() << "accepted";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid HTTPLayer Class...");
      }
      EXPECT_EQ(http.LayerClassName(), "TTestHTTPLayer");
    }
  }
  // A component in a designer takes any name.
  TeBayHTTP designed;
  designed.SetDesigning(true);
  designed.SetLayerClassName("NoSuchLayer");
  EXPECT_EQ(designed.LayerClassName(), "NoSuchLayer");
  // The registered name creates the libcurl transport.
  const std::unique_ptr<rtl::Object> layer = rtl::FindClass(TeBayHTTP().LayerClassName()).CreateObject();
  EXPECT_NE(dynamic_cast<TeBayCurlHTTPLayer*>(layer.get()), nullptr);
  FinalizeHttpTransport();
}

// Properties may be changed and read from several threads at once; every read sees a whole value.
TEST(SessionSettings, AccessorsFromSeveralThreads) {
  TeBaySession session;
  TeBayHTTP http;
  const std::string a(200, 'a'), b(300, 'b');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          session.SetToken(i % 2 == 0 ? a : b);
          http.SetTimeOut(static_cast<std::uint16_t>(i));
        } else {
          const std::string token = session.Token();
          EXPECT_TRUE(token.empty() || token == a || token == b);
          EXPECT_LT(http.TimeOut(), 2000);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
}

}  // namespace
}  // namespace orvelle::ebay
