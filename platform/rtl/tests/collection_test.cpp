/*
 * Checks how a collection and its items work together: order, IDs, update reports, moves and
 * copying. The recording collection writes each hook call into a log, and the tests compare that
 * log to pin down the order of the calls as well as their number. Items are created by the
 * collection from the class given to its constructor, which is why the tests may cast the result
 * of Add to the named item. IDs follow creation while indexes follow position, so the two differ
 * once items are inserted or moved.
 */
#include "platform/rtl/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// An item with a name that copies itself from other named items.
class TNamedItem : public CollectionItem {
 public:
  static constexpr ClassInfo kClassInfo{"TNamedItem", &CollectionItem::kClassInfo, nullptr};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
  explicit TNamedItem(Collection* collection) : CollectionItem(collection) {}

  std::string name;
  std::string DisplayName() const override { return name.empty() ? CollectionItem::DisplayName() : name; }
  void SetDisplayName(std::string_view value) override {
    name = std::string(value);
    // The base call is what tells the collection about the change; without it the name would
    // change with no "update" in the log.
    CollectionItem::SetDisplayName(value);
  }
  void Assign(const Persistent& source) override {
    if (auto* other = dynamic_cast<const TNamedItem*>(&source)) {
      name = other->name;
      return;
    }
    // A source of another type goes to the base class, which raises EAssignError.
    CollectionItem::Assign(source);
  }
};

// A collection that records its Update and Notify calls.
class TRecordingCollection : public Collection {
 public:
  TRecordingCollection() : Collection(ItemClassOf<TNamedItem>{}) {}
  std::vector<std::string> log;

 protected:
  void Update(CollectionItem* item) override {
    // A null item means that the collection as a whole changed.
    log.push_back(item == nullptr ? "update all" : "update " + std::to_string(item->ID()));
  }
  void Notify(CollectionItem* item, TCollectionNotification action) override {
    // Indexed by the numeric value of the notification, so the names must keep the order of the
    // enumeration.
    static const char* const kNames[] = {"added", "extracting", "deleting"};
    log.push_back(std::string(kNames[static_cast<int>(action)]) + " " + std::to_string(item->ID()));
  }
};

std::vector<std::string> Names(const Collection& c) {
  std::vector<std::string> names;
  for (int i = 0; i < c.Count(); ++i) names.push_back(c.Items(i)->DisplayName());
  return names;
}

TEST(Collection, AddInsertDeleteKeepIdsAndOrder) {
  TRecordingCollection c;
  auto* a = static_cast<TNamedItem*>(c.Add());
  a->name = "a";
  auto* b = static_cast<TNamedItem*>(c.Add());
  b->name = "b";
  auto* z = static_cast<TNamedItem*>(c.Insert(0));
  z->name = "z";
  EXPECT_EQ(Names(c), (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_EQ(a->ID(), 0);
  // z was created third and therefore has ID 2, although it stands at index 0.
  EXPECT_EQ(z->ID(), 2);
  EXPECT_EQ(z->Index(), 0);
  EXPECT_EQ(c.FindItemID(1), b);
  // Takes an index, not an ID: after the insertion, index 1 is the item with ID 0.
  c.Delete(1);  // "a"
  EXPECT_EQ(Names(c), (std::vector<std::string>{"z", "b"}));
  EXPECT_EQ(c.FindItemID(0), nullptr);
  EXPECT_EQ(c.Add()->ID(), 3);  // IDs are never reused
  EXPECT_THROW(c.Delete(5), EListError);
  EXPECT_THROW(c.Items(-1), EListError);
}

TEST(Collection, UpdateHookOutsideAndAtTheEndOfAnUpdate) {
  TRecordingCollection c;
  c.Add();
  EXPECT_EQ(c.log, (std::vector<std::string>{"added 0", "update all"}));
  c.log.clear();
  c.Items(0)->SetDisplayName("x");
  EXPECT_EQ(c.log, (std::vector<std::string>{"update 0"}));
  c.log.clear();
  c.BeginUpdate();
  // Updates nest: the inner EndUpdate reports nothing, and the outer one sends a single "update
  // all" for both changes. Notifications are not held back, so "added 1" appears at once.
  c.BeginUpdate();
  c.Add();
  c.Items(0)->SetDisplayName("y");
  c.EndUpdate();
  EXPECT_EQ(c.log, (std::vector<std::string>{"added 1"}));
  c.EndUpdate();
  EXPECT_EQ(c.log, (std::vector<std::string>{"added 1", "update all"}));
  c.log.clear();
  c.Delete(0);
  // Delete announces the item twice, as deleting and then as extracting, before the update.
  EXPECT_EQ(c.log, (std::vector<std::string>{"deleting 0", "extracting 0", "update all"}));
  c.log.clear();
  c.Add();
  c.log.clear();
  c.Clear();
  // IDs 1 and 2 are left at this point. Clear takes them from the end, without "deleting", and
  // reports one update.
  EXPECT_EQ(c.log, (std::vector<std::string>{"extracting 2", "extracting 1", "update all"}));
}

TEST(Collection, SetIndexMovesAndReportsAllItems) {
  TRecordingCollection c;
  for (const char* n : {"a", "b", "c"}) static_cast<TNamedItem*>(c.Add())->name = n;
  c.log.clear();
  // The item is taken out and put in at index 2, so the others move up: a, b, c becomes b, c, a.
  c.Items(0)->SetIndex(2);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(c.log, (std::vector<std::string>{"update all"}));
  c.Items(2)->SetIndex(-7);  // clamped
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Collection, ItemsMoveBetweenCollectionsAndLeaveWhenFreed) {
  TRecordingCollection first;
  TRecordingCollection second;
  CollectionItem* item = first.Add();
  // The move also hands over ownership: the item leaves the first collection before it can be
  // freed there.
  item->SetCollection(&second);
  EXPECT_EQ(first.Count(), 0);
  EXPECT_EQ(second.Count(), 1);
  EXPECT_EQ(item->GetCollection(), &second);
  // The destructor takes the item out of its collection, so the collection does not free it a
  // second time.
  delete item;
  EXPECT_EQ(second.Count(), 0);
  // With no collection to own it, the item needs an owner here, and it has neither a position nor
  // an ID.
  auto loose = std::make_unique<TNamedItem>(nullptr);
  EXPECT_EQ(loose->Index(), -1);
  EXPECT_EQ(loose->ID(), -1);
}

TEST(Collection, AssignCopiesItemsThroughItemAssign) {
  TRecordingCollection source;
  for (const char* n : {"x", "y"}) static_cast<TNamedItem*>(source.Add())->name = n;
  TRecordingCollection dest;
  // An item that is there beforehand shows that Assign replaces the contents and does not append.
  dest.Add();
  dest.log.clear();
  dest.Assign(source);
  EXPECT_EQ(Names(dest), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(dest.log.back(), "update all");
  // Removing the old item and adding two new ones happens inside one update, so a single report
  // comes out.
  EXPECT_EQ(std::count(dest.log.begin(), dest.log.end(), "update all"), 1);
}

TEST(Collection, AssignOfItemsWithoutAssignRaisesTheAssignError) {
  Collection source;  // plain CollectionItem objects: they do not extend Assign
  source.Add();
  Collection dest;
  try {
    dest.Assign(source);
    FAIL();
  } catch (const EAssignError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TCollectionItem to a TCollectionItem");
  }
  // The update that Assign began is closed even though an item raised; a count left above 0 would
  // silence later reports.
  EXPECT_EQ(dest.UpdateCount(), 0);
}

}  // namespace
}  // namespace orvelle::rtl
