// A data source refuses a dataset that follows it through its chain of masters.
#include <gtest/gtest.h>

#include <memory>

#include "mem_fixture.h"
#include "platform/data/data_link.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

// A detail dataset: its master is the data source it was given.
class DetailDataSet : public TMemDataSet {
 public:
  explicit DetailDataSet(TDataSource* master) : TMemDataSet("Detail"), master_(master) {}
  ~DetailDataSet() override { DestroyDataSet(); }
  TDataSource* GetDataSource() const override { return master_; }

 private:
  TDataSource* master_;
};

TEST(CircularLinkTest, SourceRefusesItsOwnDetails) {
  auto master = testing::MakeTable(testing::FiveRows());
  TDataSource source(master.get(), "DsMaster");
  DetailDataSet detail(&source);             // follows source
  TDataSource detail_source(&detail, "DsDetail");
  DetailDataSet grandchild(&detail_source);  // follows source through detail

  struct Case {
    const char* name;
    TDataSet* dataset;
    bool refused;
  };
  const Case cases[] = {
      {"its detail", &detail, true},
      {"the detail of its detail", &grandchild, true},
      {"an unrelated table", master.get(), false},
      {"none", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.SetDataSet(master.get());
    if (c.refused) {
      try {
        source.SetDataSet(c.dataset);
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "DsMaster: Zirkuläre Datenverknüpfungen sind nicht erlaubt");
      }
      EXPECT_EQ(source.DataSet(), master.get()) << "a refused dataset changes nothing";
    } else {
      source.SetDataSet(c.dataset);
      EXPECT_EQ(source.DataSet(), c.dataset);
    }
  }
  detail_source.SetDataSet(master.get());
  EXPECT_EQ(detail_source.DataSet(), master.get()) << "another source may follow the master";
}

}  // namespace
}  // namespace orvelle::data
