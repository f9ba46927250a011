// Components: objects with an owner, a name and a list of owned components that are freed with their owner, plus
// notifications when a linked component is inserted or goes away.
//
// Ownership. A component created with an owner (or handed to InsertComponent) belongs to that owner: the owner's
// destructor frees it. It may still be freed earlier (delete, or a unique_ptr the caller kept after RemoveComponent);
// its destructor then takes it out of the owner's list, so every component is freed exactly once. A component
// without owner belongs to whoever created it (usually a std::unique_ptr).
//
//   auto form = std::make_unique<TForm>(nullptr);   // owned by the caller
//   auto* button = new TButton(form.get());         // owned by form, freed with it
//
// Destruction order. The destructor of Component (which runs after the destructors of the derived classes) sets
// csDestroying on the component and everything it owns, sends opRemove to every component linked by
// FreeNotification, frees the owned components (last first) and leaves its owner. A derived class that must know
// "being destroyed" earlier calls Destroying() first in its own destructor.
//
// Notifications made while a component is under construction (opInsert from the constructor) or destruction
// (opRemove from the destructor) pass a pointer to a partly built object: a Notification override may compare it
// with the pointers it holds but must not call it.
//
// Thread safety: a component tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace orvelle::rtl {

// What a notification reports about a component.
enum class TOperation : std::uint8_t { opInsert, opRemove };
using enum TOperation;

// The flags of a component's state.
enum class TComponentStateFlag : std::uint8_t {
  csLoading,     // properties are being loaded; Loaded() follows
  csReading,     // properties are being read from a stream
  csWriting,     // properties are being written to a stream
  csDestroying,  // the component is being destroyed
  csDesigning,   // the component sits in a designer (never set by the program itself)
  csUpdating,    // the component is being updated
  csFreeNotification,  // the component has links made by FreeNotification
};
using enum TComponentStateFlag;

// A set of TComponentStateFlag.
class TComponentState {
 public:
  constexpr TComponentState() = default;
  constexpr bool Contains(TComponentStateFlag flag) const { return (bits_ & Bit(flag)) != 0; }
  constexpr void Include(TComponentStateFlag flag) { bits_ |= Bit(flag); }
  constexpr void Exclude(TComponentStateFlag flag) { bits_ &= ~Bit(flag); }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TComponentState, TComponentState) = default;

 private:
  static constexpr std::uint32_t Bit(TComponentStateFlag flag) { return 1u << static_cast<unsigned>(flag); }
  std::uint32_t bits_ = 0;  // One bit per flag, by ordinal.
};

class Component : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"TComponent", &Persistent::kClassInfo, &CreateInstance<Component>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // A component owned by `owner` (none when nullptr). With an owner the owner takes it into its list (as
  // InsertComponent does: the owner's components get Notification(this, opInsert)).
  // REQUIRES: with an owner, the object is allocated with new.
  explicit Component(Component* owner = nullptr);
  // See "Destruction order" above.
  ~Component() override;

  Component* Owner() const { return owner_; }

  // The component's name; empty by default.
  const std::string& Name() const { return name_; }
  // Renames the component. Raises EComponentError "'%s' is not a valid component name" when `name` is neither empty
  // nor an identifier (a letter or "_", then letters, digits and "_"), and "A component named %s already exists"
  // when another component of the same owner has it (compared without ASCII case). Empty names may repeat.
  void SetName(std::string_view name);

  // A free number for the program's use.
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  // The owned components in insertion order.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError "List index out of bounds (%d)" for an index outside 0..ComponentCount()-1.
  Component* Components(int index) const;
  // The position of this component in its owner's list; -1 without owner.
  int ComponentIndex() const;
  // The owned component named `name` (without ASCII case), or nullptr. An empty name finds nothing.
  Component* FindComponent(std::string_view name) const;

  // Takes `component` into this component's list; this component owns it from now on. A component that has another
  // owner leaves that owner first. Raises EComponentError when its name is taken here (nothing changes then).
  // Afterwards Notification(component, opInsert) is sent to this component (and from it to its owned ones).
  // REQUIRES: component is allocated with new, is not this component nor one of its owners.
  void InsertComponent(Component* component);
  // Takes `component` out of this component's list after Notification(component, opRemove); the caller owns it
  // from now on. A component that this one does not own is ignored.
  void RemoveComponent(Component* component);
  // Frees every owned component, last first.
  void DestroyComponents();

  // Links this component and `component` so that each receives Notification(other, opRemove) when the other is
  // destroyed. Linking twice changes nothing. A null component is ignored.
  void FreeNotification(Component* component);
  // Removes the link made by FreeNotification (both directions).
  void RemoveFreeNotification(Component* component);

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(csLoading); }
  bool IsDestroying() const { return state_.Contains(csDestroying); }
  bool IsDesigning() const { return state_.Contains(csDesigning); }

  // Sets csDestroying on this component and, recursively, on every component it owns. Idempotent.
  void Destroying();
  // Sets or clears csDesigning on this component and, recursively, on its owned components.
  void SetDesigning(bool value);
  // Sets csLoading on this component and, recursively, on its owned components: their properties are about to be
  // set as a whole (from a settings file or a form description).
  void BeginLoading();
  // Ends a BeginLoading: calls Loaded() on this component and then, in list order and recursively, on every owned
  // component that is still loading.
  void EndLoading();

 protected:
  // Called after all properties of a loaded component are set. The base clears csLoading; overrides call it
  // first and then act on the loaded values.
  virtual void Loaded();
  // Tells this component that `component` was inserted into or is being removed from its owner, or that a
  // component linked by FreeNotification is being destroyed. The base drops the FreeNotification link on opRemove
  // and passes the notification on to every owned component (last first).
  virtual void Notification(Component* component, TOperation operation);
  // Called after SetName changed the name (not for a name set to its current value).
  virtual void NameChanged() {}
  // Raises EComponentError when `component`, owned by this component, may not be renamed from `current_name` to
  // `new_name` because another owned component has that name.
  virtual void ValidateRename(const Component* component, std::string_view current_name,
                              std::string_view new_name) const;

 private:
  void InsertInList(Component* component);  // appends and sets its owner_
  void RemoveFromList(Component* component);  // removes and clears its owner_

  Component* owner_ = nullptr;                 // Borrowed: the owner, which holds this component in its list.
  std::string name_;                           // Component name; unique without case among the owner's components.
  std::intptr_t tag_ = 0;                      // Free for the program.
  TComponentState state_;                      // csLoading, csDestroying, ...
  std::vector<Component*> components_;         // Owned: freed by DestroyComponents (last first).
  std::vector<Component*> free_notifies_;      // Borrowed: components linked by FreeNotification.
};

}  // namespace orvelle::rtl
