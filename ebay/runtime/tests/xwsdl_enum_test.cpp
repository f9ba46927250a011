// Enumerations: open and closed value tables, the exact rejection text, and the set_/is_ pairs.
#include "ebay/runtime/xwsdl_enum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/tests/test_schema.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestT_AckCodeType;
using test::TTestT_DetailLevelCodeType;

// Checks which texts an enumeration takes and what it holds afterwards. TTestT_AckCodeType is open
// and stores any text, trimmed; TTestT_DetailLevelCodeType is closed and takes only the values of
// its table. A refused text throws and leaves the object as it was, whether null or set. The set_
// and is_ pairs work on the same stored text, so a value outside the table matches none of them.
TEST(Enumeration, TextsAcceptedOrRejected) {
  struct Case {
    bool open;
    std::string text;
    std::string stored;   // the W3C text afterwards
    std::string error;    // "" when accepted
  };
  // Closed tables compare exactly, without trimming or case folding. The message repeats the
  // refused text as given, so " ReturnAll" shows two blanks after the colon: one from the message,
  // one from the text.
  const std::vector<Case> cases = {
      {true, "Success", "Success", ""},
      {true, " Success", "Success", ""},            // open: stored trimmed
      {true, "success", "success", ""},             // open: any text
      {true, "Unknown", "Unknown", ""},
      {true, "", "", ""},
      {false, "ReturnAll", "ReturnAll", ""},
      {false, "ReturnMessages", "ReturnMessages", ""},
      {false, " ReturnAll", "", " Enum Value Undefined - TTestT_DetailLevelCodeType :  ReturnAll"},
      {false, "returnall", "", " Enum Value Undefined - TTestT_DetailLevelCodeType : returnall"},
      {false, "", "", " Enum Value Undefined - TTestT_DetailLevelCodeType : "},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TXWSDLEnum> e;
    if (c.open) {
      e = std::make_unique<TTestT_AckCodeType>();
    } else {
      e = std::make_unique<TTestT_DetailLevelCodeType>();
    }
    std::string error;
    try {
      e->SetW3CStringValue(c.text);
    } catch (const rtl::Exception& ex) {
      error = ex.Message();
    }
    EXPECT_EQ(error, c.error) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(e->W3CStringValue(), c.stored) << c.text;
    } else {
      // Each case uses a new object, so a refused text must leave it null.
      EXPECT_TRUE(e->IsNull()) << c.text;  // unchanged: still null
    }
  }
}

TEST(Enumeration, RejectedTextKeepsThePreviousValue) {
  TTestT_DetailLevelCodeType d;
  d.set_ReturnAll();
  EXPECT_THROW(d.SetValue("ReturnEverything"), rtl::Exception);
  EXPECT_FALSE(d.IsNull());
  EXPECT_EQ(d.Value(), "ReturnAll");
  EXPECT_TRUE(d.is_ReturnAll());
}

TEST(Enumeration, SetAndIsPairs) {
  TTestT_AckCodeType ack;
  std::string message;
  // Asking a null enumeration throws instead of answering false, so callers have to check IsNull
  // first.
  try {
    (void)ack.is_Success();
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "TTestT_AckCodeType is Null");
  ack.set_PartialFailure();
  EXPECT_EQ(ack.W3CStringValue(), "PartialFailure");
  EXPECT_TRUE(ack.is_PartialFailure());
  EXPECT_FALSE(ack.is_Failure());
  ack.SetValue("success");  // is_ compares case-sensitively
  EXPECT_FALSE(ack.is_Success());
  // An open enumeration can hold a text that none of the is_ methods knows, so code branching on
  // them needs a case for no match.
  ack.SetValue("Other");
  EXPECT_FALSE(ack.is_Success() || ack.is_Failure() || ack.is_Warning() || ack.is_PartialFailure());
  EXPECT_TRUE(ack.IsOpen());
  EXPECT_EQ(ack.ValueTable().size(), 4u);
  ack.Clear();
  EXPECT_TRUE(ack.IsNull());
}

TEST(Enumeration, ClassWithoutTableAcceptsNothing) {
  // This record has no value table and does not count as open, so even the empty text is refused.
  static constexpr XWSDLClassInfo kBare{{"TTestT_BareEnum", &TXWSDLEnum::kClassInfo, nullptr, &kBare}, 90};
  TXWSDLEnum bare(kBare);
  EXPECT_THROW(bare.SetValue("x"), rtl::Exception);
  EXPECT_THROW(bare.SetValue(""), rtl::Exception);
  EXPECT_TRUE(bare.IsNull());
}

}  // namespace
}  // namespace orvelle::ebay
