// TZODAVESparseBitmap: a set of positive 32-bit integers (record or handle numbers), with an optional object stored
// per member, kept as a radix tree of 256-bit nodes.
//
// Tree geometry (span = values covered by one child of a node of that level):
//   level 0: span 2^24, covers 1 .. 2^31 (children 1 .. 128 reachable with positive 32-bit values)
//   level 1: span 2^16, covers 2^24 values
//   level 2: span 256,  covers 2^16 values
//   level 3 and above: a leaf, one bit per value, covers 256 values
// A value v relative to an inner node goes to child i = (v - 1) / span + 1 with the remainder v - (i - 1) * span,
// so every child numbers its own values from 1 to span. Memory is proportional to the number of non-empty
// 256-value blocks.
//
// Invariant: an inner node's bit i is set exactly when child i exists and holds at least one member. A child whose
// bit is clear is either absent or empty: a minimal set frees children as soon as they become empty, a non-minimal
// set (the engine's filter result sets, record locks) keeps them, emptied, so that a refill needs no allocation,
// except for a leaf a ClearBit emptied, which goes once SetBit moves the finger on to the next leaf (see below).
//
// Stored objects: a leaf keeps one object reference per value. A set that owns its objects frees a stored object
// when it leaves the set (see each operation), when the set is emptied and when the set is destroyed.
//
// Sequential access: the set keeps the leaf of its last search, look (BitSet) or write (the finger), so that a walk
// over the members, looks and writes next to the last one, skip the descent from the root. Leaves can only be
// freed by a minimal set's ClearBit, by the operations over whole ranges, which drop the finger, and by a SetBit
// into the leaf after the finger's when that leaf is empty (a non-minimal set); a write through the finger that would
// change a leaf from empty to non-empty or back goes the long way, so the inner nodes' bits stay exact.
//
// Not thread-safe: each set belongs to one owner, which serialises access, also of the searches (they move the
// finger).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "db/lib/base/base_object.h"
#include "db/lib/base/bitmap.h"

namespace orvelle::db {

class TZODAVESparseBitmapNode : public TZODAVEBaseObject {
 public:
  static constexpr int32_t kLeafLevel = 3;

  // A node of the given level whose children inherit minimal and owns_objects. owner is the parent (not owned).
  TZODAVESparseBitmapNode(TZODAVESparseBitmapNode* owner, int32_t node_level, bool minimal, bool owns_objects);
  // Frees the subtree and, when owned, the stored objects.
  ~TZODAVESparseBitmapNode() override;

  // Nodes come from a small per-thread cache of freed nodes before the heap (see sparse_bitmap.cpp): a set built,
  // dropped and built again, as every filter build does, then allocates nothing.
  static void* operator new(std::size_t size);
  static void operator delete(void* node, std::size_t size) noexcept;

  // The nodes this thread has made, and visited in whole-set operations (copy, AND, OR, NOT, fill, empty, cut,
  // count, member lists), since it started: a measure of work for tests and benchmarks, whatever the machine.
  static int64_t NodesTouched();

  // Values covered by one child of a node of this level (1 for a leaf).
  static int64_t SpanOf(int32_t level);
  // Values covered by a node of this level: 2^31 for level 0, otherwise 256 * span.
  static int64_t RangeOf(int32_t level);

  int32_t Level() const noexcept { return FLevel; }
  bool IsLeaf() const noexcept { return FLevel >= kLeafLevel; }
  TZODAVESparseBitmapNode* UpperNode() const noexcept { return FUpperNode; }
  // Bit i: child i holds members (inner node) or value i is a member (leaf).
  const TZODAVEBitmap& Bitmap() const noexcept { return FBitmap; }
  // Child i (1 .. 256) or nullptr when none was ever created (or it was freed). Inner nodes only.
  const TZODAVESparseBitmapNode* Child(int32_t index) const;
  // Number of allocated children, empty ones included.
  int32_t AllocatedChildCount() const;
  bool Empty() const;

  // The operations below take values relative to this node, 1 .. RangeOf(Level()); they do not check the set's
  // BitCount. Searches treat 0 as the start (forward) or the end (backward) of the node's range.
  bool BitSet(int64_t value, TZODAVEBaseObject** stored_object) const;
  // Adds value; when store is true also stores stored_object, freeing an object already stored there first when
  // free_stored_object is true and the node owns its objects. Returns the leaf that holds value.
  TZODAVESparseBitmapNode* SetBit(int64_t value, bool store, TZODAVEBaseObject* stored_object,
                                  bool free_stored_object);
  // Removes value and its stored object (freed when free_stored_object and owned). True when the node is empty after.
  bool ClearBit(int64_t value, bool free_stored_object);
  int64_t TotalBitsSet() const;
  // Appends base + v for every member v <= limit - base, in ascending order.
  void AppendMembers(int64_t base, int64_t limit, std::vector<int32_t>& values) const;
  bool NextBitSet(int64_t& value, TZODAVEBaseObject** stored_object) const;
  bool PriorBitSet(int64_t& value, TZODAVEBaseObject** stored_object) const;
  bool NextBitClear(int64_t& value) const;
  bool PriorBitClear(int64_t& value) const;

  // Range-limited operations over 1 .. range_end (1 <= range_end <= RangeOf(Level())). Members above range_end are
  // removed. The results say whether the node still holds a member. source is a node of the same level, or nullptr
  // for an empty one (AND only). Members that leave the set lose their stored objects (freed when owned); members
  // added by OR, NOT or SET carry no object.
  bool AndBits(const TZODAVESparseBitmapNode* source, int64_t range_end);
  bool OrBits(const TZODAVESparseBitmapNode& source, int64_t range_end);
  bool NotBits(int64_t range_end);
  void SetBits(int64_t range_end);
  // Removes every member above range_end; true when a member is left.
  bool CutToRange(int64_t range_end);
  // Empties the node: stored objects freed when owned; children freed (minimal) or emptied and kept.
  void ClearBits();
  // Makes this node a copy of source and its subtree; stored objects are copied as references.
  // REQUIRES: source.Level() == Level().
  void Assign(const TZODAVESparseBitmapNode& source);

 private:
  friend class TZODAVESparseBitmap;  // Reads and writes the finger's leaf directly.

  TZODAVESparseBitmapNode* GetOrCreateChild(int32_t index);
  // Leaf: adds the values whose bits are set in `bits`, bit i standing for value i + 1 of the leaf.
  void OrLeafBits(const std::array<uint64_t, 4>& bits);
  // Clears bit index and frees (minimal) or empties the child.
  void RemoveChild(int32_t index);
  // Frees every child (inner node); the slots stay, all null.
  void FreeAllocatedChildren();
  // Leaf: removes the stored objects of values that are no longer members.
  void DropObjectsOfClearedValues();
  void FreeStoredObject(int32_t index, bool free_it);

  int32_t FLevel;                                                  // Level of this node; >= 3 is a leaf.
  TZODAVEBitmap FBitmap;                                           // 256 bits: children in use / members.
  TZODAVESparseBitmapNode* FUpperNode;                             // Parent, nullptr for the root; not owned.
  bool FMinimal;                                                   // Free empty children (true) or keep them.
  bool FOwnsObjects;                                               // Stored objects are freed by the leaf.
  std::vector<std::unique_ptr<TZODAVESparseBitmapNode>> FNodes;    // Inner: slot i = child i; 32 first, then 257.
  std::array<uint64_t, 4> FAllocated{};                            // Inner: bit i - 1 = slot i holds a child.
  std::vector<TZODAVEBaseObject*> FObjects;                        // Leaf: slot i = object of value i; grows by 32.
};

class TZODAVESparseBitmap : public TZODAVEBaseObject {
 public:
  // An empty set with BitCount() 0 whose root has initial_level (0 for every set of the engine).
  TZODAVESparseBitmap(bool minimal, bool owns_objects, int32_t initial_level = 0);

  // The range: the set may hold 1 .. BitCount(). The owner raises it before it adds a larger value.
  int32_t BitCount() const noexcept { return FBitCount; }
  void SetBitCount(int32_t value) noexcept { FBitCount = value; }

  // False unless 1 <= value <= BitCount() and value is a member; the overload also returns the stored object. A
  // value of the finger's leaf is answered here (a walk's questions mostly are), any other out of line.
  bool BitSet(int32_t value) const {
    if (const TZODAVESparseBitmapNode* leaf = FingerFor(value); leaf != nullptr && value <= FBitCount) {
      return leaf->FBitmap.BitSet(static_cast<int32_t>(value - FFingerBase));
    }
    return BitSetOffFinger(value);
  }
  bool BitSet(int32_t value, TZODAVEBaseObject*& stored_object) const;
  // Adds value; ignored unless 1 <= value <= BitCount() (and value lies within the root's range).
  void SetBit(int32_t value);
  // Adds value and stores the object with it (the set owns it when it owns its objects); an object already stored
  // there is freed first when free_stored_object is true and the set owns its objects. Ignored unless in range; the
  // caller then keeps stored_object.
  void SetBit(int32_t value, TZODAVEBaseObject* stored_object, bool free_stored_object);
  // Removes value; its stored object is freed when free_stored_object is true and the set owns its objects. Nodes
  // that become empty are removed. Ignored unless in range.
  void ClearBit(int32_t value, bool free_stored_object = true);
  // Adds every value v whose bit (v - 1) % 64 is set in words[(v - 1) / 64] (a plain bitmap of values from 1 on), as
  // SetBit(v) for each in ascending order would; values above BitCount() are ignored. A leaf of the tree takes its
  // values a word at a time.
  void SetBitsOfWords(std::span<const uint64_t> words);

  int32_t TotalBitsSet() const;
  // Appends the members within 1 .. BitCount() to values in ascending order: one walk over the tree, where a
  // NextBitSet loop searches again from each member.
  void AppendMembers(std::vector<int32_t>& values) const;

  // False when value >= BitCount(); else the smallest member above value (and its object); false, value unchanged,
  // when none.
  bool NextBitSet(int32_t& value) const;
  bool NextBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const;
  // False when value >= BitCount(); else the smallest non-member above value, at most BitCount().
  bool NextBitClear(int32_t& value) const;
  // False when value <= 0; else the largest member below value. LastBitSet searches from the end.
  bool PriorBitSet(int32_t& value) const;
  bool PriorBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const;
  // False when value <= 0; else the largest non-member below value (value is taken as at most BitCount() + 1).
  // LastBitClear searches from the end.
  bool PriorBitClear(int32_t& value) const;
  // The backward searches from the end, for every BitCount() up to INT32_MAX: the largest member (and its object) /
  // non-member of 1 .. BitCount(); false, value unchanged, when there is none.
  bool LastBitSet(int32_t& value) const;
  bool LastBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const;
  bool LastBitClear(int32_t& value) const;
  // Walks forward over the members above value: each becomes value and adds 1 to result_value, until result_value
  // reaches max_bits or the members run out. False when value >= BitCount(); otherwise true when result_value
  // reached max_bits or at least one member was visited.
  bool NextBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const;
  // The backward counterpart; false when value <= 0.
  bool PriorBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const;

  // The set becomes its intersection / union with source, within 1 .. BitCount().
  // REQUIRES: source's root has the same level as this set's root.
  void AndBits(const TZODAVESparseBitmap& source);
  void OrBits(const TZODAVESparseBitmap& source);
  // The complement within 1 .. BitCount().
  void NotBits();
  // Empties the set (stored objects freed when owned).
  void ClearBits();
  // The set holds every value 1 .. BitCount().
  void SetBits();
  // Takes source's BitCount() and becomes a copy of its tree; stored objects are copied as references, so the
  // caller arranges that at most one of the two sets frees them.
  void Assign(const TZODAVESparseBitmap& source);

  const TZODAVESparseBitmapNode& RootNode() const noexcept { return *FRootNode; }
  bool Minimal() const noexcept { return FMinimal; }
  bool OwnsObjects() const noexcept { return FOwnsObjects; }

 private:
  // The end of the range the operations act on: BitCount() limited to the root's range; 0 when empty.
  int64_t RangeEnd() const;
  // The largest member / non-member below `below` (1 .. BitCount() + 1, computed in 64 bits); see PriorBitSet.
  bool PriorBitSetBelow(int64_t below, int32_t& value, TZODAVEBaseObject*& stored_object) const;
  bool PriorBitClearBelow(int64_t below, int32_t& value) const;
  bool InRange(int32_t value) const;
  // The finger's leaf when it covers value, else null.
  TZODAVESparseBitmapNode* FingerFor(int64_t value) const {
    return FFinger != nullptr && value > FFingerBase && value <= FFingerBase + 256 ? FFinger : nullptr;
  }
  // Points the finger at the leaf that covers value (null when there is none). REQUIRES: 1 <= value <= the root's
  // range.
  void PointFingerAt(int64_t value) const;
  // The leaf that holds value when value is a member, with the finger pointed at it; null when value is no member,
  // with the finger left where it was. For a value outside the finger's leaf.
  TZODAVESparseBitmapNode* PointFingerAtMember(int64_t value) const;
  // BitSet for a value outside the finger's leaf, or above BitCount().
  bool BitSetOffFinger(int32_t value) const;

  bool FMinimal;                                        // Passed to every node.
  bool FOwnsObjects;                                    // Passed to every node.
  int32_t FBitCount = 0;                                // The range 1 .. FBitCount.
  std::unique_ptr<TZODAVESparseBitmapNode> FRootNode;   // The tree; never null.
  mutable TZODAVESparseBitmapNode* FFinger = nullptr;   // A leaf of the tree, or null (see the head).
  mutable int64_t FFingerBase = 0;                      // FFinger covers FFingerBase + 1 .. FFingerBase + 256.
};

}  // namespace orvelle::db
