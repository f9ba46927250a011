/*
 * Maintains a tree of named components in which the owner's components_ and the child's owner_
 * change together, through InsertInList and RemoveFromList. Insertions and removals are announced
 * by Notification, whose base version passes them from the owner down the tree. Separate two-way
 * links in free_notifies_ join components regardless of ownership, so that each hears of the
 * other's destruction. State flags spread down the same tree, and loading ends on a parent before
 * its children.
 */
#include "platform/rtl/component.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// ASCII only: "Edit1" passes, while "1Edit", "my edit" and names with accented letters fail.
bool IsValidIdent(std::string_view name) {
  if (name.empty() || !IsIdentStart(name.front())) return false;
  return std::all_of(name.begin(), name.end(), IsIdentChar);
}

void Erase(std::vector<Component*>& list, const Component* c) {
  auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// The owner's Notification also reaches this component, which is already in the list; the base
// version runs for it because the derived part is not built yet.
Component::Component(Component* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

Component::~Component() {
  Destroying();
  // Tell every linked component; drop the link first so an override that does not call the base cannot loop.
  while (!free_notifies_.empty()) {
    Component* other = free_notifies_.back();
    free_notifies_.pop_back();
    Erase(other->free_notifies_, this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // owner_ is already null when the owner is freeing this component through DestroyComponents.
  // Otherwise the owner still lists it and sends opRemove before dropping it.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void Component::SetName(std::string_view name) {
  if (name_ == name) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError("'" + std::string(name) + "' is not a valid component name");
  }
  // Checked before name_ is assigned, so a clash leaves the old name in place.
  if (owner_ != nullptr) owner_->ValidateRename(this, name_, name);
  name_ = std::string(name);
  NameChanged();
}

Component* Component::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return components_[static_cast<std::size_t>(index)];
}

int Component::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

Component* Component::FindComponent(std::string_view name) const {
  // Unnamed components would otherwise match an empty name.
  if (name.empty()) return nullptr;
  for (Component* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

void Component::ValidateRename(const Component* component, std::string_view current_name,
                               std::string_view new_name) const {
  // A change of case alone, such as Button1 to button1, is accepted without a search.
  if (component == nullptr || new_name.empty() || SameText(current_name, new_name)) return;
  if (component->owner_ != this) return;
  Component* other = FindComponent(new_name);
  if (other != nullptr && other != component) {
    throw EComponentError("A component named " + std::string(new_name) + " already exists");
  }
}

void Component::InsertComponent(Component* component) {
  if (component == nullptr || component->owner_ == this) return;
  // Tested before the component leaves its old owner, so a clash throws with both lists unchanged.
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr) {
    throw EComponentError("A component named " + component->name_ + " already exists");
  }
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  InsertInList(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void Component::RemoveComponent(Component* component) {
  if (component == nullptr || component->owner_ != this) return;
  // Sent while the component is still listed and owned. On opRemove the base Notification also
  // drops FreeNotification links to it, even when the component lives on under another owner.
  Notification(component, opRemove);
  RemoveFromList(component);
}

void Component::DestroyComponents() {
  while (!components_.empty()) {
    Component* c = components_.back();
    // Detaching first clears owner_, so the child's destructor does not call back into
    // RemoveComponent while this loop is running.
    RemoveFromList(c);
    delete c;
  }
}

void Component::InsertInList(Component* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void Component::RemoveFromList(Component* component) {
  Erase(components_, component);
  component->owner_ = nullptr;
}

// Each side is entered in the other's list because either may be destroyed first and must then
// find its partner. The destructor and RemoveFreeNotification rely on this symmetry.
void Component::FreeNotification(Component* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
  }
  if (std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
      component->free_notifies_.end()) {
    component->free_notifies_.push_back(this);
  }
  state_.Include(csFreeNotification);
  component->state_.Include(csFreeNotification);
}

void Component::RemoveFreeNotification(Component* component) {
  if (component == nullptr) return;
  Erase(free_notifies_, component);
  Erase(component->free_notifies_, this);
}

void Component::Destroying() {
  // Ends a repeated call early, such as the one in ~Component after a derived destructor has
  // already called Destroying.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (Component* c : components_) c->Destroying();
}

void Component::SetDesigning(bool value) {
  if (value) {
    state_.Include(csDesigning);
  } else {
    state_.Exclude(csDesigning);
  }
  for (Component* c : components_) c->SetDesigning(value);
}

void Component::BeginLoading() {
  state_.Include(csLoading);
  for (Component* c : components_) c->BeginLoading();
}

void Component::EndLoading() {
  if (state_.Contains(csLoading)) Loaded();
  // Copy: a Loaded override may create or free components.
  std::vector<Component*> children = components_;
  for (Component* c : children) {
    // The pointer is looked up before it is used, since an earlier sibling's Loaded may have freed
    // this component. Components that join during the loop are not visited.
    if (std::find(components_.begin(), components_.end(), c) != components_.end()) c->EndLoading();
  }
}

void Component::Loaded() { state_.Exclude(csLoading); }

void Component::Notification(Component* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Last first; the list may shrink while the owned components react.
  for (int i = ComponentCount() - 1; i >= 0; --i) {
    // Resumes at the new end of a shortened list: if the reaction at i = 4 leaves two components,
    // i arrives as 3, is set to 2, and the loop's decrement makes it 1, the last valid index.
    if (i >= ComponentCount()) {
      i = ComponentCount();
      continue;
    }
    components_[static_cast<std::size_t>(i)]->Notification(component, operation);
  }
}

}  // namespace orvelle::rtl
