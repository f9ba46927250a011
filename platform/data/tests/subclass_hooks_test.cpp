// The hooks a storage dataset overrides beyond fetching and posting: the before-delete step, the end of a BLOB
// change, and the question whether a field is an index field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data {
namespace {

// An in-memory dataset that records its hooks: what DoBeforeDelete saw, which BLOB fields were closed, and an
// index over "Id".
class HookedDataSet : public TMemDataSet {
 public:
  // The field definitions must be in place before Open, which builds the fields from them. The log
  // member is already constructed when this body runs, so a hook reached from Open can append to
  // it.
  HookedDataSet() : TMemDataSet("Hooked") {
    FieldDefs().Add("Id", ftInteger);
    FieldDefs().Add("Name", ftString, 20);
    FieldDefs().Add("Note", ftMemo);
    Open();
  }
  // DestroyDataSet runs here, while this class is still whole: its virtual calls reach the
  // overrides above and the log still exists. From the base destructor they would no longer
  // dispatch to this class.
  ~HookedDataSet() override { DestroyDataSet(); }

  bool GetIsIndexField(const TField& field) const override { return field.FieldName() == "Id"; }

  std::vector<std::string> log;

 protected:
  // The Id is read before the inherited step, while the record to be deleted is still the active
  // one, so deleting record 1 logs "DoBeforeDelete:1".
  void DoBeforeDelete() override {
    log.push_back("DoBeforeDelete:" + FieldByName("Id").AsString());
    TMemDataSet::DoBeforeDelete();
  }
  void CloseBlob(TField& field) override { log.push_back("CloseBlob:" + field.FieldName()); }
};

// A null note skips the assignment altogether, so the memo counts as untouched and the post logs
// no CloseBlob.
void AddRecord(TDataSet& ds, int id, const char* note) {
  ds.Append();
  ds.FieldByName("Id").SetAsInteger(id);
  if (note != nullptr) ds.FieldByName("Note").SetAsString(note);
  ds.Post();
}

TEST(SubclassHooksTest, BlobChangesEndWithCloseBlobAndDeleteRunsItsHookFirst) {
  struct Case {
    const char* name;
    void (*action)(HookedDataSet&);
    // What the action alone must log, in order; entries from the setup are cleared before it runs.
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"insert with a BLOB, post", [](HookedDataSet& ds) { AddRecord(ds, 3, "neu"); }, {"CloseBlob:Note"}},
      {"insert without a BLOB, post", [](HookedDataSet& ds) { AddRecord(ds, 3, nullptr); }, {}},
      {"edit of the BLOB, cancel",
       [](HookedDataSet& ds) {
         ds.Edit();
         ds.FieldByName("Note").SetAsString("anders");
         ds.Cancel();
       },
       {"CloseBlob:Note"}},
      {"edit of another field, post",
       [](HookedDataSet& ds) {
         ds.Edit();
         ds.FieldByName("Name").SetAsString("x");
         ds.Post();
       },
       {}},
      {"BLOB written through a stream, post",
       [](HookedDataSet& ds) {
         ds.Edit();
         {
           // The inner block destroys the stream before Post, so the write has ended by the time
           // the record is posted.
           auto stream = ds.CreateBlobStream(ds.FieldByName("Note"), bmWrite);
           stream->WriteBytes("strom");
         }
         ds.Post();
       },
       {"CloseBlob:Note"}},
      {"delete", [](HookedDataSet& ds) { ds.Delete(); }, {"DoBeforeDelete:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookedDataSet ds;
    AddRecord(ds, 1, nullptr);
    // The second record gives the delete case something to edit afterwards: once record 1 is gone,
    // the later Edit works on record 2.
    AddRecord(ds, 2, nullptr);
    ds.First();
    ds.log.clear();
    std::vector<std::string> events;
    ds.BeforeDelete = [&](TDataSet& d) { events.push_back("BeforeDelete:" + d.FieldByName("Id").AsString()); };
    c.action(ds);
    EXPECT_EQ(ds.log, c.log);
    // The flag is cleared once the BLOB was closed: a later post closes nothing more.
    ds.log.clear();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("y");
    ds.Post();
    EXPECT_TRUE(ds.log.empty());
    // The event list is compared for the delete case only; it shows that the overridden hook still
    // lets the BeforeDelete event through, with record 1 active.
    if (std::string(c.name) == "delete") {
      EXPECT_EQ(events, std::vector<std::string>{"BeforeDelete:1"});
    }
  }
}

TEST(SubclassHooksTest, IsIndexFieldAsksTheDataSet) {
  HookedDataSet hooked;
  EXPECT_TRUE(hooked.FieldByName("Id").IsIndexField());
  EXPECT_FALSE(hooked.FieldByName("Name").IsIndexField());

  TMemDataSet plain("Plain");
  plain.FieldDefs().Add("Id", ftInteger);
  plain.Open();
  EXPECT_FALSE(plain.FieldByName("Id").IsIndexField()) << "the framework's answer is false";
  // Default-constructed and never attached, so there is no dataset to ask and the answer must come
  // from the field itself.
  TBlobField unbound;
  EXPECT_FALSE(unbound.IsIndexField()) << "a field without a dataset";
}

}  // namespace
}  // namespace orvelle::data
