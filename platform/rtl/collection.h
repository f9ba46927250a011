// Collections: ordered lists of items of one class, owned by the collection, with update bracketing and change
// notification.
//
// Ownership. A CollectionItem created with a collection (or moved into one by SetCollection) belongs to that
// collection: the collection frees it in Delete, Clear and its destructor. Freeing an item directly (delete) takes
// it out of its collection first. An item created without collection belongs to its creator.
//
// Change notification. Every change of the list (add, insert, remove, move) and every item's Changed() calls the
// collection's virtual Update(item) (nullptr when all items may have changed) unless an update is in progress;
// EndUpdate of the outermost BeginUpdate calls Update(nullptr) once.
//
// Items are notified while being constructed or destroyed: overrides of Notify and Update must not call methods of
// the item passed during cnAdded from its base constructor or cnExtracting from its destructor other than
// comparing its address.
//
// Thread safety: a collection and its items are used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace orvelle::rtl {

class Collection;

// What Collection::Notify reports.
enum class TCollectionNotification : std::uint8_t {
  cnAdded,       // the item joined the collection
  cnExtracting,  // the item is leaving the collection (being moved out or freed)
  cnDeleting,    // the item is about to be freed by Delete
};
using enum TCollectionNotification;

class CollectionItem : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"TCollectionItem", &Persistent::kClassInfo,
                                        &CreateInstance<CollectionItem>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // An item appended to `collection` (none when nullptr), which owns it from then on and gives it the next ID.
  // REQUIRES: with a collection, the object is allocated with new.
  explicit CollectionItem(Collection* collection = nullptr);
  // Leaves the collection (cnExtracting, Update).
  ~CollectionItem() override;

  // The collection holding the item, or nullptr.
  Collection* GetCollection() const { return collection_; }
  // Moves the item into `collection` (appended) or out of every collection (nullptr). The new collection owns the
  // item; taken out of all collections, the caller owns it.
  void SetCollection(Collection* collection);

  // A number unique in the collection for its lifetime (0, 1, 2 ... in order of joining); -1 outside one.
  int ID() const { return id_; }
  // The position in the collection; -1 outside one.
  int Index() const;
  // Moves the item to position `index` (clamped to the list) and calls Changed(true).
  void SetIndex(int index);

  // The name shown for the item. The base returns the class name.
  virtual std::string DisplayName() const;
  // The base only calls Changed(false).
  virtual void SetDisplayName(std::string_view value);

 protected:
  // Reports a change of this item (all_items false) or of the whole collection (true) to the collection's Update,
  // unless an update is in progress.
  void Changed(bool all_items);

 private:
  friend class Collection;

  Collection* collection_ = nullptr;  // Borrowed: the collection that owns this item.
  int id_ = -1;                       // ID within the collection_.
};

// Creates a new item of a collection's item class, joined to `collection`.
using CollectionItemFactory = CollectionItem* (*)(Collection& collection);

// The factory of item class T: new T(&collection). The collection owns the result.
template <class T>
CollectionItem* CreateCollectionItem(Collection& collection) {
  return new T(&collection);
}

// Tag that names an item class for the Collection constructor: Collection(ItemClassOf<TMyItem>{}).
template <class T>
struct ItemClassOf {};

class Collection : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"TCollection", &Persistent::kClassInfo, &CreateInstance<Collection>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // A collection of items made by `factory`, of class `item_class`, with `owner` as the owner reported by Owner().
  Collection(CollectionItemFactory factory, const ClassInfo& item_class, Persistent* owner = nullptr);
  // A collection of items of class T (T derives from CollectionItem and has a constructor T(Collection*)).
  template <class T>
  explicit Collection(ItemClassOf<T>, Persistent* owner = nullptr)
      : Collection(&CreateCollectionItem<T>, T::kClassInfo, owner) {}
  // A collection of plain CollectionItem objects.
  Collection();
  // Frees all items, without Update calls.
  ~Collection() override;

  // The owner given at construction (the object whose property the collection is), or nullptr.
  Persistent* Owner() const { return owner_; }
  const ClassInfo& ItemClass() const { return *item_class_; }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0..Count()-1.
  CollectionItem* Items(int index) const;
  // Items(index)->Assign(value).
  void SetItem(int index, const CollectionItem& value);

  // A new item of the item class, appended. Returns it (owned by the collection).
  CollectionItem* Add();
  // A new item of the item class, moved to position `index` (clamped).
  CollectionItem* Insert(int index);
  // Frees the item at `index` (cnDeleting first). Raises EListError for an index out of bounds.
  void Delete(int index);
  // Frees every item inside one BeginUpdate/EndUpdate.
  void Clear();
  // The item with that ID, or nullptr.
  CollectionItem* FindItemID(int id) const;

  // Brackets several changes: Update is called once, at the EndUpdate that brings the count back to 0.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Makes this collection a copy of `source` when that is a Collection: Clear, then one new item per source item,
  // assigned from it, inside one update. Other sources go to Persistent::Assign.
  void Assign(const Persistent& source) override;

 protected:
  // Called for each change outside an update (`item` the item that changed, nullptr for the whole collection).
  // The base does nothing.
  virtual void Update(CollectionItem* item);
  // Called when an item joins, leaves or is about to be deleted. The base does nothing.
  virtual void Notify(CollectionItem* item, TCollectionNotification action);
  // Update(nullptr) unless an update is in progress.
  void Changed();

 private:
  friend class CollectionItem;
  void InsertItem(CollectionItem* item);  // appends, gives the ID, cnAdded, Changed
  void RemoveItem(CollectionItem* item);  // cnExtracting, removes, Changed

  CollectionItemFactory factory_;         // Creates items for Add and Insert.
  const ClassInfo* item_class_;           // Class record of the items.
  Persistent* owner_ = nullptr;           // Borrowed: the owner reported by Owner().
  std::vector<CollectionItem*> items_;    // Owned: the items in order.
  int next_id_ = 0;                       // ID for the next item that joins.
  int update_count_ = 0;                  // Depth of BeginUpdate.
};

}  // namespace orvelle::rtl
