/*
 * Exercises ownership, notifications, names and loading state of Component through two small
 * subclasses that write down what happens to them. Probes append to a Journal on the test's stack,
 * so tests can compare whole sequences of events and not just end states. Children are made with
 * plain new because their owner deletes them; a unique_ptr holds a component that has no owner.
 * Where setup would log as well, the journal is cleared just before the step under test. The
 * journal is declared before the probes because their destructors still write to it.
 */
#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// Records what happens to components: notifications received, destructions, Loaded calls.
struct Journal {
  std::vector<std::string> lines;
};

class TProbe : public Component {
 public:
  static constexpr ClassInfo kClassInfo{"TProbe", &Component::kClassInfo, nullptr};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  TProbe(Component* owner, std::string label, Journal* journal)
      : Component(owner), label_(std::move(label)), journal_(journal) {}
  // Runs before the destructor of the Component base, which frees the owned components, so an
  // owner's line comes before those of its children.
  ~TProbe() override { journal_->lines.push_back("free " + label_); }

  // The component this one refers to (dropped when it goes away, as a data-source link is).
  Component* link = nullptr;
  // Copy of IsLoading() taken on entry to Loaded(). The state is cleared by the time EndLoading
  // returns, so a test could not read it afterwards.
  bool loaded_while_loading = false;

 protected:
  void Notification(Component* component, TOperation operation) override {
    // The base call passes the notification on to owned components. Calling it first puts their
    // lines in the journal before this probe's own.
    Component::Notification(component, operation);
    // Only the address is compared. When the sender is being destroyed, its TProbe part is already
    // gone and must not be used here.
    if (operation == opRemove && component == link) {
      link = nullptr;
      journal_->lines.push_back(label_ + " unlinked");
    }
    // Not filtered by component, so a probe that is being inserted logs its own arrival too.
    if (operation == opInsert) journal_->lines.push_back(label_ + " sees insert");
  }
  void Loaded() override {
    // Read before the base call, so the value is the state on entry, whatever Component::Loaded()
    // does with it.
    loaded_while_loading = IsLoading();
    Component::Loaded();
    journal_->lines.push_back("loaded " + label_);
  }

 private:
  std::string label_;
  Journal* journal_;
};

TEST(Component, OwnerFreesItsComponentsExactlyOnceLastFirst) {
  Journal j;
  auto form = std::make_unique<TProbe>(nullptr, "form", &j);
  auto* a = new TProbe(form.get(), "a", &j);
  auto* b = new TProbe(form.get(), "b", &j);
  // Owned by a, not by form, so it does not count in form's ComponentCount of 2 and is freed by a.
  new TProbe(a, "a1", &j);
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), a);
  EXPECT_EQ(form->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(a->Owner(), form.get());
  j.lines.clear();
  form.reset();
  // b goes before a because the component added last is freed first. a1 follows a because a logs
  // in its own destructor body before its base frees what it owns.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"free form", "free b", "free a", "free a1"}));
}

TEST(Component, FreeingAChildEarlyTakesItOutOfItsOwner) {
  Journal j;
  TProbe form(nullptr, "form", &j);
  auto* a = new TProbe(&form, "a", &j);
  auto* b = new TProbe(&form, "b", &j);
  delete a;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), b);
  // b moved from index 1 to index 0 when a left, so index 1 is now past the end.
  EXPECT_THROW(form.Components(1), EListError);
}

TEST(Component, FreeNotificationTellsTheOtherSideOnce) {
  Journal j;
  TProbe grid(nullptr, "grid", &j);
  auto table = std::make_unique<TProbe>(nullptr, "table", &j);
  grid.link = table.get();
  // The two probes share no owner, so this registration is the only way grid hears that table is
  // destroyed.
  grid.FreeNotification(table.get());
  grid.FreeNotification(table.get());  // a second link changes nothing
  j.lines.clear();
  table.reset();
  EXPECT_EQ(grid.link, nullptr);
  // The probe's own destructor body runs first, then the component base tells the linked grid.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"free table", "grid unlinked"}));
}

TEST(Component, RemovedFreeNotificationIsSilent) {
  Journal j;
  TProbe grid(nullptr, "grid", &j);
  auto table = std::make_unique<TProbe>(nullptr, "table", &j);
  grid.link = table.get();
  grid.FreeNotification(table.get());
  grid.RemoveFreeNotification(table.get());
  // The table is gone after this, so link is only compared below, not followed.
  table.reset();
  EXPECT_NE(grid.link, nullptr);  // not told: the link stays (the caller chose so)
}

TEST(Component, InsertAndRemoveNotifyTheOwnerAndItsComponents) {
  Journal j;
  TProbe form(nullptr, "form", &j);
  auto* source = new TProbe(&form, "source", &j);
  auto* grid = new TProbe(&form, "grid", &j);
  grid->link = source;
  j.lines.clear();
  auto loose = std::make_unique<TProbe>(nullptr, "loose", &j);
  // release() gives up the unique_ptr's ownership, since form frees the component from here on.
  form.InsertComponent(loose.release());
  // The owner passes the notification on to its components (last first) before its override logs.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"loose sees insert", "grid sees insert", "source sees insert",
                                               "form sees insert"}));
  j.lines.clear();
  // Takes source out without destroying it. grid never asked for a free notification; it drops its
  // link because it belongs to the same owner and gets the opRemove.
  form.RemoveComponent(source);
  std::unique_ptr<TProbe> taken(source);  // the caller owns it now
  EXPECT_EQ(source->Owner(), nullptr);
  EXPECT_EQ(grid->link, nullptr);
  EXPECT_EQ(form.ComponentCount(), 2);
}

TEST(Component, InsertingIntoAnotherOwnerMovesTheComponent) {
  Journal j;
  TProbe first(nullptr, "first", &j);
  TProbe second(nullptr, "second", &j);
  auto* c = new TProbe(&first, "c", &j);
  // The component still belongs to first here; the insertion itself takes it out of the old owner,
  // so it is never in two lists.
  second.InsertComponent(c);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);
  EXPECT_EQ(c->Owner(), &second);
}

TEST(Component, NamesAreIdentifiersUniqueWithoutCaseAmongSiblings) {
  Component form;
  auto* a = new Component(&form);
  auto* b = new Component(&form);
  a->SetName("Table1");
  EXPECT_EQ(form.FindComponent("TABLE1"), a);
  // b has not been named yet, so an empty name must find nothing rather than some unnamed
  // component.
  EXPECT_EQ(form.FindComponent(""), nullptr);
  // The rows run in order on the same b while its sibling a keeps the name Table1. A name may
  // start with an underscore but not with a digit, spaces and non-ASCII letters are refused, and
  // an empty name is allowed.
  const struct {
    const char* name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"table1", "A component named table1 already exists"},
      {"1Table", "'1Table' is not a valid component name"},
      {"Tab le", "'Tab le' is not a valid component name"},
      {"Täble", "'Täble' is not a valid component name"},
      {"_Query2", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.error == nullptr) {
      EXPECT_NO_THROW(b->SetName(c.name)) << c.name;
      EXPECT_EQ(b->Name(), c.name);
      continue;
    }
    try {
      b->SetName(c.name);
      // Reached only when SetName accepts the name. ADD_FAILURE records that and lets the
      // remaining rows run.
      ADD_FAILURE() << c.name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
  a->SetName("TABLE1");  // renaming itself with another case is fine
  EXPECT_EQ(a->Name(), "TABLE1");
  auto other = std::make_unique<Component>();
  other->SetName("Table1");
  // Passed with get() and not release(): the insertion is refused, so the unique_ptr has to go on
  // owning the component.
  EXPECT_THROW(form.InsertComponent(other.get()), EComponentError);
  EXPECT_EQ(other->Owner(), nullptr);
}

// Counts the names it was given.
class TRenamed final : public Component {
 public:
  std::vector<std::string> names;

 protected:
  // Runs after the new name is stored, so Name() gives the new value and not the old one.
  void NameChanged() override { names.push_back(Name()); }
};

TEST(Component, ARenameIsReportedOnlyWhenTheNameChanges) {
  Component form;
  auto* renamed = new TRenamed;
  form.InsertComponent(renamed);
  auto* sibling = new Component(&form);
  sibling->SetName("Taken");
  renamed->SetName("First");
  renamed->SetName("First");
  EXPECT_THROW(renamed->SetName("taken"), EComponentError);
  EXPECT_THROW(renamed->SetName("1st"), EComponentError);
  renamed->SetName("Second");
  renamed->SetName("");
  // Six SetName calls leave three entries. Repeating First changes nothing, "taken" clashes with
  // the sibling's Taken, and "1st" is not an identifier. Clearing the name counts as a change.
  EXPECT_EQ(renamed->names, (std::vector<std::string>{"First", "Second", ""}));
}

TEST(Component, LoadingStateAndLoadedStep) {
  Journal j;
  TProbe form(nullptr, "form", &j);
  auto* child = new TProbe(&form, "child", &j);
  form.BeginLoading();
  EXPECT_TRUE(form.IsLoading());
  EXPECT_TRUE(child->IsLoading());
  j.lines.clear();
  // Loaded() reaches the owner before its child, and the owner still counts as loading while its
  // own Loaded() runs.
  form.EndLoading();
  EXPECT_EQ(j.lines, (std::vector<std::string>{"loaded form", "loaded child"}));
  EXPECT_TRUE(form.loaded_while_loading);
  EXPECT_FALSE(form.IsLoading());
  EXPECT_FALSE(child->IsLoading());
}

TEST(Component, DestroyingAndDesigningReachTheWholeTree) {
  Component form;
  auto* a = new Component(&form);
  auto* a1 = new Component(a);
  form.SetDesigning(true);
  EXPECT_TRUE(a1->IsDesigning());
  auto* late = new Component(a);  // joins a designing owner
  EXPECT_TRUE(late->IsDesigning());
  // Only marks the tree; the components stay alive and can be read below until form goes out of
  // scope and frees them.
  form.Destroying();
  EXPECT_TRUE(form.IsDestroying());
  EXPECT_TRUE(a->IsDestroying());
  EXPECT_TRUE(a1->ComponentState().Contains(csDestroying));
}

}  // namespace
}  // namespace orvelle::rtl
