// The call engine in the calling thread: a new component, the outcome of synchronous calls against the fake Trading
// server, the ownership of request, response and user objects, the settings links, the dumps and the identifiers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ebay/runtime/tests/fake_trading_server.h"
#include "ebay/runtime/tests/test_call_engine.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::ebay {
namespace {

using test::TTestEngine;
using test::TTestT_GetItemRequest;
using test::TTestT_PageType;
using testing::FakeTradingServer;
using testing::TradingReply;
using testing::TradingXmlReply;

// The transport and the schema are set up once, before the first test of the suite, because the
// tests below make real HTTP calls and parse GetItem replies.
class CallEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeHttpTransport();
    test::RegisterTestSchema();
  }
};

// A request that counts how often it is freed.
class CountedRequest : public TTestT_GetItemRequest {
 public:
  // The counter is held by reference, so it must outlive the object. The tests declare it before
  // the component and before the lenders' list for that reason.
  explicit CountedRequest(int& freed) : freed_(freed) {}
  // Counts a free through a base class pointer too, since the destructor overrides a virtual one.
  ~CountedRequest() override { ++freed_; }

 private:
  int& freed_;
};

TEST_F(CallEngineTest, NewComponent) {
  TTestEngine engine;
  EXPECT_EQ(engine.Session()->Name(), "DefaultSession");
  EXPECT_EQ(engine.HTTP()->Name(), "DefaultHTTP");
  // The default settings belong to the component itself, so they need no cleanup by the caller.
  EXPECT_EQ(engine.Session()->Owner(), &engine);
  EXPECT_FALSE(engine.Busy());
  EXPECT_EQ(engine.Error(), ErrorOfRow(error_row::kNone));
  EXPECT_EQ(engine.RequestDuration(), 0u);
  EXPECT_EQ(engine.RequestType(), "");
  EXPECT_EQ(engine.ThreadPriority(), rtl::TThreadPriority::tpNormal);
  EXPECT_EQ(engine.EventMode(), TeBay_EventMode::emInMainThread);
  EXPECT_EQ(engine.RequestObject(), nullptr);
  EXPECT_EQ(engine.ResponseObject(), nullptr);
  EXPECT_EQ(engine.UserObject(), nullptr);
  // The version is the library version and the API version joined by a dot: "4.59" and
  // "NOTDEFINED" give "4.59.NOTDEFINED".
  EXPECT_EQ(engine.Version(), "4.59.NOTDEFINED");
  EXPECT_EQ(engine.APIVersion(), "NOTDEFINED");
  EXPECT_EQ(TeBay::GetQuvoVersion(), "4.59");
  // The count is shared by the whole process, so this also fails when an earlier test in the same
  // process left a call running.
  EXPECT_EQ(TeBay::BusyCount(), 0);
  EXPECT_EQ(engine.XMLRequest(true, false), "");
  EXPECT_EQ(engine.HTTTPResponse(), "");
}

TEST_F(CallEngineTest, SynchronousOutcomes) {
  FakeTradingServer server;
  TradingReply held_never;  // Rows without a server reply leave the server untouched.
  struct Case {
    std::string name{};
    TradingReply reply{};
    // The three switches decide what the component is given before the call. A row turns one off
    // to reach the matching refusal.
    bool request = true;
    bool response = true;
    bool session = true;
    bool expected_result = false;
    TQuvoError expected_error{};
    std::size_t expected_requests = 1;  // Requests the server reads.
  };
  // The expected record has to carry the status that was received, so SetError completes the plain
  // row with the text "404".
  TQuvoError http_404 = ErrorOfRow(error_row::kHttpStatus);
  SetError(http_404, error_row::kHttpStatus, "HTTP Response Code", "404");
  // The "no request" row leaves out the response as well and still expects kNoRequest, which fixes
  // the order of the checks: the request is looked at before the response.
  const std::vector<Case> cases = {
      {.name = "success", .reply = TradingXmlReply("GetItem", "Success"), .expected_result = true,
       .expected_error = ErrorOfRow(error_row::kNone)},
      {.name = "failure", .reply = TradingXmlReply("GetItem", "Failure"),
       .expected_error = ErrorOfRow(error_row::kEBayError)},
      {.name = "malformed XML", .reply = {.body = "<GetItemResponse><Ack>Success</Ack>"},
       .expected_error = ErrorOfRow(error_row::kResponseXml)},
      {.name = "HTTP error", .reply = {.status = 404, .reason = "Not Found", .body = "gone"},
       .expected_error = http_404},
      {.name = "no request", .reply = held_never, .request = false, .response = false,
       .expected_error = ErrorOfRow(error_row::kNoRequest), .expected_requests = 0},
      {.name = "no response", .reply = held_never, .response = false,
       .expected_error = ErrorOfRow(error_row::kNoResponse), .expected_requests = 0},
      {.name = "session not valid", .reply = held_never, .session = false,
       .expected_error = ErrorOfRow(error_row::kSessionInvalid), .expected_requests = 0},
  };
  // One server serves all rows and its list of requests keeps growing, so each row is judged by
  // the increase. After the four rows that reach the server the list holds 4, and the three
  // refused rows must leave it at 4.
  std::size_t requests_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetReply("GetItem", c.reply);
    // A new component for each row, so that no error, object or count carries over from the row
    // before.
    TTestEngine engine;
    // Without this the session has no server address, and that alone is what makes the "session
    // not valid" row fail.
    if (c.session) engine.UseServer(server.TradingUrl());
    if (c.request) engine.SetRequestObject(std::make_unique<TTestT_GetItemRequest>());
    if (c.response) engine.SetResponseObject(std::make_unique<TTestT_PageType>());
    int events = 0;
    // Both handlers raise the same counter, since neither event may fire, whatever the outcome.
    engine.SetErrorEvent([&](TeBay&) { ++events; });
    engine.SetSuccessEvent([&](TeBay&) { ++events; });

    EXPECT_EQ(engine.Call(), c.expected_result);
    EXPECT_EQ(engine.Error(), c.expected_error);
    EXPECT_FALSE(engine.Busy());
    EXPECT_EQ(TeBay::BusyCount(), 0);
    // A synchronous call fires no event and queues nothing.
    EXPECT_EQ(events, 0);
    // The queue is looked at as well as the counter, because a posted event would not have run yet
    // and the counter would still be 0.
    EXPECT_FALSE(rtl::HasPending());
    EXPECT_EQ(server.Requests().size(), requests_before + c.expected_requests);
    requests_before = server.Requests().size();
    // A call refused by the checks is not counted as executed: 0 for the last three rows and 1 for
    // the others.
    EXPECT_EQ(engine.ExecuteCount(), c.expected_requests == 0 ? 0 : 1);
    // The refused rows sent nothing, so there is no last request to compare with.
    if (c.expected_requests == 0) continue;
    // The copies and the raw bodies are what travelled.
    EXPECT_EQ(engine.RequestType(), "GetItem");
    EXPECT_EQ(engine.HTTTPRequest(), server.Requests().back().body);
    EXPECT_EQ(engine.XMLRequest(true, false), server.Requests().back().body);
    // The raw body is compared for status 200 only, so the 404 row checks just its error and its
    // request.
    if (c.reply.status == 200) {
      EXPECT_EQ(engine.HTTTPResponse(), c.reply.body);
    }
  }
}

TEST_F(CallEngineTest, CallOnComponentBeingDestroyedDoesNothing) {
  FakeTradingServer server;
  TTestEngine engine;
  engine.UseServer(server.TradingUrl());
  engine.MakeObjects();
  // A recognisable error is put in place first. If Call or Start reset or replaced the record, the
  // comparison below would show it.
  engine.SetCustomError("kept", "42");
  // Everything else a call needs is present, so the refusal can only come from this step.
  engine.Destroying();
  EXPECT_FALSE(engine.Call());
  EXPECT_FALSE(engine.Start());
  EXPECT_EQ(engine.Error(), (TQuvoError{error_type::kUsage, "42", "kept"}));
  EXPECT_EQ(engine.ExecuteCount(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CallEngineTest, CustomErrors) {
  struct Case {
    std::string text;
    std::string code;
    TQuvoError expected;
  };
  // An empty code becomes "100", a given code is kept as it is, and a text of blanks only ends up
  // empty. The type is kUsage in each row.
  const std::vector<Case> cases = {
      {"Keine Verbindung", "", {error_type::kUsage, "100", "Keine Verbindung"}},
      {"Abgelehnt", "931", {error_type::kUsage, "931", "Abgelehnt"}},
      {"  ", "7", {error_type::kUsage, "7", ""}},
  };
  // The same component takes all rows, so each error must fully replace the one before it.
  TTestEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    engine.SetCustomError(c.text, c.code);
    EXPECT_EQ(engine.Error(), c.expected);
  }
}

// Each row is a sequence of steps on the component's request slot; `freed` counts the counted objects freed
// after each row's steps and after the component's end.
TEST_F(CallEngineTest, RequestOwnership) {
  struct Case {
    std::string name;
    // The steps get the component, the counter and the list that keeps borrowed objects alive, so
    // one loop can run any mix of owned and borrowed objects.
    std::function<void(TTestEngine&, int& freed, std::vector<std::unique_ptr<CountedRequest>>& kept)> steps;
    int freed_before_end;
    int freed_after_end;
    bool owned_at_end;
  };
  // The two helpers differ in what they return. A unique_ptr hands the object over, while a raw
  // pointer only lends it and the list stays the owner.
  auto own = [](int& freed) { return std::make_unique<CountedRequest>(freed); };
  auto lend = [](int& freed, std::vector<std::unique_ptr<CountedRequest>>& kept) {
    kept.push_back(std::make_unique<CountedRequest>(freed));
    return kept.back().get();
  };
  const std::vector<Case> cases = {
      {"owned, freed with the component",
       [&](TTestEngine& e, int& f, auto&) { e.SetRequestObject(own(f)); }, 0, 1, true},
      {"borrowed, left to its owner",
       [&](TTestEngine& e, int& f, auto& k) { e.SetRequestObject(lend(f, k)); }, 0, 0, false},
      {"owned replaced by owned",
       [&](TTestEngine& e, int& f, auto&) {
         e.SetRequestObject(own(f));
         // The first object is freed at the moment of replacement, which gives 1 before the end;
         // the second goes with the component, which gives 2.
         e.SetRequestObject(own(f));
       },
       1, 2, true},
      {"owned replaced by borrowed",
       [&](TTestEngine& e, int& f, auto& k) {
         e.SetRequestObject(own(f));
         // Replacing frees the owned object, but the borrowed one that follows must not be freed,
         // so the count stays 1 to the end.
         e.SetRequestObject(lend(f, k));
       },
       1, 1, false},
      {"borrowed replaced by owned",
       [&](TTestEngine& e, int& f, auto& k) {
         e.SetRequestObject(lend(f, k));
         // The borrowed object is dropped without being freed, so the single free comes from the
         // owned one at the end.
         e.SetRequestObject(own(f));
       },
       0, 1, true},
      {"owned, then Clear",
       [&](TTestEngine& e, int& f, auto&) {
         e.SetRequestObject(own(f));
         e.Clear();
       },
       1, 1, false},
      {"borrowed, then Clear",
       [&](TTestEngine& e, int& f, auto& k) {
         e.SetRequestObject(lend(f, k));
         e.Clear();
       },
       0, 0, false},
      {"owned, lent again as the same object",
       [&](TTestEngine& e, int& f, auto&) {
         e.SetRequestObject(own(f));
         // Handing in the object that already sits in the slot must neither free it nor give up
         // ownership. Freeing the old object first would leave the slot pointing at freed memory.
         e.SetRequestObject(e.RequestObject());
       },
       0, 1, true},
      {"owned, then none",
       [&](TTestEngine& e, int& f, auto&) {
         e.SetRequestObject(own(f));
         // The cast makes the null an object pointer. Setting it empties the slot and frees the
         // owned object at once, like Clear.
         e.SetRequestObject(static_cast<TXWSDLClass*>(nullptr));
       },
       1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int freed = 0;
    std::vector<std::unique_ptr<CountedRequest>> kept;  // The lenders' objects; outlive the component.
    {
      // The inner scope ends the component while the counter and the borrowed objects are still
      // alive, so the frees caused by its destructor can be counted on their own.
      TTestEngine engine;
      c.steps(engine, freed, kept);
      EXPECT_EQ(freed, c.freed_before_end);
      EXPECT_EQ(engine.OwnsRequestObject(), c.owned_at_end);
    }
    EXPECT_EQ(freed, c.freed_after_end);
    // Done after the last check, because freeing the borrowed objects raises the same counter.
    kept.clear();
  }
}

TEST_F(CallEngineTest, BorrowedObjectsServeACall) {
  FakeTradingServer server;
  server.SetReply("GetItem", TradingXmlReply("GetItem", "Success"));
  // The request and the response are declared before the component, so they are still alive when
  // it is destroyed.
  TTestT_GetItemRequest request;
  request.ItemID()->SetValue("110012345678");
  TTestT_PageType response;
  TTestEngine engine;
  engine.UseServer(server.TradingUrl());
  engine.SetRequestObject(&request);
  engine.SetResponseObject(&response);
  ASSERT_TRUE(engine.Call());
  // The reply is parsed into the caller's own object, so the result can be read without asking the
  // component.
  EXPECT_TRUE(response.Ack()->is_Success());
  EXPECT_NE(server.Requests().at(0).body.find("<ItemID>110012345678</ItemID>"), std::string::npos);
  engine.Clear();
  EXPECT_EQ(engine.RequestObject(), nullptr);
  EXPECT_EQ(request.ItemID()->Value(), "110012345678");  // Still alive: only its owner frees it.
}

TEST_F(CallEngineTest, UserObjectOwnership) {
  struct Counted : rtl::Object {
    explicit Counted(int& freed) : freed_(freed) {}
    ~Counted() override { ++freed_; }
    int& freed_;
  };
  int freed = 0;
  // Declared outside the scope below, so that a wrong free by the component would raise the
  // counter while the object is still in use.
  Counted borrowed(freed);
  {
    TTestEngine engine;
    engine.SetUserObject(new Counted(freed), /*OwnsObject=*/true);
    EXPECT_TRUE(engine.OwnsUserObject());
    engine.SetUserObject(&borrowed, /*OwnsObject=*/false);
    EXPECT_EQ(freed, 1);  // The owned one is freed when replaced.
    EXPECT_EQ(engine.UserObject(), &borrowed);
    engine.SetUserObject(new Counted(freed), /*OwnsObject=*/true);
    // Claiming an object that is already owned changes nothing: no free happens here, and a single
    // one follows at the end.
    engine.SetOwnsUserObject(true);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);  // The owned one goes with the component; the borrowed one stays.
  auto released = std::make_unique<Counted>(freed);
  {
    TTestEngine engine;
    engine.SetUserObject(released.get(), /*OwnsObject=*/true);
    // Giving up ownership before the component ends leaves the unique_ptr as the only owner;
    // otherwise the object would be freed twice. The counter therefore stays at 2.
    engine.SetOwnsUserObject(false);
  }
  EXPECT_EQ(freed, 2);
}

TEST_F(CallEngineTest, SettingsLinks) {
  FakeTradingServer server;
  server.SetReply("GetItem", TradingXmlReply("GetItem", "Success"));
  TTestEngine engine;
  engine.MakeObjects();
  auto shared = std::make_unique<TeBaySession>();
  // Only the linked session gets the server address, so the successful call proves that the link
  // is used and not the component's own session.
  shared->SetTradingUrl(server.TradingUrl());
  auto http = std::make_unique<TeBayHTTP>();
  http->SetRetries(1);
  engine.SetSession(shared.get());
  engine.SetHTTP(http.get());
  EXPECT_EQ(engine.Session(), shared.get());
  EXPECT_TRUE(engine.Call());
  // A linked settings component that goes away leaves the component's own in use.
  shared.reset();
  http.reset();
  EXPECT_EQ(engine.Session()->Name(), "DefaultSession");
  EXPECT_EQ(engine.HTTP()->Name(), "DefaultHTTP");
  // The component's own session never had an address, so the call now fails on the session check
  // instead of touching the destroyed one.
  EXPECT_FALSE(engine.Call());
  EXPECT_EQ(engine.Error(), ErrorOfRow(error_row::kSessionInvalid));
  engine.SetSession(nullptr);
  EXPECT_EQ(engine.Session()->Name(), "DefaultSession");
}

TEST_F(CallEngineTest, DumpsIntoFiles) {
  FakeTradingServer server;
  server.SetReply("GetItem", TradingXmlReply("GetItem", "Success", "<Entries/>"));
  TTestEngine engine;
  engine.UseServer(server.TradingUrl());
  engine.MakeObjects();
  test_support::TempDir dir("call-dumps");
  // Without objects every file is made, empty.
  TTestEngine idle;
  idle.XMLRequestToFile(dir / "empty.xml", true, "UTF-8", false);
  EXPECT_EQ(test_support::ReadFileBytes(dir / "empty.xml"), "");

  ASSERT_TRUE(engine.Call());
  // The file already has content, which the dump must replace. Anything left in front would hide
  // the BOM that the script looks for.
  test_support::WriteFileBytes(dir / "response.xml", "an older dump");
  engine.XMLResponseToFile(dir / "response.xml", true, "UTF-16", true);
  engine.XMLRequestToFile(dir / "request.xml", false, "UTF-8", false);
  engine.HTTPResponseToFile(dir / "raw.txt");
  EXPECT_EQ(test_support::ReadFileBytes(dir / "raw.txt"), TradingXmlReply("GetItem", "Success", "<Entries/>").body);
  // The file must hold the same bytes as the string form asked for with the same two flags.
  EXPECT_EQ(test_support::ReadFileBytes(dir / "request.xml"), engine.XMLRequest(false, false));
  // Python reads the re-encoded response on its own: UTF-16 with its BOM, the same document.
  const std::string out = test_support::PythonOutput(
      "import sys, xml.etree.ElementTree as ET\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "assert raw[:2] in (b'\\xff\\xfe', b'\\xfe\\xff'), raw[:4]\n"
      "root = ET.fromstring(raw)\n"
      "ns = '{urn:ebay:apis:eBLBaseComponents}'\n"
      "print(root.tag.replace(ns, ''), root.find(ns + 'Ack').text)\n",
      {}, {dir / "response.xml"});
  EXPECT_EQ(out, "GetItemResponse Success\n");
  // A folder that does not exist: the platform's file error.
  EXPECT_THROW(engine.XMLRequestToFile(dir / "missing/request.xml", true, "UTF-8", false), rtl::EFCreateError);
}

TEST_F(CallEngineTest, UniqueIdentifiers) {
  // The fixed 4 and the set 8, 9, A, B are the version and variant digits of a random UUID.
  const test_support::TextPattern dashed("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  // The same 32 digits without dashes: 12 before the version digit, 3 after it, the variant digit
  // and the last 15.
  const test_support::TextPattern undashed("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}");
  // Both forms share one set, so 200 rounds must add 400 different strings. An insert that meets a
  // duplicate returns false.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string with_dashes = TeBay::getUUID(false);
    const std::string id = TeBay::getUniqueID();
    EXPECT_TRUE(dashed.Matches(with_dashes)) << with_dashes;
    EXPECT_TRUE(undashed.Matches(id)) << id;
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_TRUE(seen.insert(with_dashes).second);
  }
}

}  // namespace
}  // namespace orvelle::ebay
